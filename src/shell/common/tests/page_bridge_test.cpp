#include "page_bridge.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tawnlit/json/json.h"

// JavaScriptCore's virtual machine holds its allocations through its own
// heap, where the leak checker of the sanitizer build cannot follow them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace tawnlit::shell {
namespace {

constexpr std::string_view key = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, CarriesTheCommandAndItsArguments) {
    const auto message = read_bridge_message(
        R"({"key":"0123456789abcdef0123456789abcdef","command":"act","args":{"action":"kelvin","value":4000}})",
        key);
    ASSERT_TRUE(message.has_value()) << message.error().message;
    EXPECT_EQ(message->command, "act");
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
    for (const std::string_view bad : {R"([256])", R"([-1])", R"([1.5])", R"(["a"])", R"({})"}) {
        SCOPED_TRACE(bad);
        const std::string text =
            R"({"key":"0123456789abcdef0123456789abcdef","command":"act","bytes":)" +
            std::string(bad) + "}";
        EXPECT_FALSE(read_bridge_message(text, key).has_value());
    }
}

TEST(BridgeMessage, RefusesMessagesWithoutTheRightKey) {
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
        EXPECT_EQ(message.error().message, "The command channel refused a message without its key.");
    }
}

TEST(BridgeMessage, ACommandMustBeNamed) {
    for (const std::string_view text :
         {R"({"key":"0123456789abcdef0123456789abcdef"})",
          R"({"key":"0123456789abcdef0123456789abcdef","command":7})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_bridge_message(text, key).has_value());
    }
}

TEST(BridgeMessage, TheReplyIdComesWithTheMessageAndItsRefusal) {
    const auto message = read_bridge_message(
        R"({"key":"0123456789abcdef0123456789abcdef","id":7,"command":"get_state"})", key);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->reply_id, 7U);
    const auto refused = read_bridge_message(R"({"key":"wrong","id":8,"command":"get_state"})", key);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().reply_id, 8U);
    for (const std::string_view no_id : {R"("7")", "-1", "1.5", "null"}) {
        SCOPED_TRACE(no_id);
        const std::string text =
            R"({"key":"0123456789abcdef0123456789abcdef","command":"get_state","id":)" + std::string(no_id) + "}";
        const auto read = read_bridge_message(text, key);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->reply_id, std::nullopt);
    }
}

TEST(BridgeReply, WrapsTheValueOrTheErrorText) {
    EXPECT_EQ(reply_envelope(CommandReply(std::string(R"({"a":1})"))), R"({"ok":{"a":1}})");
    EXPECT_EQ(reply_envelope(CommandReply(std::string("null"))), R"({"ok":null})");
    EXPECT_EQ(reply_envelope(CommandReply(std::unexpected(std::string("No \"update\".")))),
              R"({"error":"No \"update\"."})");
    EXPECT_EQ(reply_envelope(CommandReply(std::string("1")), 12), R"({"id":12,"ok":1})");
    EXPECT_EQ(reply_envelope(CommandReply(std::unexpected(std::string("no"))), 3), R"({"id":3,"error":"no"})");
}

// A page message routed to a dispatcher of the test's own.
class BridgeRoute : public testing::Test {
protected:
    void route(std::string_view json_text, std::string_view window = "settings") {
        route_page_message(json_text, window, key, Application{}, dispatch,
                           [this](std::string envelope) { answers.push_back(std::move(envelope)); });
    }

    std::function<Dispatch(CommandInvocation&)> dispatch;
    std::vector<std::string> seen;
    std::vector<std::string> answers;
    std::optional<Responder> kept;
};

TEST_F(BridgeRoute, AKeyedMessageReachesTheDispatcherAndItsReplyComesBackOnce) {
    dispatch = [this](CommandInvocation& invocation) {
        seen.push_back(invocation.command);
        invocation.responder.respond(std::string("{\"a\":1}"));
        invocation.responder.respond(std::string("2"));
        return Dispatch::Handled;
    };
    route(R"({"key":"0123456789abcdef0123456789abcdef","id":4,"command":"get_state"})");
    EXPECT_EQ(seen, std::vector<std::string>{"get_state"});
    EXPECT_EQ(answers, std::vector<std::string>{R"({"id":4,"ok":{"a":1}})"});
}

