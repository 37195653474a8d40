/*
 * Builds the script that gives a page its invoke function, and handles the messages that function
 * posts. A message goes through route_page_message, which has it parsed and its key checked, then
 * asks whether this window may run the command, then dispatches it. The answer returns as a JSON
 * envelope through a PendingReply that the responder shares, so a command may reply after routing
 * has returned. Script and parser agree on the field names key, command, args, bytes and id, and
 * on ok and error in the envelope, so a change to one side needs the same change on the other.
 */
#include "page_bridge.h"

#include <atomic>
#include <memory>
#include <utility>

#include "tawnlit/config/app_config.h"
#include "tawnlit/desktop/program_channel_key.h"
#include "tawnlit/json/json.h"
#include "tawnlit/shell_api/shell_errors.h"

namespace tawnlit::shell {
namespace {

// Used both for text that is not a JSON object and for an absent or wrong key, so the wording does
// not tell the page which it was.
constexpr std::string_view refused_message = "The command channel refused a message without its key.";

// Defines send(message), a promise of the reply envelope, over WebKit's
// message handler, whose postMessage answers with the envelope.
constexpr std::string_view webkit_transport = R"(
  // Bound now, before any page script runs, so that a page that wraps or
  // replaces postMessage later never sees a message and its key.
  const handler = window.webkit.messageHandlers.tawnlit;
  const post = handler.postMessage.bind(handler);
  function send(message) {
    return post(message);
  }
)";

// Defines send(message) over WebView2's postMessage, which answers nothing:
// each message carries an id, and the program posts the envelope back with it.
constexpr std::string_view webview2_transport = R"(
  // Bound now, before any page script runs, so that a page that wraps or
  // replaces postMessage later never sees a message and its key.
  const webview = window.chrome.webview;
  const post = webview.postMessage.bind(webview);
  const waiting = new Map();
  let lastId = 0;
  webview.addEventListener("message", function (event) {
    const reply = event.data;
    if (reply === null || typeof reply !== "object" || typeof reply.id !== "number") return;
    const settle = waiting.get(reply.id);
    if (settle === undefined) return;
    waiting.delete(reply.id);
    settle(reply);
  });
  function send(message) {
    return new Promise(function (resolve) {
      waiting.set(message.id, resolve);
      post(message);
    });
  }
)";

// Empty when the id is absent, as in the WebKit script, or is not an unsigned integer; the
// envelope then carries no id.
std::optional<std::uint64_t> reply_id_of(const json::Value& message) {
    const json::Value* id = message.find("id");
    return id != nullptr && id->is_number() ? id->as_uint64() : std::nullopt;
}

// One page message's way back: answered once, by the command or, when the
// command lets its responder go without a word, by the last holder.
class PendingReply {
public:
    PendingReply(std::function<void(std::string)> answer, std::optional<std::uint64_t> reply_id)
        : answer_(std::move(answer)), reply_id_(reply_id) {}
    // Runs when the last shared holder lets go. After an earlier answer the flag makes this a
    // no-op; without one, the page's promise would otherwise stay pending forever.
    ~PendingReply() { send(CommandReply(std::unexpected(std::string("The command ended without an answer.")))); }
    // A copy would carry its own flag and could answer the same message again.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Any thread.
    void send(const CommandReply& reply) {
        // The exchange tests and sets in one step, so of two threads racing here just one sees
        // false and calls answer_, on its own thread.
        if (!answered_.exchange(true)) {
            answer_(reply_envelope(reply, reply_id_));
        }
    }

private:
    std::function<void(std::string)> answer_;
    std::optional<std::uint64_t> reply_id_;
    std::atomic<bool> answered_{false};
};

}  // namespace

// The key goes unescaped into a double-quoted script string, so it must hold no quote, backslash
// or line break.
std::string bridge_script(std::string_view key, BridgeTransport transport) {
    const bool webview2 = transport == BridgeTransport::WebView2Messages;
    std::string script = R"((function () {
  "use strict";
)";
    if (webview2) {
        // WebView2 runs the script in every frame; the key stays in the top one.
        script += "  if (window.top !== window) return;\n";
    }
    script += "  const key = \"";
    script += key;
    script += "\";\n";
    script += webview2 ? webview2_transport : webkit_transport;
    // Binary arguments travel as an array of numbers because the message is read as JSON. A view
    // sends its own range only: four bytes at offset 8 of a larger buffer give four numbers. A
    // throw while building or posting becomes a rejected promise, so callers handle one kind of
    // failure.
    script += R"(
  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8Array(args));
    if (ArrayBuffer.isView(args)) {
      return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    }
    return null;
  }
  function invoke(command, args) {
    try {
      const bytes = bytesOf(args);
      const message = bytes === null
        ? { key: key, command: String(command), args: args === undefined ? {} : args }
        : { key: key, command: String(command), bytes: bytes };
)";
    if (webview2) {
        // Must be set before send runs, which files the promise's resolver under message.id. The
        // first id is 1.
        script += "      message.id = ++lastId;\n";
    }
    script += R"(      return send(message).then(function (reply) {
        if (reply !== null && typeof reply === "object" && "error" in reply) {
          throw String(reply.error);
        }
        return reply.ok;
      });
    } catch (error) {
      return Promise.reject(String(error));
    }
  }
  Object.freeze(invoke);
  Object.defineProperty(window, "__TAWNLIT__", {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)";
    return script;
}

