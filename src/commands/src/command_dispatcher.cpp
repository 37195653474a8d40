/*
 * Routes a named command from a page to its handler and sees that it is answered. dispatch_command
 * looks the name up in the `commands` table, wraps the invocation in Arguments and runs the
 * handler, which takes its states and arguments in turn and stops with an error reply at the first
 * one it cannot get. Checking for and installing an update move the Responder into a task and
 * reply from there; the other commands reply before they return. A Responder passes on its first
 * reply and drops later ones.
 */
#include "tawnlit/commands/command_dispatcher.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string_view>
#include <utility>

#include "tawnlit/commands/actions.h"
#include "tawnlit/commands/quit_app.h"
#include "tawnlit/cities/cities.h"
#include "tawnlit/shell_api/shell_errors.h"
#include "tawnlit/shell_api/window_operations.h"
#include "tawnlit/config/build_settings.h"

namespace tawnlit {
namespace {

// The JSON text sent by commands that have nothing to return.
constexpr std::string_view null_reply = "null";

// The width of the quick-controls panel, and the range of its height, in
// scale-independent units.
constexpr double panel_width = 360.0;
constexpr double panel_min_height = 200.0;
constexpr double panel_max_height = 760.0;

// The pages of the product's web site that open_link opens.
constexpr std::array<std::string_view, 4> link_targets{"terms", "privacy", "support", "download"};

template <typename T>
using Taken = std::expected<T, std::string>;

// Reads one invocation's states and arguments, each with the error text the
// page gets when it is missing or of the wrong type.
class Arguments {
public:
    // Keeps a reference, so an Arguments must not outlive its invocation. Tasks therefore capture
    // the values taken from it and not the object itself.
    explicit Arguments(const CommandInvocation& invocation) : invocation_(invocation) {}

    // Hands out a shared pointer, so a task that holds on to it keeps the engine's state alive.
    [[nodiscard]] Taken<std::shared_ptr<SharedEngine>> engine() const {
        return state(invocation_.app.states.engine, "engine");
    }
    [[nodiscard]] Taken<std::shared_ptr<SharedUpdateState>> updates() const {
        return state(invocation_.app.states.updates, "updates");
    }

    // The text is returned as a copy, so the result does not point into the payload.
    [[nodiscard]] Taken<std::string> required_string(std::string_view key) const {
        const Taken<const json::Value*> value = required(key, json::Kind::String, "a string");
        if (!value) {
            return std::unexpected(value.error());
        }
        return (*value)->as_string();
    }

    [[nodiscard]] Taken<double> required_number(std::string_view key) const {
        const Taken<const json::Value*> value = required(key, json::Kind::Number, "a number");
        if (!value) {
            return std::unexpected(value.error());
        }
        return (*value)->as_double();
    }

    // Any JSON value; absent counts as null.
    [[nodiscard]] Taken<json::Value> optional_value(std::string_view key) const {
        // Raw bytes are an error here as in the other readers; an absent key alone turns into
        // null.
        const Taken<const json::Value*> value = find(key);
        if (!value) {
            return std::unexpected(value.error());
        }
        return *value != nullptr ? **value : json::Value::null();
    }

private:
    template <typename State>
    Taken<std::shared_ptr<State>> state(const std::shared_ptr<State>& shared,
                                        std::string_view name) const {
        if (!shared) {
            return std::unexpected(missing_state_error(invocation_.command, name));
        }
        return shared;
    }

    // The argument, or null when it is absent; arguments sent as raw bytes
    // have no keys to find.
    [[nodiscard]] Taken<const json::Value*> find(std::string_view key) const {
        if (std::holds_alternative<RawBytes>(invocation_.payload)) {
            return std::unexpected(bytes_payload_error(invocation_.command, key));
        }
        const json::Value& arguments = std::get<json::Value>(invocation_.payload);
        // A payload that is not an object is treated as one without keys: a required argument is
        // then reported missing and an optional one becomes null. The pointer refers into the
        // invocation's payload and lives no longer than that.
        return arguments.is_object() ? arguments.find(key) : nullptr;
    }

    // The argument, present and of the JSON type `kind` (`expected` in the
    // error text).
    [[nodiscard]] Taken<const json::Value*> required(std::string_view key, json::Kind kind,
                                                     std::string_view expected) const {
        // Three failures are told apart, in this order: bytes in place of arguments, an absent
        // key, and a value of another kind. On success the pointer is not null, so the callers
        // dereference it without a test.
        const Taken<const json::Value*> value = find(key);
        if (!value) {
            return value;
        }
        if (*value == nullptr) {
            return std::unexpected(missing_argument_error(invocation_.command, key));
        }
        // No conversion is tried: a height sent as the string "300" is an error, not the number
        // 300.
        if ((*value)->kind() != kind) {
            return std::unexpected(wrong_argument_type_error(invocation_.command, key,
                                                             (*value)->kind_name(), expected));
        }
        return value;
    }

