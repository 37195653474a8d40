#include "main_thread.h"

#include <glib.h>

#include <utility>

namespace tawnlit::shell {

void run_on_main(std::function<void()> work) {
    // An idle source, never g_main_context_invoke: that one runs the work at
    // once on the calling thread whenever it can take the context, which a
    // worker can as soon as the event loop has ended.
    auto* task = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace tawnlit::shell
