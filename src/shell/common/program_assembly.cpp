/*
 * Builds what the platforms' mains share: the start-up values, the handlers given to the shell,
 * and the way the process ends. start_program runs before a shell exists and returns either the
 * key with the context or a line of error text. program_hooks then creates one updater factory and
 * one clock, which the command dispatcher and the setup hook share. The installer reaches the
 * shell through a weak pointer that is read only when an install finishes, so the hooks can be
 * made first.
 */
#include "program_assembly.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "tawnlit/engine/engine.h"
#include "tawnlit/desktop/program_channel_key.h"
#include "tawnlit/desktop/program_startup.h"
#include "tawnlit/schedule/zone.h"
#include "tawnlit/setup/setup.h"
#include "tawnlit/setup/shortcut_handler.h"
#include "tawnlit/shell_api/task_runner.h"
#include "tawnlit/updates/updater_https.h"
#include "tawnlit/config/embedded_assets.h"

namespace tawnlit::shell {

std::expected<ProgramStart, std::string> start_program() {
    auto key = make_command_channel_key();
    if (!key) {
        return std::unexpected("Tawnlit failed to start: " + key.error());
    }
    // Both are filled by the thread's body through references and read after the call returns. An
    // empty context afterwards means that the body threw.
    std::optional<AppContext> context;
    std::string context_error;
    const auto started = run_on_startup_thread(startup_thread_stack_size, [&] {
        // Turns an exception into text inside the thread's body, so that it reaches the caller as
        // an ordinary error.
        try {
            context = context_thread_body(embedded_assets());
        } catch (const std::exception& failure) {
            context_error = failure.what();
        }
    });
    if (!started) {
        return std::unexpected("Tawnlit could not start its start-up thread: " + started.error());
    }
    if (!context) {
        return std::unexpected("Tawnlit could not build its application context: " + context_error);
    }
    // The program runs on in UTC; the log says why.
    if (const std::optional<std::string> zones = zone_database_error()) {
        std::fprintf(stderr, "Tawnlit: %s\n", zones->c_str());
    }
    return ProgramStart{.channel_key = std::move(*key), .context = std::move(*context)};
}

ProgramHooks program_hooks(PlatformServices platform) {
    // Downloads and installs check their signatures against the one key of
    // the feed that this program was built for.
    const UpdaterSettings update_settings = default_updater_settings();
    auto updaters = std::make_shared<const HttpsUpdaterFactory>(update_settings);
    auto clock = std::make_shared<const SystemClock>();
    auto installer = std::make_shared<SignedUpdateInstaller>(
        update_settings.public_key, std::move(platform.installer_launcher),
        [shell = std::move(platform.shell)] {
            // Locked at the time of the call: if the shell is not set or already gone, no exit is
            // requested and the loop below still holds this thread.
            if (auto running = shell->lock()) {
                running->exit(exit_status_success);
            }
            // The exit event ends the process on the main thread.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        });

    // Held by shared pointer because std::function needs a copyable callable; the command hook's
    // copy keeps the dispatcher alive.
    auto dispatcher = std::make_shared<const CommandDispatcher>(CommandServices{
        .tasks = std::make_shared<ThreadTaskRunner>(),
        .updaters = updaters,
        .installer = installer,
        .clock = clock,
    });

    SetupServices setup_services;
    setup_services.arguments = std::move(platform.arguments);
    setup_services.clock = clock;
    setup_services.updaters = updaters;

    return ProgramHooks{
        .second_instance = &on_second_instance,
        .shortcut = &on_global_shortcut,
        .command = [dispatcher](CommandInvocation& invocation) {
            return dispatcher->dispatch_command(invocation);
        },
        .setup = [setup_services](DesktopShell& desktop) {
            return setup_app(desktop, setup_services);
        },
        .run_event = &on_run_event,
    };
}

void end_process(const Application& app, int status) {
    // std::_Exit need not flush the C streams, so buffered output could be lost without these
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    if (app.states.engine) {
        // std::_Exit runs no destructors, so this lock is still held when the process ends.
        // Without managed states there is no engine to hold, and the process ends directly.
        auto engine = app.states.engine->lock();
        std::_Exit(status);
    }
    std::_Exit(status);
}

}  // namespace tawnlit::shell
