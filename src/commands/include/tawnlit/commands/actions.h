// The page actions: every change that a page makes to the colour state, sent
// through the command `act` as an action name and a JSON value.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tawnlit/commands/app_view.h"
#include "tawnlit/shell_api/application.h"
#include "tawnlit/engine/engine.h"
#include "tawnlit/updates/update_state.h"
#include "tawnlit/json/json.h"

namespace tawnlit {

// Carries out one action on the engine and answers with a fresh state object,
// or with the error text of an unknown action ("Unknown action {}") or of a
// value that cannot be read as a mode, profile or style (the engine is then
// untouched). Holds `engine` only for the action's engine work; launch at
// login, the settings window and the state object come after it is released,
// and `updates` is taken only by the state object. A poisoned state answers
// with poisoned_state_error. Main thread.
[[nodiscard]] std::expected<AppView, std::string> run_action(const Application& app,
                                                             SharedEngine& engine,
                                                             SharedUpdateState& updates,
                                                             std::string_view action,
                                                             const json::Value& value);

// Switches launch at login on or off to match `wanted`; when the shell cannot
// say whether it is on, it is switched on if wanted. Failures are dropped.
// Main thread.
void sync_launch_at_login(Shell& shell, bool wanted);

// With a refusal key: brings the settings window forward and opens that
// section in its page. Then builds the state object, which is the answer.
// Main thread; takes no lock before build_app_view.
[[nodiscard]] std::expected<AppView, std::string> open_section_and_build_view(
    const Application& app, SharedEngine& engine, SharedUpdateState& updates,
    const std::optional<std::string>& refusal_key);

}  // namespace tawnlit
