/*
 * Drives the command dispatcher from a command name and payload through to the reply, with fakes
 * in place of the task runner, updater, installer, clock and system zone. A test arranges a
 * DispatchRig, calls run, then reads the returned Outcome together with what the recording shell,
 * the backend and the fakes noted. Each run builds a new dispatcher, but the engine, update state
 * and fakes belong to the rig, so later runs in a test see what earlier ones left. A reply is
 * either JSON text or an error text, and a command with nothing to return replies with the text
 * null.
 */
#include "tawnlit/commands/command_dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_test_support.h"
#include "tawnlit/config/build_settings.h"
#include "tawnlit/json/json.h"

namespace tawnlit {
namespace {

using testing::active_preferences;
using testing::CommandRig;
using ::testing::ElementsAre;
using testing::FakeInstaller;
using testing::FakeUpdaterFactory;
using ::testing::HasSubstr;
using testing::InlineTaskRunner;
using testing::instant_at;
using ::testing::IsEmpty;
using testing::ManualClock;
using ::testing::StartsWith;
using testing::UpdaterScript;

// The engine is set up at this instant while the dispatcher's clock stands at noon + 5, so a time
// taken from the clock can be told from the setup time.
const double noon = instant_at("UTC", 2025, 6, 11, 12, 0);

// The dispatcher over a rig, with the task runner, updater, installer, clock
// and system zone that a test controls.
struct DispatchRig {
    explicit DispatchRig(const Preferences& prefs = active_preferences(Mode::Schedule))
        : rig(prefs, noon) {}

    // What one run produced: the value returned by dispatch_command, the latest reply, and how
    // many replies came. The count is kept apart because a second reply would overwrite the first
    // unnoticed.
    struct Outcome {
        Dispatch dispatch;
        std::optional<CommandReply> reply;
        int replies = 0;
    };

    Outcome run(std::string command, CommandPayload payload) {
        // The reply callback shares ownership, so it can still write here if a responder outlives
        // this function. The caller gets a copy made at return, so a reply has to arrive before
        // dispatch_command returns to be seen in it.
        auto outcome = std::make_shared<Outcome>();
        CommandInvocation invocation{std::move(command), std::move(payload), app(),
                                     Responder([outcome](CommandReply reply) {
                                         ++outcome->replies;
                                         outcome->reply = std::move(reply);
                                     })};
        // The services share the rig's fakes, which lets a test change their answers between runs
        // and read their counts afterwards. The zone name is copied into the reader here, so a new
        // system_zone takes effect from the next run.
        CommandDispatcher dispatcher(CommandServices{
            .tasks = tasks,
            .updaters = std::make_shared<FakeUpdaterFactory>(updater),
            .installer = installer,
            .clock = clock,
            .read_system_zone = [zone = system_zone] { return testing::zone_named(zone); },
        });
        outcome->dispatch = dispatcher.dispatch_command(invocation);
        return *outcome;
    }

    // Takes the arguments as JSON text. Text that does not parse fails the test but the run goes
    // on with a default value, since the ASSERT macros cannot be used in a function that returns
    // something.
    Outcome run(std::string command, std::string_view arguments) {
        auto parsed = json::parse(arguments);
        EXPECT_TRUE(parsed.has_value()) << arguments;
        return run(std::move(command), CommandPayload(parsed.value_or(json::Value())));
    }

    // The application as the shell hands it over, with the states it holds.
    [[nodiscard]] Application app() const {
        // The states are cleared on a copy, so rig.app keeps its pointers and a test can still
        // inspect the engine and updates. A null pointer is how a state that is not set up yet
        // reaches the dispatcher.
        Application handle = rig.app;
        if (!has_engine) handle.states.engine = nullptr;
        if (!has_updates) handle.states.updates = nullptr;
        return handle;
    }

