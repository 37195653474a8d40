// The pages in WebView2 views. Each configured window is a Win32 window of
// its own; its view is made at the window's first show and let go once the
// window has stayed hidden for a while, and the environment (with it the
// browser processes) goes with the last view. The pages are served from the
// embedded assets on an origin of the program's own, and a view keeps to it.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tawnlit/config/app_config.h"
#include "web_view_host.h"

namespace tawnlit::shell {

// The pages' origin. A virtual host that the view's resource requests are
// answered for: it is https, so a secure context, with nothing to register
// in the environment, and the reserved top-level domain can never resolve, so
// a request that were not answered could reach no server.
inline constexpr std::wstring_view page_origin = L"https://app.tawnlit.invalid/";

// The official page where users get the WebView2 Runtime.
inline constexpr std::string_view webview2_runtime_download_url =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The loader's CreateCoreWebView2EnvironmentWithOptions.
using CreateWebView2Environment = std::function<HRESULT(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

// Loads WebView2Loader.dll from `folder` (never from the search path) and
// checks that a WebView2 Runtime is installed; the error says what is
// missing. The loader stays loaded for the life of the process. Main thread.
[[nodiscard]] std::expected<CreateWebView2Environment, std::string> load_webview2_runtime(
    const std::filesystem::path& folder);

struct WebView2HostOptions {
    const AppContext* context = nullptr;  // never null; outlives the host
    HINSTANCE instance = nullptr;
    // Gives the environment's entry at the first show of a window, or why
    // there is none; asked once.
    std::function<std::expected<CreateWebView2Environment, std::string>()> load_runtime;
    // The views' user data (their profile), made by the runtime.
    std::filesystem::path user_data_folder;
    // A window could not show its page because WebView2 is not there or its
    // environment or view could not be made; `reason` says why. Main thread.
    std::function<void(const std::string& reason)> unavailable;
    // How long a hidden window keeps its view.
    std::chrono::milliseconds release_delay = std::chrono::seconds(30);
};

// The user data folder of the views: the user's local application-data
// folder joined with the program's identifier; empty when Windows names no
// such folder (the runtime then picks one beside the executable).
[[nodiscard]] std::filesystem::path webview2_user_data_folder(std::string_view identifier);

class WebView2Host final : public WebViewHost {
public:
    explicit WebView2Host(WebView2HostOptions options);
    ~WebView2Host() override;

    [[nodiscard]] ShellResult<std::shared_ptr<HostedWindow>> create_window(
        const WindowConfig& config, const PageChannel& channel) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tawnlit::shell