    const CommandInvocation& invocation_;
};

void reply_null(Responder& responder) { responder.respond(std::string(null_reply)); }

// A name that matches no branch does nothing and is no error; window_command still replies null.
void run_window_command(const Application& app, std::string_view name) {
    Shell& shell = *app.shell;
    if (name == "settings") {
        hide_panel(shell);
        show_settings_window(shell);
    } else if (name == "controls") {
        toggle_panel(shell, std::nullopt);
    } else if (name == "hidePanel") {
        hide_panel(shell);
    } else if (name == "quit") {
        quit_app(app);
    }
}

// The target comes from the page, so it has to match the list exactly before it becomes part of an
// address. Anything else, "Terms" with a capital included, opens nothing.
void open_site_page(Shell& shell, std::string_view target) {
    if (std::find(link_targets.begin(), link_targets.end(), target) == link_targets.end()) {
        return;
    }
    // The site address ends in a slash, so the page name follows it directly.
    std::string address(config::product_site);
    address += target;
    (void)shell.open_url(address);
}

// Does nothing when the panel window does not exist. The width is fixed, while a height of 900
// becomes 760 and one of 50 becomes 200. The result of set_size is dropped, so the page is not
// told of a failure.
void set_panel_height(Shell& shell, double height) {
    if (const std::shared_ptr<ShellWindow> panel = shell.window(panel_window_label)) {
        (void)panel->set_size(
            LogicalSize{panel_width, std::clamp(height, panel_min_height, panel_max_height)});
    }
}

// Replies with the error of a state or argument that could not be taken;
// true when it was taken.
template <typename T>
bool took(const Taken<T>& taken, Responder& responder) {
    // On false the reply has already been sent, so the handler must return at once and not answer
    // again.
    if (!taken) {
        reply_with_error(responder, taken.error());
        return false;
    }
    return true;
}

using CommandHandler = void (*)(const CommandServices&, CommandInvocation&, const Arguments&);

// The order of taking decides which error the page sees when several things are missing: engine,
// updates, action, then value. The outcome of the action, view or error, goes back through
// reply_with_view.
void act_command(const CommandServices&, CommandInvocation& invocation,
                 const Arguments& arguments) {
    Responder& responder = invocation.responder;
    const auto engine = arguments.engine();
    if (!took(engine, responder)) return;
    const auto updates = arguments.updates();
    if (!took(updates, responder)) return;
    const auto action = arguments.required_string("action");
    if (!took(action, responder)) return;
    const auto value = arguments.optional_value("value");
    if (!took(value, responder)) return;
    reply_with_view(responder, run_action(invocation.app, **engine, **updates, *action, *value));
}

// The reply follows the window operation, so for "quit" the shell is told to exit before the reply
// is sent.
void window_command(const CommandServices&, CommandInvocation& invocation,
                    const Arguments& arguments) {
    const auto name = arguments.required_string("name");
    if (!took(name, invocation.responder)) return;
    run_window_command(invocation.app, *name);
    reply_null(invocation.responder);
}

// Runs no action: the view is built from the two states at the time of the call.
void get_state_command(const CommandServices&, CommandInvocation& invocation,
                       const Arguments& arguments) {
    Responder& responder = invocation.responder;
    const auto engine = arguments.engine();
    if (!took(engine, responder)) return;
    const auto updates = arguments.updates();
    if (!took(updates, responder)) return;
    reply_with_view(responder, build_app_view(**engine, **updates));
}

// The reply is null whether or not the target was on the list.
void open_link_command(const CommandServices&, CommandInvocation& invocation,
                       const Arguments& arguments) {
    const auto target = arguments.required_string("target");
    if (!took(target, invocation.responder)) return;
    open_site_page(*invocation.app.shell, *target);
    reply_null(invocation.responder);
}

void panel_height_command(const CommandServices&, CommandInvocation& invocation,
                          const Arguments& arguments) {
    const auto height = arguments.required_number("height");
    if (!took(height, invocation.responder)) return;
    set_panel_height(*invocation.app.shell, *height);
    reply_null(invocation.responder);
}

// Runs `work` on the task runner, which answers through the responder once it
// ends; when no task can be started, the reply says so at once.
template <typename Work>
void start_task(const CommandServices& services, CommandInvocation& invocation, Work work) {
    // The responder is shared because two places may need it: the task, and the failure branch
    // below. From here on invocation.responder has been moved from, so a handler must not reply
    // through it after calling start_task.
    auto responder = std::make_shared<Responder>(std::move(invocation.responder));
    auto started =
        services.tasks->spawn([responder, work = std::move(work)]() mutable { work(*responder); });
    // A task that did not start will not answer, so without this reply the page would be left
    // waiting.
    if (!started) {
        reply_with_error(*responder, task_start_error(invocation.command, started.error()));
    }
}

// The work may go on after this call has returned, so the lambda captures the pointers by value
// and holds no reference to the invocation or the services.
void check_update_command(const CommandServices& services, CommandInvocation& invocation,
                          const Arguments& arguments) {
    const auto updates = arguments.updates();
    if (!took(updates, invocation.responder)) return;
    const auto engine = arguments.engine();
    if (!took(engine, invocation.responder)) return;
    start_task(services, invocation,
               [updaters = services.updaters, clock = services.clock, engine = *engine,
                updates = *updates](Responder& responder) {
                   reply_with_view(responder, check_update(*updaters, *clock, *engine, *updates));
               });
}

// Needs neither the engine nor the update state, and answers on the calling thread.
void search_cities_command(const CommandServices&, CommandInvocation& invocation,
                           const Arguments& arguments) {
    const auto query = arguments.required_string("query");
    if (!took(query, invocation.responder)) return;
    invocation.responder.respond(serialize_city_matches(search_cities(*query)));
}

void suggested_city_command(const CommandServices& services, CommandInvocation& invocation,
                            const Arguments&) {
    // The zone is asked for at each call and not kept from an earlier one.
    const Zone zone = services.read_system_zone();
    invocation.responder.respond(serialize_city_match(first_city_in_zone(zone.name())));
}

// Captures by value for the same reason as check_update_command, with the shell and the installer
// added. A success is answered with null, which happens after install_update has asked the shell
// to restart.
void install_update_command(const CommandServices& services, CommandInvocation& invocation,
                            const Arguments& arguments) {
    const auto updates = arguments.updates();
    if (!took(updates, invocation.responder)) return;
    const auto engine = arguments.engine();
    if (!took(engine, invocation.responder)) return;
    start_task(
        services, invocation,
        [shell = invocation.app.shell, updaters = services.updaters, installer = services.installer,
         engine = *engine, updates = *updates](Responder& responder) {
            const auto installed = install_update(*shell, *updaters, *installer, *engine, *updates);
            if (installed) {
                reply_null(responder);
            } else {
                reply_with_error(responder, installed.error());
            }
        });
}

struct CommandEntry {
    std::string_view name;
    CommandHandler run;
};

// The commands this dispatcher knows. A new one needs a handler of the common signature and an
// entry here. Names must differ, as the search stops at the first match, and they are compared
// exactly, capitals included.
constexpr std::array commands{
    CommandEntry{"act", &act_command},
    CommandEntry{"window", &window_command},
    CommandEntry{"get_state", &get_state_command},
    CommandEntry{"open_link", &open_link_command},
    CommandEntry{"panel_height", &panel_height_command},
    CommandEntry{"check_update", &check_update_command},
    CommandEntry{"search_cities", &search_cities_command},
    CommandEntry{"suggested_city", &suggested_city_command},
    CommandEntry{"install_update", &install_update_command},
};

}  // namespace

// The sink is taken out before it is called, so a second reply, even one made from inside the
// sink, finds none and is dropped. This keeps each invocation to one answer at most.
void Responder::respond(CommandReply reply) {
    if (Sink sink = std::exchange(sink_, nullptr)) {
        sink(std::move(reply));
    }
}

// Two kinds of failure end as an error reply: the one already in `result`, and a view whose text
// serialize_app_view refuses.
void reply_with_view(Responder& responder, const std::expected<AppView, std::string>& result) {
    if (!result) {
        responder.respond(std::unexpected(result.error()));
        return;
    }
    responder.respond(serialize_app_view(*result));
}

void reply_with_error(Responder& responder, const std::string& argument_error) {
    responder.respond(std::unexpected(argument_error));
}

CommandDispatcher::CommandDispatcher(CommandServices services) : services_(std::move(services)) {
    // These four are required, as the handlers use them without a test. The zone reader alone may
    // be left out, and system_time_zone then takes its place.
    assert(services_.tasks && services_.updaters && services_.installer && services_.clock);
    if (!services_.read_system_zone) {
        services_.read_system_zone = &system_time_zone;
    }
}

// NotHandled means that nothing was run or answered, so the reply is still up to the caller.
// Handled means that a handler has taken the invocation over, though a reply from a task may come
// later.
Dispatch CommandDispatcher::dispatch_command(CommandInvocation& invocation) const {
    const auto entry = std::find_if(commands.begin(), commands.end(), [&](const CommandEntry& e) {
        return e.name == invocation.command;
    });
    if (entry == commands.end()) {
        return Dispatch::NotHandled;
    }
    const Arguments arguments(invocation);
    entry->run(services_, invocation, arguments);
    return Dispatch::Handled;
}

}  // namespace tawnlit