    CommandRig rig;
    bool has_engine = true;
    bool has_updates = true;
    // The fakes are held by shared pointers because the dispatcher takes its own share of each
    // while the test keeps a handle for arranging and checking.
    std::shared_ptr<InlineTaskRunner> tasks = std::make_shared<InlineTaskRunner>();
    std::shared_ptr<UpdaterScript> updater = std::make_shared<UpdaterScript>();
    std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(noon + 5);
    std::string system_zone = "UTC";
};

// One refused call: which states are present, what is sent, and the exact error text expected
// back.
struct ArgumentErrorCase {
    const char* command;
    std::optional<std::string_view> arguments;  // none: raw bytes
    bool has_engine;
    bool has_updates;
    std::string_view error;
};

// The rows also fix the order of the checks. With `{}` and no update state, `act` reports the
// state rather than the missing `action`, so states come before arguments. With both states
// absent, `check_update` names `updates` while `get_state` names `engine`. An explicit null is a
// wrong type and not a missing argument, an array has no named arguments, and `Target` does not
// match `target`.
TEST(CommandDispatcherTest, AnswersTheFirstStateOrArgumentThatCannotBeTaken) {
    const ArgumentErrorCase cases[] = {
        {"act", "{}", true, true, "the command `act` is missing its required argument `action`"},
        {"act", R"({"value": 4000})", true, true,
         "the command `act` is missing its required argument `action`"},
        {"act", R"({"action": 5})", true, true,
         "the argument `action` of the command `act` is a number, expected a string"},
        {"act", R"({"action": null})", true, true,
         "the argument `action` of the command `act` is null, expected a string"},
        {"act", R"(["kelvin", 4000])", true, true,
         "the command `act` is missing its required argument `action`"},
        {"act", std::nullopt, true, true,
         "the command `act` received raw bytes, which hold no value for its argument `action`"},
        {"act", R"({"action": "kelvin"})", false, true,
         "the command `act` needs the state `engine`, which is not set up yet"},
        {"act", "{}", true, false,
         "the command `act` needs the state `updates`, which is not set up yet"},
        {"get_state", "{}", false, false,
         "the command `get_state` needs the state `engine`, which is not set up yet"},
        {"check_update", "{}", false, false,
         "the command `check_update` needs the state `updates`, which is not set up yet"},
        {"install_update", "{}", true, false,
         "the command `install_update` needs the state `updates`, which is not set up yet"},
        {"install_update", "{}", false, true,
         "the command `install_update` needs the state `engine`, which is not set up yet"},
        {"window", R"({"name": ["settings"]})", true, true,
         "the argument `name` of the command `window` is an array, expected a string"},
        {"window", std::nullopt, true, true,
         "the command `window` received raw bytes, which hold no value for its argument `name`"},
        {"open_link", R"({"Target": "terms"})", true, true,
         "the command `open_link` is missing its required argument `target`"},
        {"panel_height", R"({"height": "430"})", true, true,
         "the argument `height` of the command `panel_height` is a string, expected a number"},
        {"search_cities", R"({"query": {}})", true, true,
         "the argument `query` of the command `search_cities` is an object, expected a string"},
    };
    for (const ArgumentErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.arguments.value_or("<bytes>")));
        DispatchRig rig;
        rig.has_engine = c.has_engine;
        rig.has_updates = c.has_updates;
        // The two branches choose different overloads: text is parsed as JSON first, while bytes
        // go in as the payload unchanged.
        const auto outcome = c.arguments ? rig.run(c.command, *c.arguments)
                                         : rig.run(c.command, RawBytes{{0x7b, 0x7d}});
        // A refused call still counts as handled, because the command name was known; the refusal
        // itself travels in the single reply.
        EXPECT_EQ(outcome.dispatch, Dispatch::Handled);
        EXPECT_EQ(outcome.replies, 1);
        ASSERT_TRUE(outcome.reply.has_value());
        EXPECT_EQ(*outcome.reply, CommandReply(std::unexpected(std::string(c.error))));
        // No shell call and no update check may have happened, so the refusal comes before the
        // command has any of these effects.
        EXPECT_THAT(rig.rig.shell->calls(), IsEmpty());
        EXPECT_EQ(rig.updater->checks, 0);
    }
}