// Checks the key before looking at the command or its payload, and yields either a whole message
// or a refusal.
std::expected<BridgeMessage, BridgeRefusal> read_bridge_message(std::string_view json_text,
                                                                std::string_view key) {
    const auto parsed = json::parse(json_text);
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(BridgeRefusal{std::string(refused_message), std::nullopt});
    }
    // Read before the key check so that refusals carry the id too; the WebView2 listener drops a
    // reply without one, and the promise would never settle.
    const std::optional<std::uint64_t> reply_id = reply_id_of(*parsed);
    const auto refuse = [&](std::string message) {
        return std::unexpected(BridgeRefusal{std::move(message), reply_id});
    };
    const json::Value* offered = parsed->find("key");
    if (offered == nullptr || !offered->is_string() ||
        !command_channel_key_matches(key, offered->as_string())) {
        return refuse(std::string(refused_message));
    }
    const json::Value* command = parsed->find("command");
    if (command == nullptr || !command->is_string()) {
        return refuse("The command's name is missing.");
    }
    // The payload stays an empty object when there are no bytes and args is absent or null.
    BridgeMessage message{command->as_string(), json::Value::object(), reply_id};
    // When a message has both fields, bytes wins and args is ignored.
    if (const json::Value* bytes = parsed->find("bytes"); bytes != nullptr) {
        const std::string not_bytes = "The arguments of " + message.command + " are not bytes.";
        if (!bytes->is_array()) {
            return refuse(not_bytes);
        }
        RawBytes raw;
        for (const json::Value& element : bytes->as_array()) {
            const auto value = element.is_number() ? element.as_uint64() : std::nullopt;
            // One bad element refuses the whole message: [0, 255] passes, [0, 256] does not.
            if (!value || *value > 255) {
                return refuse(not_bytes);
            }
            raw.bytes.push_back(static_cast<std::uint8_t>(*value));
        }
        message.payload = std::move(raw);
    } else if (const json::Value* args = parsed->find("args"); args != nullptr && !args->is_null()) {
        message.payload = *args;
    }
    return message;
}

// A successful reply must already be JSON text, since it is inserted as it stands, while an error
// is plain text and gets quoted and escaped. With id 7, the reply true gives {"id":7,"ok":true}.
std::string reply_envelope(const CommandReply& reply, std::optional<std::uint64_t> reply_id) {
    std::string envelope = "{";
    if (reply_id) {
        envelope += "\"id\":" + std::to_string(*reply_id) + ",";
    }
    if (reply) {
        envelope += "\"ok\":" + *reply;
    } else {
        envelope += "\"error\":" + json::write_compact(json::Value::string(reply.error()));
    }
    envelope += "}";
    return envelope;
}

void route_page_message(std::string_view json_text, std::string_view window_label, std::string_view key,
                        Application app, const std::function<Dispatch(CommandInvocation&)>& dispatch,
                        std::function<void(std::string envelope)> answer) {
    auto message = read_bridge_message(json_text, key);
    if (!message) {
        answer(reply_envelope(CommandReply(std::unexpected(message.error().message)), message.error().reply_id));
        return;
    }
    auto pending = std::make_shared<PendingReply>(std::move(answer), message->reply_id);
    // A command barred to this window gets the same error as one that nobody handles.
    if (!page_may_invoke(window_label, message->command)) {
        pending->send(std::unexpected(unknown_command_error(message->command)));
        return;
    }
    CommandInvocation invocation{
        .command = message->command,
        .payload = std::move(message->payload),
        .app = std::move(app),
        .responder = Responder([pending](CommandReply reply) { pending->send(reply); }),
    };
    // An empty dispatch function counts as not handled. If the command did answer and still
    // returned NotHandled, the first answer stands and this one is dropped.
    if (!dispatch || dispatch(invocation) == Dispatch::NotHandled) {
        invocation.responder.respond(std::unexpected(unknown_command_error(invocation.command)));
    }
}

}  // namespace tawnlit::shell
