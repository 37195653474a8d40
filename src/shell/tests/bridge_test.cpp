/*
 * Checks the page's command channel as plain text in and text out, with no window or web view.
 * Requests go through read_bridge_message, which yields a command with its payload or an error;
 * replies go through reply_envelope, and bridge_script is searched for the pieces it must contain.
 * The JSON literals spell out the value of `key` by hand, so changing the constant means changing
 * them too.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include <variant>

#include "tawnlit/json/json.h"

namespace tawnlit::shell {
namespace {

constexpr std::string_view key = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, CarriesTheCommandAndItsArguments) {
    const auto message = read_bridge_message(
        R"({"key":"0123456789abcdef0123456789abcdef","command":"act","args":{"action":"kelvin","value":4000}})",
        key);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(message->command, "act");
    // std::get throws when the payload holds RawBytes instead, so this line also checks which
    // alternative was chosen.
    const auto& args = std::get<json::Value>(message->payload);
    EXPECT_EQ(json::write_compact(args), R"({"action":"kelvin","value":4000})");
}

TEST(BridgeMessage, AbsentOrNullArgumentsAreAnEmptyObject) {
    for (const std::string_view text :
         {R"({"key":"0123456789abcdef0123456789abcdef","command":"get_state"})",
          R"({"key":"0123456789abcdef0123456789abcdef","command":"get_state","args":null})"}) {
        SCOPED_TRACE(text);
        const auto message = read_bridge_message(text, key);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(json::write_compact(std::get<json::Value>(message->payload)), "{}");
    }
}

TEST(BridgeMessage, BinaryArgumentsArriveAsBytes) {
    const auto message = read_bridge_message(
        R"({"key":"0123456789abcdef0123456789abcdef","command":"act","bytes":[0,127,255]})", key);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(std::get<RawBytes>(message->payload).bytes, (std::vector<std::uint8_t>{0, 127, 255}));
    // One past the top of a byte, one below zero, a fraction, a string, and an object where the
    // array belongs: a bad element refuses the whole message instead of being cut to fit.
    for (const std::string_view bad : {R"([256])", R"([-1])", R"([1.5])", R"(["a"])", R"({})"}) {
        SCOPED_TRACE(bad);
        const std::string text =
            R"({"key":"0123456789abcdef0123456789abcdef","command":"act","bytes":)" +
            std::string(bad) + "}";
        EXPECT_FALSE(read_bridge_message(text, key).has_value());
    }
}

TEST(BridgeMessage, RefusesMessagesWithoutTheRightKey) {
    // The third text differs from the key in its last digit alone and the fourth only in letter
    // case. Text that is no JSON gets the same error as a wrong key.
    constexpr std::string_view refused[] = {
        R"({"command":"get_state"})",
        R"({"key":"","command":"get_state"})",
        R"({"key":"0123456789abcdef0123456789abcdee","command":"get_state"})",
        R"({"key":"0123456789ABCDEF0123456789ABCDEF","command":"get_state"})",
        R"({"key":42,"command":"get_state"})",
        R"(["0123456789abcdef0123456789abcdef","get_state"])",
        R"(not json)",
        "",
    };
    for (const std::string_view text : refused) {
        SCOPED_TRACE(text);
        const auto message = read_bridge_message(text, key);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(), "The command channel refused a message without its key.");
    }
}

// The key is right in both texts, so the refusal comes from the missing or non-string command.
TEST(BridgeMessage, ACommandMustBeNamed) {
    for (const std::string_view text :
         {R"({"key":"0123456789abcdef0123456789abcdef"})",
          R"({"key":"0123456789abcdef0123456789abcdef","command":7})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_bridge_message(text, key).has_value());
    }
}

TEST(BridgeReply, WrapsTheValueOrTheErrorText) {
    // The value is JSON already and goes in unquoted, so {"a":1} stays an object; the error is
    // plain text and must be quoted and escaped.
    EXPECT_EQ(reply_envelope(CommandReply(std::string(R"({"a":1})"))), R"({"ok":{"a":1}})");
    EXPECT_EQ(reply_envelope(CommandReply(std::string("null"))), R"({"ok":null})");
    EXPECT_EQ(reply_envelope(CommandReply(std::unexpected(std::string("No \"update\".")))),
              R"({"error":"No \"update\"."})");
}

// The script is searched, not run.
TEST(BridgeScript, EmbedsTheKeyAndDefinesTheBridgeObject) {
    const std::string script = bridge_script(key);
    EXPECT_NE(script.find("const key = \"0123456789abcdef0123456789abcdef\";"), std::string::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers.tawnlit"), std::string::npos);
    EXPECT_NE(script.find("\"__TAWNLIT__\""), std::string::npos);
}

}  // namespace
}  // namespace tawnlit::shell