// Names match whole and with their case, so `Act` and `GET_STATE` are as unknown as the empty
// name. The dispatcher must not reply to them, since the return value tells the caller that the
// call is still unanswered.
TEST(CommandDispatcherTest, LeavesUnknownCommandsToTheShell) {
    for (const char* command : {"get_states", "Act", "", "GET_STATE"}) {
        SCOPED_TRACE(command);
        DispatchRig rig;
        const auto outcome = rig.run(command, "{}");
        EXPECT_EQ(outcome.dispatch, Dispatch::NotHandled);
        EXPECT_EQ(outcome.replies, 0);
    }
}

// Raw bytes are an error only where an argument has to be read from them. This command reads none,
// and the rig's default zone UTC suggests no city, hence null.
TEST(CommandDispatcherTest, CommandsWithoutArgumentsTakeRawBytes) {
    DispatchRig rig;
    const auto outcome = rig.run("suggested_city", RawBytes{});
    EXPECT_EQ(outcome.reply, CommandReply("null"));
}

TEST(CommandDispatcherTest, ActRunsTheActionAndRepliesWithTheStateObject) {
    DispatchRig rig(active_preferences(Mode::Manual));
    const auto outcome = rig.run("act", R"({"action": "kelvin", "value": 4000})");
    // The reply is an optional around an expected. Both levels are checked before the double
    // dereference below, and the && keeps the inner check from running on an empty optional.
    ASSERT_TRUE(outcome.reply.has_value() && outcome.reply->has_value());
    EXPECT_THAT(**outcome.reply, HasSubstr(R"("targetLabel":"4000 K")"));

    // Without a value the action runs with null: nothing to change.
    const auto without_value = rig.run("act", R"({"action": "kelvin"})");
    // The label still reads 4000 K because this run uses the engine that the first run changed.
    ASSERT_TRUE(without_value.reply && without_value.reply->has_value());
    EXPECT_THAT(**without_value.reply, HasSubstr(R"("targetLabel":"4000 K")"));

    // Here the argument is a valid string, so it passes the argument checks and the error comes
    // from running the action.
    const auto unknown = rig.run("act", R"({"action": "Restore", "value": null})");
    EXPECT_EQ(unknown.reply, CommandReply(std::unexpected(std::string("Unknown action Restore"))));
}

TEST(CommandDispatcherTest, GetStateRepliesWithTheSerialisedView) {
    DispatchRig rig;
    const auto outcome = rig.run("get_state", "{}");
    // The expected text is built from the same engine and update state after the command ran, so
    // this test follows changes to the serialised form without being edited.
    const auto view = build_app_view(*rig.rig.engine, *rig.rig.updates);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(outcome.reply, CommandReply(serialize_app_view(*view).value()));
}

