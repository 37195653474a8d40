// The pages' origin: the embedded assets served under tawnlit://app/, each
// page with its content security policy as a response header.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "page_host.h"

namespace tawnlit::shell {

// Serves the assets of `serve` under the scheme "tawnlit" in `web_context`,
// as a secure origin; anything but tawnlit://app/ paths that name an asset is
// answered 404. `serve` must outlive the web context. Main thread.
void register_asset_scheme(WebKitWebContext* web_context, const PageAssetServer& serve);

// Keeps `view` on the program's own pages: navigation elsewhere and new
// windows are refused. Main thread.
void keep_to_own_pages(WebKitWebView* view);

// The address of a page given by its relative URL ("settings.html").
[[nodiscard]] std::string page_url(std::string_view page);

}  // namespace tawnlit::shell