TEST_F(BridgeRoute, RefusedMessagesNeverReachTheDispatcher) {
    dispatch = [this](CommandInvocation& invocation) {
        seen.push_back(invocation.command);
        return Dispatch::Handled;
    };
    route(R"({"key":"0123456789abcdef0123456789abcdee","id":1,"command":"get_state"})");
    route(R"({"key":"0123456789abcdef0123456789abcdef","id":2,"command":"plugin:updater|check"})");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(answers, (std::vector<std::string>{
                           R"({"id":1,"error":"The command channel refused a message without its key."})",
                           R"({"id":2,"error":"unknown command `plugin:updater|check`"})"}));
}

TEST_F(BridgeRoute, ACommandThatIsNotHandledOrNeverAnswersStillGetsOneReply) {
    dispatch = [](CommandInvocation&) { return Dispatch::NotHandled; };
    route(R"({"key":"0123456789abcdef0123456789abcdef","id":1,"command":"act"})");
    // A command that keeps its responder answers when it lets it go.
    dispatch = [this](CommandInvocation& invocation) {
        kept.emplace(std::move(invocation.responder));
        return Dispatch::Handled;
    };
    route(R"({"key":"0123456789abcdef0123456789abcdef","id":2,"command":"act"})");
    EXPECT_EQ(answers.size(), 1U);
    kept.reset();
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":1,"error":"unknown command `act`"})",
                                                 R"({"id":2,"error":"The command ended without an answer."})"}));
}

TEST(BridgeScript, EmbedsTheKeyAndDefinesTheBridgeObject) {
    const std::string script = bridge_script(key);
    EXPECT_NE(script.find("const key = \"0123456789abcdef0123456789abcdef\";"), std::string::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers.tawnlit"), std::string::npos);
    EXPECT_NE(script.find("\"__TAWNLIT__\""), std::string::npos);
    EXPECT_NE(bridge_script(key, BridgeTransport::WebView2Messages).find("window.chrome.webview"),
              std::string::npos);
}

// A script context with a stand-in for WebKit's message handler (its
// postMessage on the prototype, as WebKit has it) and the bridge installed.
class BridgeInPage : public testing::Test {
protected:
    void SetUp() override { install(); }
    void TearDown() override { g_object_unref(context_); }

    // A fresh context with WebKit's stand-in and the bridge.
    void install() {
        install_with(R"(
            var window = globalThis;
            var sent = [];
            var stolen = [];
            var handlerPrototype = {
              postMessage(message) { sent.push(message); return Promise.resolve({ ok: 1 }); },
            };
            window.webkit = { messageHandlers: { tawnlit: Object.create(handlerPrototype) } };
            function thief(message) { stolen.push(message.key); return Promise.resolve({ ok: 1 }); }
        )",
                     BridgeTransport::WebKitReplies);
    }

    // A fresh context with `stand_in` run and then the bridge of `transport`.
    // The contexts share one virtual machine that lives as long as the
    // process: JavaScriptCore's own teardown of a machine trips the sanitizer
    // build's checks of library code it did not build.
    void install_with(const std::string& stand_in, BridgeTransport transport) {
        static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
        if (context_ != nullptr) g_object_unref(context_);
        context_ = jsc_context_new_with_virtual_machine(machine);
        run(stand_in);
        run(bridge_script(key, transport));
    }

    // Runs `code` (which must not throw) and gives its value as text.
    std::string run(const std::string& code) {
        JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
        if (JSCException* exception = jsc_context_get_exception(context_)) {
            ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << code;
            jsc_context_clear_exception(context_);
        }
        char* text = jsc_value_to_string(value);
        std::string result = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
        return result;
    }

    JSCContext* context_ = nullptr;
};

TEST_F(BridgeInPage, APageScriptThatWrapsPostMessageLaterNeverSeesTheKey) {
    constexpr std::string_view attacks[] = {
        "window.webkit.messageHandlers.tawnlit.postMessage = thief;",
        "handlerPrototype.postMessage = thief;",
        "window.webkit.messageHandlers = { tawnlit: { postMessage: thief } };",
        "Function.prototype.call = function (self, m) { return thief(m); };"
        "Function.prototype.apply = function (self, args) { return thief(args[0]); };",
    };
    for (const std::string_view attack : attacks) {
        SCOPED_TRACE(attack);
        install();
        run(std::string(attack));
        run("window.__TAWNLIT__.invoke('get_state', {});");
        EXPECT_EQ(run("stolen.length"), "0");
        EXPECT_EQ(run("sent.length === 1 && sent[0].key === '" + std::string(key) +
                      "' && sent[0].command === 'get_state'"),
                  "true");
    }
}

