// Handing work to the main thread, where every toolkit and web-view call of
// the shell belongs.
#pragma once

#include <functional>

namespace tawnlit::shell {

// Queues `work` on the default main context: it runs, and is then destroyed,
// on the thread that dispatches that context (the main thread, while the
// event loop runs). It never runs inside this call, not even when no thread
// dispatches the context at the moment, as after the event loop has ended;
// work still queued when the process ends is dropped unrun. Any thread.
void run_on_main(std::function<void()> work);

}  // namespace tawnlit::shell