// Each name must cause exactly these shell calls in this order. Unknown names, including
// `Settings` with a capital, do nothing and still get the null reply rather than an error.
TEST(CommandDispatcherTest, WindowNamesActOnTheWindows) {
    const struct {
        const char* name;
        std::vector<std::string> calls;
    } cases[] = {
        {"settings", {"panel.hide", "settings.unminimize", "settings.show", "settings.set_focus"}},
        {"Settings", {}},
        {"hidePanel", {"panel.hide"}},
        {"controls",
         {"panel.is_visible", "panel.outer_size", "primary_monitor", "panel.set_position 1548,408",
          "panel.show", "panel.set_focus"}},
        {"quit", {"exit 0"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchRig rig;
        // The expected panel position follows from these numbers and the 360x620 panel of the rig:
        // 1920 - 360 - 12 = 1548 and 1040 - 620 - 12 = 408. The panel thus keeps 12 from the right
        // and bottom edges of the second rectangle, whose height is 1040, not of the 1080 high
        // first one.
        rig.rig.shell->monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
        const auto outcome = rig.run("window", std::string(R"({"name": ")") + c.name + "\"}");
        EXPECT_EQ(outcome.reply, CommandReply("null"));
        EXPECT_EQ(rig.rig.shell->calls(), c.calls);
    }
}

TEST(CommandDispatcherTest, QuitEndsTheSessionBeforeExiting) {
    DispatchRig rig;
    const auto marker = rig.rig.folder.path() / "session.active";
    // An empty file is enough, as only its existence is checked later. Quitting has to remove it,
    // restore the display once and exit with status 0.
    std::ofstream(marker).close();
    const auto outcome = rig.run("window", R"({"name": "quit"})");
    EXPECT_EQ(outcome.reply, CommandReply("null"));
    EXPECT_EQ(rig.rig.backend->restores, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(rig.rig.shell->exit_status, 0);
}

// Only the four exact page names lead to a call. Other targets, such as a different case or a path
// with `../`, open nothing and are answered with null like the rest.
TEST(CommandDispatcherTest, OpenLinkOpensOnlyTheSitePages) {
    const std::string site(config::product_site);
    const struct {
        const char* target;
        std::vector<std::string> calls;
    } cases[] = {
        {"terms", {"open_url " + site + "terms"}},
        {"privacy", {"open_url " + site + "privacy"}},
        {"support", {"open_url " + site + "support"}},
        {"download", {"open_url " + site + "download"}},
        {"faq", {}},
        {"Terms", {}},
        {"../terms", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        DispatchRig rig;
        const auto outcome =
            rig.run("open_link", std::string(R"({"target": ")") + c.target + "\"}");
        EXPECT_EQ(outcome.reply, CommandReply("null"));
        EXPECT_EQ(rig.rig.shell->calls(), c.calls);
    }
    EXPECT_THAT(site, StartsWith("https://"));

    // A link that fails to open is not reported to the caller: the reply is null, as on success.
    DispatchRig failing;
    failing.rig.shell->fail("open_url");
    EXPECT_EQ(failing.run("open_link", R"({"target": "support"})").reply, CommandReply("null"));
}

// The height is held between 200 and 760 while the width stays 360, so 150 becomes 200 and 1000
// becomes 760. A value inside the range keeps its fraction, as 430.5 shows.
TEST(CommandDispatcherTest, PanelHeightResizesThePanelWithinItsRange) {
    const struct {
        // Kept as JSON text so that each spelling passes through the parser: -5e3 is read as -5000
        // and then raised to 200.
        const char* height;
        const char* call;
    } cases[] = {
        {"150", "panel.set_size 360x200"},
        {"1000", "panel.set_size 360x760"},
        {"430.5", "panel.set_size 360x430.5"},
        {"-5e3", "panel.set_size 360x200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        DispatchRig rig;
        const auto outcome =
            rig.run("panel_height", std::string(R"({"height": )") + c.height + "}");
        EXPECT_EQ(outcome.reply, CommandReply("null"));
        EXPECT_THAT(rig.rig.shell->calls(), ElementsAre(c.call));
    }

    // A failed resize is swallowed in the same way as a link that does not open.
    DispatchRig failing;
    failing.rig.shell->fail("panel.set_size");
    EXPECT_EQ(failing.run("panel_height", R"({"height": 300})").reply, CommandReply("null"));
}

// A one-letter query gives an empty list, not an error. Spaces before the query are ignored, and
// Berlin has to be the first match for `berl`.
TEST(CommandDispatcherTest, SearchesAndSuggestsCities) {
    DispatchRig rig;
    EXPECT_EQ(rig.run("search_cities", R"({"query": "b"})").reply, CommandReply("[]"));

    const auto found = rig.run("search_cities", R"({"query": "  berl"})");
    ASSERT_TRUE(found.reply && found.reply->has_value());
    EXPECT_THAT(**found.reply, StartsWith(R"([{"label":"Berlin, Germany","location":{)"));

    // The suggestion follows the system zone as it is at the time of the run. It is a single
    // object rather than a list, or null when the zone suggests no city.
    rig.system_zone = "Europe/Berlin";
    const auto suggested = rig.run("suggested_city", "{}");
    ASSERT_TRUE(suggested.reply && suggested.reply->has_value());
    EXPECT_THAT(**suggested.reply, StartsWith(R"({"label":"Berlin, Germany",)"));

    rig.system_zone = "UTC";
    EXPECT_EQ(rig.run("suggested_city", "{}").reply, CommandReply("null"));
}

TEST(CommandDispatcherTest, CheckUpdateRunsAsATaskAndRepliesWithTheStateObject) {
    DispatchRig rig;
    rig.updater->check = UpdateCheckResult{testing::release("1.2.0")};
    const auto outcome = rig.run("check_update", "{}");
    ASSERT_TRUE(outcome.reply && outcome.reply->has_value());
    // The closing brace in the expected text makes these two the last fields of the object.
    EXPECT_THAT(**outcome.reply, HasSubstr(R"("updateVersion":"1.2.0","updateError":null})"));
    EXPECT_EQ(rig.rig.updates_unlocked().last_checked, noon + 5);

    // The second check runs on the state left by the first. Its failure does not become an error
    // reply: the object comes back with the error filled in and the version found earlier still on
    // offer.
    rig.updater->check = std::unexpected(std::string("HTTP status 503"));
    const auto failed = rig.run("check_update", "{}");
    ASSERT_TRUE(failed.reply && failed.reply->has_value());
    EXPECT_THAT(
        **failed.reply,
        HasSubstr(
            R"("updateVersion":"1.2.0","updateError":"Could not check for updates: HTTP status 503"})"));
}

TEST(CommandDispatcherTest, InstallUpdateRunsAsATask) {
    DispatchRig rig;
    EXPECT_EQ(rig.run("install_update", "{}").reply,
              CommandReply(std::unexpected(std::string("No update is available."))));

    // The same command that was just refused now finds an update. The three downloaded bytes are
    // arbitrary, as this test only counts the install and looks for the restart.
    rig.rig.updates_unlocked().pending_update = testing::release("1.2.0");
    rig.updater->download = std::vector<std::uint8_t>{1, 2, 3};
    EXPECT_EQ(rig.run("install_update", "{}").reply, CommandReply("null"));
    EXPECT_EQ(rig.installer->installs.size(), 1u);
    EXPECT_TRUE(rig.rig.shell->restarted);
}

TEST(CommandDispatcherTest, ATaskThatCannotStartIsAnswered) {
    for (const char* command : {"check_update", "install_update"}) {
        SCOPED_TRACE(command);
        DispatchRig rig;
        // With this set the runner declines the task. The command must still be answered exactly
        // once, and the check count of zero shows that the updater was not asked.
        rig.tasks->refuse_with = "Resource temporarily unavailable";
        const auto outcome = rig.run(command, "{}");
        EXPECT_EQ(outcome.replies, 1);
        EXPECT_EQ(outcome.reply, CommandReply(std::unexpected(
                                     "the command `" + std::string(command) +
                                     "` could not be started: Resource temporarily unavailable")));
        EXPECT_EQ(rig.updater->checks, 0);
    }
}

// The first reply wins and later ones are dropped silently. Collecting them in a vector makes an
// extra reply visible.
TEST(ResponderTest, SendsOnlyTheFirstReply) {
    std::vector<CommandReply> replies;
    Responder responder([&](CommandReply reply) { replies.push_back(std::move(reply)); });
    responder.respond(std::string("1"));
    responder.respond(std::string("2"));
    // Moving must carry over the fact that a reply was sent; otherwise the new responder would let
    // the third reply through.
    Responder moved = std::move(responder);
    moved.respond(std::string("3"));
    EXPECT_THAT(replies, ElementsAre(CommandReply("1")));
}

}  // namespace
}  // namespace tawnlit
