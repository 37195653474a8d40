// The one handler behind every page command: it matches the command name,
// takes the shared states and arguments that the command needs, runs it and
// sends exactly one reply.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tawnlit/commands/app_view.h"
#include "tawnlit/shell_api/application.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/shell_api/task_runner.h"
#include "tawnlit/commands/update_commands.h"
#include "tawnlit/updates/updater.h"
#include "tawnlit/json/json.h"
#include "tawnlit/schedule/clock.h"

namespace tawnlit {

// A command's reply: its JSON text, or the error's message text (which the
// shell hands to the page as a JSON string).
using CommandReply = std::expected<std::string, std::string>;

// The one-shot way back to the page. The first reply goes through; any later
// one is dropped. Move-only, so that no copy can answer twice; a task takes it
// along and answers from its own thread.
class Responder {
public:
    using Sink = std::function<void(CommandReply)>;
    explicit Responder(Sink sink) : sink_(std::move(sink)) {}
    Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    Responder& operator=(Responder&& other) noexcept {
        sink_ = std::exchange(other.sink_, nullptr);
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() = default;

    void respond(CommandReply reply);

private:
    Sink sink_;
};

// Arguments that came as raw bytes instead of a JSON object.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};

using CommandPayload = std::variant<json::Value, RawBytes>;

// One invocation, as the shell hands it over.
struct CommandInvocation {
    std::string command;
    CommandPayload payload;  // a JSON object of arguments by name, or raw bytes
    Application app;         // the states as the shell holds them now
    Responder responder;
};

enum class Dispatch : std::uint8_t {
    Handled = 0,     // the command ran or answered an argument error
    NotHandled = 1,  // no such command; the responder is untouched
};

// What the commands use beyond the invocation; built once at start-up.
struct CommandServices {
    std::shared_ptr<TaskRunner> tasks;               // runs the two update commands
    std::shared_ptr<const UpdaterFactory> updaters;  // builds an updater per check or download
    std::shared_ptr<UpdateInstaller> installer;      // runs a downloaded installer
    std::shared_ptr<const Clock> clock;              // when an update check ended
    // The computer's zone, read afresh for suggested_city; tests fix it.
    SystemZoneReader read_system_zone = &system_time_zone;
};

// The state object as the reply: its compact JSON, or the error text.
void reply_with_view(Responder& responder, const std::expected<AppView, std::string>& result);
// An argument error as the reply.
void reply_with_error(Responder& responder, const std::string& argument_error);

class CommandDispatcher {
public:
    // Every service must be set.
    explicit CommandDispatcher(CommandServices services);

    // Runs the command named by the invocation: act, window, get_state,
    // open_link, panel_height, check_update, search_cities, suggested_city or
    // install_update, matched exactly. States and then arguments are taken in
    // the command's order; the first that is missing or of the wrong type is
    // the reply, and nothing else happens. check_update and install_update
    // start as tasks and reply when they end (a successful install ends the
    // process instead). Any other name: NotHandled, and the invocation's
    // responder is left for the shell's own error. Main thread.
    [[nodiscard]] Dispatch dispatch_command(CommandInvocation& invocation) const;

private:
    CommandServices services_;
};

}  // namespace tawnlit
