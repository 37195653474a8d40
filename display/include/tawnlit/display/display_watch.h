// A pause that also listens for changes of the attached displays, for the
// ticker: where the system tells of such a change through a descriptor (the
// X server's connection), the pause between two ticks is the one wait on it,
// so that a tick at rest need not look at the connection itself.
#pragma once

#include <chrono>

namespace tawnlit {

class DisplayChangeWatch {
public:
    virtual ~DisplayChangeWatch() = default;

    // Returns when the steady clock has reached `deadline`, never earlier. A
    // change that comes meanwhile is noted for the backend, which reads it
    // at its next call, and the wait goes on to the deadline. Called on the
    // ticker thread with no lock held, by one thread at a time; takes no
    // lock and does not allocate.
    virtual void wait_until(std::chrono::steady_clock::time_point deadline) = 0;

    DisplayChangeWatch() = default;
    DisplayChangeWatch(const DisplayChangeWatch&) = delete;
    DisplayChangeWatch& operator=(const DisplayChangeWatch&) = delete;
};

}  // namespace tawnlit
