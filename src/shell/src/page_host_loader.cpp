// Finding and loading the web-pages module beside the executable.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "page_host.h"

namespace tawnlit::shell {

// Takes the folder from the target of /proc/self/exe, so the working directory and the way the
// program was started do not matter. Each step that fails returns at once with its own text, which
// ensure_view keeps and shows as the reason.
std::expected<std::unique_ptr<PageHost>, std::string> load_page_host(PageAssetServer serve) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("the program's own folder is unknown (" + error.message() + ")");
    }
    const std::filesystem::path module = executable.parent_path() / page_host_module;
    // Never closed: the engine it brings keeps threads of its own.
    void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message once read, so it is called a single time and its result kept.
        const char* reason = ::dlerror();
        return std::unexpected("the web pages module could not be loaded (" +
                               std::string(reason != nullptr ? reason : module.string()) + ")");
    }
    void* entry = ::dlsym(handle, page_host_entry);
    if (entry == nullptr) {
        return std::unexpected("the web pages module " + module.string() + " has no entry " +
                               page_host_entry);
    }
    // The entry hands back a raw pointer that the caller owns; the unique_ptr below takes it over.
    PageHost* host = reinterpret_cast<PageHostEntry>(entry)(std::move(serve));
    if (host == nullptr) {
        return std::unexpected(std::string("the web pages module made no host"));
    }
    return std::unique_ptr<PageHost>(host);
}

}  // namespace tawnlit::shell
