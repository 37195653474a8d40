// The pages' web views as WebKit makes them, in the pages process.
#pragma once

#include <memory>

#include "page_host.h"

namespace tawnlit::shell {

// A host of WebKit views whose origin is served by `serve`. Main thread.
[[nodiscard]] std::unique_ptr<PageHost> make_webkit_page_host(PageAssetServer serve);

}  // namespace tawnlit::shell
