// The page side of the command bridge, the same for every web engine: the
// script that each page gets before its own scripts run, the reading of the
// messages that it posts, and their way to the program's dispatcher and back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tawnlit/commands/command_dispatcher.h"

namespace tawnlit::shell {

// The name of the script message handler that carries the commands where the
// engine names its handlers (WebKit).
inline constexpr std::string_view bridge_handler_name = "tawnlit";

// How the page's messages reach the program and the replies come back.
enum class BridgeTransport : std::uint8_t {
    // WebKit: window.webkit.messageHandlers.tawnlit.postMessage, whose promise
    // carries the reply envelope.
    WebKitReplies,
    // WebView2: window.chrome.webview.postMessage carries each message with
    // an id; the program posts each reply envelope back with that id.
    WebView2Messages,
};

// The script that defines window.__TAWNLIT__.invoke(command, args): it posts
// {key, command, args} (or {key, command, bytes} for binary arguments) and
// returns a promise of the reply's JSON value, rejected with the error text.
// The engine's posting function is bound when the script runs, and the bridge
// object and its function are frozen, so later page scripts can neither see
// the key nor replace the bridge. Where the engine runs the script in every
// frame (WebView2), only the top frame gets the bridge. `key` must be hex
// digits only. Pure.
[[nodiscard]] std::string bridge_script(std::string_view key,
                                        BridgeTransport transport = BridgeTransport::WebKitReplies);

// A message read from a page.
struct BridgeMessage {
    std::string command;
    CommandPayload payload;
    std::optional<std::uint64_t> reply_id;  // the id that its reply must carry
};

// A message that was refused: the text the page gets, and the id its reply
// carries when the message had one.
struct BridgeRefusal {
    std::string message;
    std::optional<std::uint64_t> reply_id;
};

// Reads a posted message given as JSON text. Refuses a message that is not an
// object, that lacks the right key (compared in constant time), or whose
// command is not a string; arguments that are absent or null count as an
// empty object. Pure.
[[nodiscard]] std::expected<BridgeMessage, BridgeRefusal> read_bridge_message(
    std::string_view json_text, std::string_view key);

// The envelope that carries a reply back to the script: {"ok": value} or
// {"error": text}, with "id" first when the message had one. Pure.
[[nodiscard]] std::string reply_envelope(const CommandReply& reply,
                                         std::optional<std::uint64_t> reply_id = std::nullopt);

// Hands one message that the page of the window `window_label` posted to
// `dispatch`, once its key and the window's grant for the command hold, and
// gives its reply envelope to `answer` exactly once: the refusal at once, or
// the command's reply from whichever thread the command answers on (also
// when the command drops its responder without answering). `answer` takes the
// envelope to the page from any thread. Main thread.
void route_page_message(std::string_view json_text, std::string_view window_label, std::string_view key,
                        Application app, const std::function<Dispatch(CommandInvocation&)>& dispatch,
                        std::function<void(std::string envelope)> answer);

}  // namespace tawnlit::shell
