/*
 * Runs a callable on a pthread with the requested stack size and blocks until it has ended. The
 * callable's address travels as a void pointer, which run_body casts back and calls. The pthread
 * functions return their error number instead of setting errno, so each result is passed to reason
 * for its text.
 */
#include <pthread.h>

#include <cstring>

#include "tawnlit/desktop/program_startup.h"

namespace tawnlit {
namespace {

void* run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

std::expected<void, std::string> run_on_startup_thread(std::size_t stack_bytes,
                                                       const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(reason(error));
    }
    pthread_t thread;
    // A size the system refuses skips the creation, so the body never runs.
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (error == 0) {
        // The body is only read by the thread, and outlives it: we join below.
        error = pthread_create(&thread, &attributes, &run_body,
                               const_cast<std::function<void()>*>(&body));
    }
    // A thread already created does not need the attributes any more, so they are released here
    // for success and failure alike.
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(reason(error));
    }
    if (const int joined = pthread_join(thread, nullptr); joined != 0) {
        return std::unexpected(reason(joined));
    }
    return {};
}

}  // namespace tawnlit
