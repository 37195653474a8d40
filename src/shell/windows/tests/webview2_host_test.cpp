// The WebView2 host against a runtime made of the SDK's own interfaces
// (fake_webview2.h): what each page is served, how a view is locked down,
// the command bridge both ways, the windows' sizes, events and scripts, and
// the views made at a show and let go after a hide.
#include "webview2_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fake_webview2.h"
#include "page_bridge.h"
#include "tawnlit/config/embedded_assets.h"

namespace tawnlit::shell {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeWebView;
using testing::FakeWebView2;

// Tests below spell this key out inside their JSON messages and in the expected bridge script, so
// a change here must be made there too.
constexpr std::string_view key = "0123456789abcdef0123456789abcdef";
const std::wstring origin(page_origin);

// Built at the first call and then shared by every test. Hosts are given a pointer to it, so it
// has to outlive them, which the static storage ensures.
const AppContext& context() {
    static const AppContext built = build_app_context(embedded_assets());
    return built;
}

// Runs the window messages (timers, closes) that have come in by now.
void pump_for(std::chrono::milliseconds time) {
    // Timer messages are delivered only while this thread takes messages from its queue, so a
    // plain sleep would never let a delayed release happen. The do loop drains the queue at least
    // once, even for a time of zero.
    const auto end = std::chrono::steady_clock::now() + time;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

// Two queues stand between a call and its effect, and tests advance them by hand: the fake
// runtime's pending completions (run_next, run_pending) and the work posted for the main thread
// (run_posted). This lets a test look at the state between two steps. Messages of real windows are
// a third source, handled by pump_for or sent directly.
class WebView2HostTest : public ::testing::Test {
protected:
    void SetUp() override { make_host([this] { return load(); }); }

    // SetUp calls this with the fake runtime's loader; a test may call it again with another
    // loader to replace the host. The release delay is 50 ms so that tests can wait it out with a
    // pump of 200 ms.
    void make_host(std::function<std::expected<CreateWebView2Environment, std::string>()> loader) {
        // The fixture's hold on the windows is dropped before the host that made them is replaced.
        windows_.clear();
        host_ = std::make_unique<WebView2Host>(WebView2HostOptions{
            .context = &context(),
            .instance = GetModuleHandleW(nullptr),
            .load_runtime = std::move(loader),
            .user_data_folder = L"C:\\users\\tawnlit\\app.tawnlit.desktop",
            .unavailable = [this](const std::string& reason) { unavailable_.push_back(reason); },
            .release_delay = 50ms,
        });
    }

    std::expected<CreateWebView2Environment, std::string> load() {
        // Loading yields just a function that forwards to the fake, so no installed WebView2
        // runtime is needed. The function refers to this fixture, which must therefore outlive the
        // host.
        return CreateWebView2Environment([this](PCWSTR browser, PCWSTR data, ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
            return runtime_.create_environment(browser, data, options, done);
        });
    }

    // The channel of the shell: messages routed to `dispatch` as the shell
    // does, work for the main thread queued until run_posted.
    [[nodiscard]] PageChannel channel() {
        return PageChannel{
            .key = std::string(key),
            .message =
                [this](std::string_view label, std::string_view json, std::function<void(std::string)> answer) {
                    // dispatch_ is read when a message arrives, not when the channel is made, so a
                    // test can set it before or after it creates the window.
                    route_page_message(json, label, key, Application{}, dispatch_, std::move(answer));
                },
            .post = [this](std::function<void()> work) { posted_.push_back(std::move(work)); },
        };
    }

    // Each piece of work is taken off the queue before it runs, because it may post more. Whatever
    // it adds is run by the same loop, so the queue is empty on return.
    void run_posted() {
        while (!posted_.empty()) {
            auto work = std::move(posted_.front());
            posted_.pop_front();
            work();
        }
    }

    std::shared_ptr<HostedWindow> window(const WindowConfig& config) {
        auto made = host_->create_window(config, channel());
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
        // The fixture keeps a share of each window, so one passed on as a temporary, as in
        // shown(window(...)), lives until the test ends. A failed creation is recorded as null.
        windows_.push_back(made.value_or(nullptr));
        return windows_.back();
    }

    // Shows the window and lets the runtime finish what that started: the
    // environment, the view, the bridge and the navigation to the page.
    std::shared_ptr<FakeWebView> shown(const std::shared_ptr<HostedWindow>& page) {
        EXPECT_TRUE(page->show().has_value());
        runtime_.run_pending();
        // The order matters: the pending completions come first, and work they post for the main
        // thread is run after them.
        run_posted();
        if (runtime_.views().empty()) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded and null returned; callers check for null before they use the view.
            ADD_FAILURE() << "no view was made";
            return nullptr;
        }
        // The newest view is taken to be this page's. That holds when the show made a new view, so
        // a window that still has its view should not be passed here after another window's view
        // was made.
        return runtime_.views().back();
    }

    // Finds the real window through its class name, which ends in the page's label: "panel" gives
    // app.tawnlit.desktop.page.panel. The label is widened character by character, which suits
    // plain ASCII labels. The result is null when no such window exists.
    static HWND handle_of(std::string_view label) {
        const std::wstring name = L"app.tawnlit.desktop.page." + std::wstring(label.begin(), label.end());
        return FindWindowW(name.c_str(), nullptr);
    }

    // Members are destroyed in reverse order: the windows go before the host, and the host before
    // the runtime whose interfaces it uses. Keep runtime_ declared first.
    FakeWebView2 runtime_;
    std::unique_ptr<WebView2Host> host_;
    std::vector<std::shared_ptr<HostedWindow>> windows_;
    std::vector<std::string> unavailable_;
    std::deque<std::function<void()>> posted_;
    std::function<Dispatch(CommandInvocation&)> dispatch_;
};

TEST_F(WebView2HostTest, TheViewGetsItsBridgeBeforeItsPageInTheUsersFolder) {
    auto settings = window(settings_window_config);
    EXPECT_TRUE(runtime_.views().empty()) << "no view before the first show";
    ASSERT_TRUE(settings->show().has_value());
    // The runtime is stepped one completion at a time, to catch the moment when the view exists
    // and the bridge script has been handed over but not yet confirmed.
    ASSERT_TRUE(runtime_.run_next());  // the environment
    ASSERT_TRUE(runtime_.run_next());  // the view
    ASSERT_EQ(runtime_.views().size(), 1U);
    const auto view = runtime_.views()[0];
    EXPECT_EQ(runtime_.user_data_folder(), L"C:\\users\\tawnlit\\app.tawnlit.desktop");
    ASSERT_EQ(view->document_scripts.size(), 1U);
    const std::wstring& bridge = view->document_scripts[0];
    EXPECT_NE(bridge.find(L"const key = \"0123456789abcdef0123456789abcdef\";"), std::wstring::npos);
    EXPECT_NE(bridge.find(L"window.chrome.webview"), std::wstring::npos);
    EXPECT_TRUE(view->navigations.empty()) << "the page waits until its bridge is in place";
    // The remaining completions include the one for the bridge script, and only then does the
    // navigation start.
    runtime_.run_pending();
    EXPECT_EQ(view->navigations, std::vector<std::wstring>{origin + L"settings.html"});
    EXPECT_TRUE(view->visible);
}

TEST_F(WebView2HostTest, EveryRequestIsAnsweredFromTheEmbeddedAssets) {
    const auto view = shown(window(panel_window_config));
    ASSERT_NE(view, nullptr);
    // A single filter for all addresses and all kinds of resource brings every request to the
    // host; one that matched no filter would bypass it.
    EXPECT_EQ(view->resource_filters,
              (std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>>{
                  {L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL}}));
    struct Served {
        const wchar_t* address;
        const char* asset;  // null: 404
        const wchar_t* type;
    };
    // A name without an extension finds its .html asset, and query and fragment are ignored:
    // "panel.html?x=1#top" is served from /panel.html. There is no default page, so both the bare
    // origin and index.html give 404.
    const Served cases[] = {
        {L"settings.html", "/settings.html", L"text/html"},
        {L"settings", "/settings.html", L"text/html"},
        {L"panel.html?x=1#top", "/panel.html", L"text/html"},
        {L"app.js", "/app.js", L"text/javascript"},
        {L"panel.css", "/panel.css", L"text/css"},
        {L"fonts/dm-mono-400-latin.woff2", "/fonts/dm-mono-400-latin.woff2", L"font/woff2"},
        {L"fonts/OFL.txt", "/fonts/OFL.txt", L"text/plain"},
        {L"", nullptr, nullptr},
        {L"index.html", nullptr, nullptr},
        {L"nothing.js", nullptr, nullptr},
    };
    for (const Served& c : cases) {
        SCOPED_TRACE(std::wstring(c.address).size());
        const FakeResponse response = view->request(origin + c.address);
        ASSERT_TRUE(response.answered);
        if (c.asset == nullptr) {
            EXPECT_EQ(response.status, 404);
            EXPECT_TRUE(response.body.empty());
            continue;
        }
        // The expected body comes from serve_asset itself, so this checks what is passed on to the
        // view, not what the assets contain.
        const auto expected = serve_asset(*context().assets, c.asset);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, expected->body);
        EXPECT_NE(response.headers.find(std::wstring(L"Content-Type: ") + c.type), std::wstring::npos)
            << std::string(response.headers.begin(), response.headers.end());
        const bool has_policy = response.headers.find(L"Content-Security-Policy: default-src 'self'") !=
                                std::wstring::npos;
        // Compared both ways: the policy header must be there for assets that have a policy and
        // absent for those that have none.
        EXPECT_EQ(has_policy, expected->content_security_policy.has_value());
    }
    // Nothing of another origin is fetched, whatever the page asks for.
    for (const wchar_t* other : {L"https://example.com/app.js", L"http://app.tawnlit.invalid/app.js",
                                 L"https://app.tawnlit.invalid.example.com/app.js"}) {
        // The second address differs from the page origin only in its scheme, and the third merely
        // begins with its host name, so comparing hosts or an unfinished prefix would not do. An
        // answer is required even here, because WebView2 sends a request left without a response
        // on to the network.
        const FakeResponse response = view->request(other, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
        EXPECT_TRUE(response.answered);
        EXPECT_EQ(response.status, 404);
    }
}

TEST_F(WebView2HostTest, AViewIsLockedDownToTheProgramsPages) {
    const auto view = shown(window(settings_window_config));
    ASSERT_NE(view, nullptr);
    const FakeWebView::Settings& set = view->settings;
    EXPECT_FALSE(set.dev_tools);
    EXPECT_FALSE(set.default_context_menus);
    EXPECT_FALSE(set.zoom_control);
    EXPECT_FALSE(set.status_bar);
    EXPECT_FALSE(set.host_objects);
    EXPECT_FALSE(set.browser_accelerator_keys);
    EXPECT_FALSE(set.password_autosave);
    EXPECT_FALSE(set.general_autofill);
    EXPECT_FALSE(set.pinch_zoom);
    EXPECT_FALSE(set.swipe_navigation);
    // Script and web messages have to stay on, since the command bridge is a script that talks
    // through window.chrome.webview.
    EXPECT_TRUE(set.script);
    EXPECT_TRUE(set.web_message);
    EXPECT_FALSE(view->external_drop) << "a dropped file is never navigated to";

    // The result tells whether the navigation was cancelled: false for the program's own page,
    // true for each address below, including the same host over plain http.
    EXPECT_FALSE(view->navigation_starting(origin + L"settings.html"));
    for (const wchar_t* away : {L"https://example.com/", L"file:///C:/users/tawnlit/notes.txt", L"about:blank",
                                L"http://app.tawnlit.invalid/settings.html", L"javascript:alert(1)"}) {
        EXPECT_TRUE(view->navigation_starting(away)) << std::wstring_view(away).size();
    }
    const FakeWebView::NewWindow opened = view->new_window_requested(L"https://example.com/");
    // Handled without a window set means that the runtime opens no window of its own for the
    // request.
    EXPECT_TRUE(opened.handled);
    EXPECT_FALSE(opened.new_window_set);
    EXPECT_EQ(view->permission_requested(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, origin + L"settings.html"),
              COREWEBVIEW2_PERMISSION_STATE_DENY);
}

TEST_F(WebView2HostTest, KeyedMessagesOfThePageReachTheDispatcherAndTheirRepliesComeBack) {
    std::vector<std::string> dispatched;
    dispatch_ = [&](CommandInvocation& invocation) {
        dispatched.push_back(invocation.command);
        // The text is placed in the reply as JSON, not as a quoted string: it appears as an object
        // under "ok" in the message expected below.
        invocation.responder.respond(std::string("{\"mode\":\"manual\"}"));
        return Dispatch::Handled;
    };
    const auto view = shown(window(settings_window_config));
    ASSERT_NE(view, nullptr);
    const std::wstring keyed = L"{\"key\":\"0123456789abcdef0123456789abcdef\",\"id\":3,\"command\":\"get_state\"}";

    view->post_web_message(origin + L"settings.html", keyed);
    EXPECT_TRUE(view->posted_json.empty()) << "the reply goes on the main thread";
    run_posted();
    EXPECT_EQ(dispatched, std::vector<std::string>{"get_state"});
    EXPECT_EQ(view->posted_json, std::vector<std::wstring>{L"{\"id\":3,\"ok\":{\"mode\":\"manual\"}}"});

    // Another key is refused in words; another origin is not heard at all.
    view->post_web_message(origin + L"settings.html",
                           L"{\"key\":\"ffffffffffffffffffffffffffffffff\",\"id\":4,\"command\":\"get_state\"}");
    // These two carry the right key, so only their origin can keep them out.
    view->post_web_message(L"https://example.com/", keyed);
    view->post_web_message(L"http://app.tawnlit.invalid/settings.html", keyed);
    run_posted();
    EXPECT_EQ(dispatched.size(), 1U);
    // Four messages gave two replies: the result for id 3 and the refusal for id 4. Only the first
    // reached the dispatcher.
    ASSERT_EQ(view->posted_json.size(), 2U);
    EXPECT_EQ(view->posted_json[1],
              L"{\"id\":4,\"error\":\"The command channel refused a message without its key.\"}");
}

TEST_F(WebView2HostTest, AReplyForAViewThatWasLetGoIsDropped) {
    // Keeps the responder beyond the dispatch, so that the command can be answered after its view
    // has gone.
    std::optional<Responder> kept;
    dispatch_ = [&](CommandInvocation& invocation) {
        kept.emplace(std::move(invocation.responder));
        return Dispatch::Handled;
    };
    auto panel = window(panel_window_config);
    const auto view = shown(panel);
    ASSERT_NE(view, nullptr);
    view->post_web_message(origin + L"panel.html",
                           L"{\"key\":\"0123456789abcdef0123456789abcdef\",\"id\":1,\"command\":\"check_update\"}");
    ASSERT_TRUE(panel->hide().has_value());
    // Waits four times the 50 ms release delay, so that the timer started by the hide has fired
    // and the view is closed.
    pump_for(200ms);
    EXPECT_TRUE(view->closed);
    // No posted work has run since the message arrived, so the handler must have been called
    // without passing through posted_; otherwise kept would still be empty here. The test's own
    // share of the view keeps posted_json readable after the close.
    kept->respond(std::string("null"));
    run_posted();
    EXPECT_TRUE(view->posted_json.empty());
}

TEST_F(WebView2HostTest, ScriptsWaitForThePageAndRunOnceItHasLoaded) {
    auto settings = window(settings_window_config);
    // There is no view yet at this point; the call still succeeds and the script is kept for
    // later.
    ASSERT_TRUE(settings->evaluate_script("window.tawnlitOpen(\"setup\")").has_value());
    const auto view = shown(settings);
    ASSERT_NE(view, nullptr);
    // The navigation has started but not completed, so the page cannot be relied on to have
    // defined tawnlitOpen yet.
    EXPECT_TRUE(view->executed_scripts.empty());
    view->complete_navigation(true);
    EXPECT_EQ(view->executed_scripts, std::vector<std::wstring>{L"window.tawnlitOpen(\"setup\")"});
    // Once the page has loaded, a script goes straight to the view, with no further step of the
    // runtime.
    ASSERT_TRUE(settings->evaluate_script("window.tawnlitOpen(\"displays\")").has_value());
    EXPECT_EQ(view->executed_scripts.back(), L"window.tawnlitOpen(\"displays\")");
}

TEST_F(WebView2HostTest, TheWindowsHaveTheirConfiguredSizesAndThePanelFollowsItsPage) {
    auto settings = window(settings_window_config);
    auto panel = window(panel_window_config);
    const auto settings_view = shown(settings);
    const auto panel_view = shown(panel);
    ASSERT_NE(settings_view, nullptr);
    ASSERT_NE(panel_view, nullptr);
    // This test runs at 96 DPI, where a logical pixel is a physical one; the
    // geometry's own test covers other scales.
    const auto client = [](const FakeWebView& view) {
        return std::pair(view.bounds.right - view.bounds.left, view.bounds.bottom - view.bounds.top);
    };
    EXPECT_EQ(client(*settings_view), std::pair(920L, 700L));
    EXPECT_EQ(client(*panel_view), std::pair(360L, 620L));
    EXPECT_EQ(panel->outer_size(), (PhysicalSize{360, 620})) << "the panel has no frame";
    const auto settings_outer = settings->outer_size();
    ASSERT_TRUE(settings_outer.has_value());
    EXPECT_GT(settings_outer->width, 920U) << "the settings window has a frame";

    ASSERT_TRUE(panel->set_size(LogicalSize{360, 430.5}).has_value());
    // A fractional size is rounded to whole pixels: 430.5 at a scale of 1 becomes 431.
    EXPECT_EQ(client(*panel_view), std::pair(360L, 431L));
    // A size that is not a number is refused with an error, since it has no pixel equivalent.
    EXPECT_FALSE(panel->set_size(LogicalSize{360, std::nan("")}).has_value());

    ASSERT_TRUE(panel->set_position(PhysicalPosition{40, 50}).has_value());
    RECT placed{};
    GetWindowRect(handle_of("panel"), &placed);
    EXPECT_EQ(std::pair(placed.left, placed.top), std::pair(40L, 50L));

    const LONG_PTR panel_ex = GetWindowLongPtrW(handle_of("panel"), GWL_EXSTYLE);
    EXPECT_NE(panel_ex & WS_EX_TOPMOST, 0) << "the panel stays on top";
    EXPECT_NE(panel_ex & WS_EX_TOOLWINDOW, 0) << "and has no taskbar button";
    MINMAXINFO limits{};
    SendMessageW(handle_of("settings"), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // Windows takes the minimum as an outer size, so the frame must be added to the smallest
    // client width, here 800. With a frame of f pixels the outer width is 920 + f and the limit
    // 800 + f, which is always 120 less.
    EXPECT_EQ(limits.ptMinTrackSize.x, static_cast<LONG>(settings_outer->width) - 120);
}

TEST_F(WebView2HostTest, AShownPanelThatFollowsAPlacementMovesWithItsNewSize) {
    auto panel = window(panel_window_config);
    ASSERT_NE(shown(panel), nullptr);
    // Above an icon at y = 760: the bottom edge stays 8 pixels above it.
    panel->follow_placement([](PhysicalSize outer) {
        // The cast keeps the sum signed; with the unsigned height, a panel taller than 752 pixels
        // would wrap round instead of giving a negative y.
        return PhysicalPosition{100, 760 - 8 - static_cast<std::int32_t>(outer.height)};
    });
    const auto placed = [] {
        RECT rect{};
        GetWindowRect(handle_of("panel"), &rect);
        return rect;
    };
    // One height is above the configured 620 and one below, so the panel both grows and shrinks.
    // The top moves to 752 - 711 = 41 and then to 752 - 586 = 166, while the bottom stays at 752.
    for (const double height : {711.0, 586.0}) {
        SCOPED_TRACE(height);
        ASSERT_TRUE(panel->set_size(LogicalSize{360, height}).has_value());
        const RECT rect = placed();
        EXPECT_EQ(rect.left, 100);
        EXPECT_EQ(rect.bottom, 752);
        EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(height));
    }
    // Hidden, it forgets the placement: the next show places it afresh.
    ASSERT_TRUE(panel->hide().has_value());
    ASSERT_TRUE(panel->set_position(PhysicalPosition{10, 20}).has_value());
    ASSERT_TRUE(panel->set_size(LogicalSize{360, 400}).has_value());
    // Had the placement still been in force, the resize to 400 would have moved the panel to 100,
    // 352.
    EXPECT_EQ(std::pair(placed().left, placed().top), std::pair(10L, 20L));
}

TEST_F(WebView2HostTest, CloseRequestsAndFocusChangesGoToTheHandler) {
    auto settings = window(settings_window_config);
    std::vector<WindowEventKind> events;
    bool prevent = true;
    settings->set_event_handler([&](WindowEvent& event) {
        // The kind is recorded before the hide below, because that hide brings an Unfocused event
        // before the WM_CLOSE call returns. The expected order depends on this.
        events.push_back(event.kind());
        if (event.kind() == WindowEventKind::CloseRequested && prevent) {
            event.prevent_close();
            (void)settings->hide();
        }
    });
    ASSERT_NE(shown(settings), nullptr);
    // Showing the window can itself cause focus events, which are not part of the sequence checked
    // here.
    events.clear();
    HWND handle = handle_of("settings");
    // SendMessageW runs the window procedure before it returns, so the events can be checked
    // without pumping messages.
    SendMessageW(handle, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(handle, WM_CLOSE, 0, 0);
    // The hide that answers the close takes the focus away too.
    EXPECT_EQ(events, (std::vector{WindowEventKind::Unfocused, WindowEventKind::Focused,
                                   WindowEventKind::CloseRequested, WindowEventKind::Unfocused}));
    EXPECT_EQ(settings->is_visible(), false) << "the close was turned into a hide";
    EXPECT_NE(IsWindow(handle), FALSE);

    prevent = false;
    // Without the veto the close destroys the window at once. The shared pointer held here stays
    // valid, but its calls now fail.
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(IsWindow(handle), FALSE);
    EXPECT_FALSE(settings->show().has_value()) << "a closed window is gone";
}

TEST_F(WebView2HostTest, AHiddenWindowLetsItsViewGoAndTheLastViewTheEnvironment) {
    auto settings = window(settings_window_config);
    auto panel = window(panel_window_config);
    const auto first = shown(settings);
    const auto second = shown(panel);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(runtime_.environments_created(), 1) << "both views share one environment";

    ASSERT_TRUE(settings->hide().has_value());
    EXPECT_FALSE(first->visible);
    ASSERT_TRUE(panel->hide().has_value());
    // Showing the panel again inside the 50 ms must call off its pending release; no messages are
    // pumped in between, so the timer cannot fire first.
    ASSERT_TRUE(panel->show().has_value()) << "shown again within the delay";
    pump_for(200ms);
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(first->released());
    EXPECT_FALSE(second->closed) << "the panel was shown again in time";
    // The environment stays while at least one view uses it, here the panel's.
    EXPECT_FALSE(runtime_.environment_released());

    ASSERT_TRUE(panel->hide().has_value());
    pump_for(200ms);
    EXPECT_TRUE(second->closed);
    EXPECT_TRUE(runtime_.environment_released()) << "no view, no browser process";

    const auto again = shown(settings);
    ASSERT_NE(again, nullptr);
    // The comparison is meaningful because first is still held: a new view cannot have been given
    // the old one's address.
    EXPECT_NE(again, first);
    EXPECT_EQ(runtime_.environments_created(), 2);
    runtime_.run_pending();
    // The new view starts from nothing, so it is sent to the page again, exactly once.
    EXPECT_EQ(again->navigations, std::vector<std::wstring>{origin + L"settings.html"});
}

TEST_F(WebView2HostTest, WithoutARuntimeAShowFailsAndSaysWhyOnce) {
    // Replaces the host made by SetUp with one whose runtime cannot be loaded.
    make_host([] { return std::unexpected(std::string("it is not installed")); });
    auto settings = window(settings_window_config);
    const auto shown_result = settings->show();
    ASSERT_FALSE(shown_result.has_value());
    EXPECT_EQ(shown_result.error().message, "it is not installed");
    EXPECT_FALSE(settings->set_focus().has_value());
    // The report travels through the channel's post, so it does not interrupt the code that asked
    // for the show.
    EXPECT_TRUE(unavailable_.empty()) << "told after the handler that showed";
    run_posted();
    // Both the show and the focus request failed, yet the list holds a single entry.
    EXPECT_EQ(unavailable_, std::vector<std::string>{"it is not installed"});
    EXPECT_EQ(settings->is_visible(), false);
}

TEST_F(WebView2HostTest, AnEnvironmentOrViewThatCannotBeMadeIsReported) {
    runtime_.fail_environment_with(E_ACCESSDENIED);
    auto settings = window(settings_window_config);
    // This failure is known while show is still running, so show itself returns it; no pending
    // completion has to be run first.
    EXPECT_FALSE(settings->show().has_value());
    run_posted();
    ASSERT_EQ(unavailable_.size(), 1U);
    // Only the fixed beginning is compared; the rest of the reason is left open and printed if the
    // check fails.
    EXPECT_TRUE(unavailable_[0].starts_with("the WebView2 environment could not be made: ")) << unavailable_[0];

}

TEST_F(WebView2HostTest, AViewThatCannotBeMadeIsReportedAndItsWindowHidden) {
    runtime_.fail_controllers_with(E_OUTOFMEMORY);
    auto panel = window(panel_window_config);
    // The view is made after show has returned, so show succeeds here and the failure arrives only
    // with run_pending.
    ASSERT_TRUE(panel->show().has_value());
    runtime_.run_pending();
    run_posted();
    ASSERT_EQ(unavailable_.size(), 1U);
    EXPECT_TRUE(unavailable_[0].starts_with("the WebView2 view could not be made: ")) << unavailable_[0];
    // With no view to fill it, the window must not stay on screen, although show had reported
    // success.
    EXPECT_EQ(panel->is_visible(), false);
}

}  // namespace
}  // namespace tawnlit::shell
