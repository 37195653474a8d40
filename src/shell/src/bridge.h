// The page side of the command bridge, without the toolkit: the script that
// each page gets before its own scripts run, and the reading of the messages
// that it posts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tawnlit/commands/command_dispatcher.h"

namespace tawnlit::shell {

// The name of the script message handler that carries the commands.
inline constexpr std::string_view bridge_handler_name = "tawnlit";

// The script that defines window.__TAWNLIT__.invoke(command, args): it posts
// {key, command, args} (or {key, command, bytes} for binary arguments) to the
// handler and returns a promise of the reply's JSON value, rejected with the
// error text. The handler's postMessage is bound when the script runs, and the
// bridge object and its function are frozen, so later page scripts can
// neither see the key nor replace the bridge. `key` must be hex digits only.
// Pure.
[[nodiscard]] std::string bridge_script(std::string_view key);

// A message read from a page.
struct BridgeMessage {
    std::string command;
    CommandPayload payload;
};

// Reads a posted message given as JSON text. Refuses a message that is not an
// object, that lacks the right key (compared in constant time), or whose
// command is not a string; arguments that are absent or null count as an
// empty object. The error is the text the page gets. Pure.
[[nodiscard]] std::expected<BridgeMessage, std::string> read_bridge_message(
    std::string_view json_text, std::string_view key);

// The envelope that carries a reply back to the script: {"ok": value} or
// {"error": text}. Pure.
[[nodiscard]] std::string reply_envelope(const CommandReply& reply);

}  // namespace tawnlit::shell
