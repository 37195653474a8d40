/*
 * Turns the fixed configuration into what the shell uses at run time: the policy header text, the
 * answer to a page's command request and the start-up context. The policy begins as an ordered
 * list of directives, which is joined into one string and whose first entry also supplies the base
 * script sources. Apart from the icon, which is loaded on each build of the context, the values
 * come from constants or from the caller.
 */
#include "tawnlit/config/app_config.h"

#include <algorithm>

namespace tawnlit {

std::vector<CspDirective> configured_policy(std::string_view command_origin) {
    return {
        {"default-src", {"'self'"}},
        {"style-src", {"'self'"}},
        {"font-src", {"'self'"}},
        {"img-src", {"'self'", "data:"}},
        {"connect-src", {"ipc:", command_origin}},
    };
}

namespace {

// The separator goes in front, and only when the policy already has text, so the result neither
// starts nor ends with "; ".
void append_directive(std::string& policy, std::string_view name,
                      std::span<const std::string_view> sources) {
    if (!policy.empty()) {
        policy += "; ";
    }
    policy += name;
    for (std::string_view source : sources) {
        policy += ' ';
        policy += source;
    }
}

}  // namespace

std::string content_security_policy(std::span<const std::string> script_hashes,
                                    std::span<const std::string> page_hashes,
                                    std::string_view command_origin) {
    std::string policy;
    std::vector<CspDirective> directives = configured_policy(command_origin);
    for (const CspDirective& directive : directives) {
        append_directive(policy, directive.name, directive.sources);
    }
    // A script-src of hashes alone would shut out the pages' own script
    // files, which default-src allowed; the hashes are added to those
    // sources, not put in their place.
    std::vector<std::string_view> script_sources = directives.front().sources;
    // These are views of the caller's strings, not copies. That is enough because the text is
    // copied into the policy before the call returns.
    script_sources.insert(script_sources.end(), script_hashes.begin(), script_hashes.end());
    script_sources.insert(script_sources.end(), page_hashes.begin(), page_hashes.end());
    append_directive(policy, "script-src", script_sources);
    return policy;
}

bool page_may_invoke(std::string_view window_label, std::string_view command) {
    const auto& windows = page_permissions.windows;
    const auto& commands = page_permissions.program_commands;
    // Both names must match exactly, case included: "Act" is refused for "settings", and "act" is
    // refused for a window that is not listed.
    return std::ranges::find(windows, window_label) != windows.end() &&
           std::ranges::find(commands, command) != commands.end();
}

AppContext build_app_context(const EmbeddedAssets& assets) {
    return AppContext{
        .package = package_info,
        .settings = settings_window_config,
        .panel = panel_window_config,
        .permissions = page_permissions,
        .updater = updater_config,
        .icons = icon_config,
        .default_window_icon = load_default_window_icon(),
        .assets = &assets,
    };
}

AppContext context_thread_body(const EmbeddedAssets& assets) {
    return build_app_context(assets);
}

}  // namespace tawnlit
