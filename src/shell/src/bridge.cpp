/*
 * Carries commands between a page's script and the program as JSON. bridge_script puts the key
 * into the script that posts messages, read_bridge_message checks that key before it looks at the
 * command, and reply_envelope wraps the result in the form the script unpacks. Both ends must
 * agree on the field names key, command, args, bytes, ok and error.
 */
#include "bridge.h"

#include <utility>

#include "tawnlit/desktop/program_channel_key.h"
#include "tawnlit/json/json.h"

namespace tawnlit::shell {
namespace {

// Used for unreadable JSON, a non-object, and a missing or wrong key alike, so the reply does not
// tell these cases apart.
constexpr std::string_view refused_message = "The command channel refused a message without its key.";

}  // namespace

std::string bridge_script(std::string_view key) {
    std::string script = R"((function () {
  "use strict";
  const key = ")";
    // Pasted into a quoted JavaScript string without escaping; a quote or backslash in the key
    // would change the script.
    script += key;
    // For a typed array, only the part that the view covers is sent, not its whole buffer. The try
    // block turns an exception thrown while posting into a rejected promise, so callers handle
    // failures in one way.
    script += R"(";
  // Bound now, before any page script runs, so that a page that wraps or
  // replaces postMessage later never sees a message and its key.
  const handler = window.webkit.messageHandlers.tawnlit;
  const post = handler.postMessage.bind(handler);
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
      return post(message).then(function (reply) {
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

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view json_text,
                                                              std::string_view key) {
    const auto parsed = json::parse(json_text);
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(std::string(refused_message));
    }
    const json::Value* offered = parsed->find("key");
    if (offered == nullptr || !offered->is_string() ||
        !command_channel_key_matches(key, offered->as_string())) {
        return std::unexpected(std::string(refused_message));
    }
    const json::Value* command = parsed->find("command");
    if (command == nullptr || !command->is_string()) {
        return std::unexpected(std::string("The command's name is missing."));
    }
    // Starts with an empty object, which stays as the payload when args is absent or null.
    BridgeMessage message{command->as_string(), json::Value::object()};
    // Bytes take precedence: if a message has both fields, args is ignored.
    if (const json::Value* bytes = parsed->find("bytes"); bytes != nullptr) {
        if (!bytes->is_array()) {
            return std::unexpected("The arguments of " + message.command + " are not bytes.");
        }
        RawBytes raw;
        for (const json::Value& element : bytes->as_array()) {
            const auto value = element.is_number() ? element.as_uint64() : std::nullopt;
            // Each element must fit in one byte: 255 is kept, while 256 refuses the whole message.
            // An empty array passes and gives empty raw bytes.
            if (!value || *value > 255) {
                return std::unexpected("The arguments of " + message.command + " are not bytes.");
            }
            raw.bytes.push_back(static_cast<std::uint8_t>(*value));
        }
        message.payload = std::move(raw);
    } else if (const json::Value* args = parsed->find("args"); args != nullptr && !args->is_null()) {
        message.payload = *args;
    }
    return message;
}

std::string reply_envelope(const CommandReply& reply) {
    if (reply) {
        // A successful reply is already JSON text and is inserted as it stands: true becomes
        // {"ok":true}. An empty reply would make the envelope invalid JSON.
        return "{\"ok\":" + *reply + "}";
    }
    json::Value envelope = json::Value::object();
    // Error text is plain, so it goes through the JSON writer, which escapes quotes and control
    // characters.
    envelope.add("error", json::Value::string(reply.error()));
    return json::write_compact(envelope);
}

}  // namespace tawnlit::shell