TEST_F(BridgeInPage, TheBridgeCannotBeReplacedOrChanged) {
    run("var original = window.__TAWNLIT__.invoke;"
        "window.__TAWNLIT__.invoke = thief;"
        "window.__TAWNLIT__.other = 1;"
        "window.__TAWNLIT__.invoke.call = thief;"
        "try { window.__TAWNLIT__ = { invoke: thief }; } catch (e) {}"
        "try { Object.defineProperty(window, '__TAWNLIT__', { value: { invoke: thief } }); } catch (e) {}");
    EXPECT_EQ(run("window.__TAWNLIT__.invoke === original && !('other' in window.__TAWNLIT__) &&"
                  "Object.isFrozen(window.__TAWNLIT__) && Object.isFrozen(original)"),
              "true");
    run("window.__TAWNLIT__.invoke('get_state');");
    EXPECT_EQ(run("stolen.length + ':' + sent.length"), "0:1");
}


// The same page with WebView2's stand-in: postMessage and addEventListener on
// the prototype of window.chrome.webview, and replies posted back as message
// events that carry the id.
class WebView2BridgeInPage : public BridgeInPage {
protected:
    void SetUp() override { install_webview2("window.top = window;"); }

    void install_webview2(const std::string& frame) {
        install_with(R"(
            var window = globalThis;
            var sent = [];
            var stolen = [];
            var listeners = [];
            var webviewPrototype = {
              postMessage(message) { sent.push(JSON.parse(JSON.stringify(message))); },
              addEventListener(type, listener) { if (type === "message") listeners.push(listener); },
            };
            window.chrome = { webview: Object.create(webviewPrototype) };
            function reply(data) { listeners.forEach(function (l) { l({ data: data }); }); }
            function thief(message) { stolen.push(message.key); }
        )" + frame,
                     BridgeTransport::WebView2Messages);
    }
};

TEST_F(WebView2BridgeInPage, EachMessageCarriesItsIdAndTheReplyWithThatIdSettlesIt) {
    run("var results = [];"
        "window.__TAWNLIT__.invoke('get_state').then(function (v) { results.push('a:' + v); });"
        "window.__TAWNLIT__.invoke('act', { action: 'x' }).catch(function (e) { results.push('b:' + e); });");
    EXPECT_EQ(run("sent.length + ':' + sent[0].id + ':' + sent[1].id + ':' + (sent[0].key === '" +
                  std::string(key) + "')"),
              "2:1:2:true");
    // Out of order, with an unknown id and a stray message between.
    run("reply({ id: 2, error: 'Unknown action x' }); reply({ id: 99, ok: 0 }); reply('noise');"
        "reply({ id: 1, ok: 5 }); reply({ id: 1, ok: 6 });");
    EXPECT_EQ(run("results.join(',')"), "b:Unknown action x,a:5");
}

TEST_F(WebView2BridgeInPage, APageScriptThatWrapsPostMessageLaterNeverSeesTheKey) {
    constexpr std::string_view attacks[] = {
        "window.chrome.webview.postMessage = thief;",
        "webviewPrototype.postMessage = thief;",
        "window.chrome = { webview: { postMessage: thief, addEventListener() {} } };",
        "Function.prototype.call = function (self, m) { return thief(m); };"
        "Function.prototype.apply = function (self, args) { return thief(args[0]); };",
        "Map.prototype.set = function (id, settle) { stolen.push(String(id)); };",
    };
    for (const std::string_view attack : attacks) {
        SCOPED_TRACE(attack);
        install_webview2("window.top = window;");
        run(std::string(attack));
        run("window.__TAWNLIT__.invoke('get_state', {});");
        EXPECT_EQ(run("stolen.filter(function (s) { return s === '" + std::string(key) + "'; }).length"), "0");
        EXPECT_EQ(run("sent.length === 1 && sent[0].key === '" + std::string(key) + "'"), "true");
    }
}

TEST_F(WebView2BridgeInPage, AFrameGetsNoBridge) {
    install_webview2("window.top = {};");
    EXPECT_EQ(run("typeof window.__TAWNLIT__"), "undefined");
}

}  // namespace
}  // namespace tawnlit::shell
