/*
 * Answers WebKit's requests for the program's own scheme from an asset callback, and stops views
 * from leaving that origin. Registration hands the callback's address to serve_request, which
 * turns a found asset into a 200 response and everything else into a 404. decide_policy applies
 * the same origin prefix to navigations, and page_url builds addresses that pass it.
 */
#include "asset_scheme.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>


namespace tawnlit::shell {
namespace {

constexpr const char* asset_scheme = "tawnlit";
constexpr std::string_view asset_origin = "tawnlit://app/";


void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* serve = static_cast<const PageAssetServer*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only the program's own origin is served.
    std::optional<PageAsset> asset;
    if (uri != nullptr && std::string_view(uri).starts_with(asset_origin) && path != nullptr) {
        asset = (*serve)(path);
    }
    // g_bytes_new copies the body, because WebKit may read the stream after this function has
    // returned and the local asset is gone.
    GBytes* body = asset ? g_bytes_new(asset->body.data(), asset->body.size())
                         : g_bytes_new_static("", 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset) {
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
        // The headers replace the response's own, the media type included.
        soup_message_headers_append(headers, "Content-Type", asset->media_type.c_str());
        if (asset->content_security_policy) {
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        asset->content_security_policy->c_str());
        }
    } else {
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        soup_message_headers_append(headers, "Content-Type", "text/plain");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only this function's own references; the request keeps the response, and the stream
    // keeps the bytes, for as long as they are needed.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// Only the program's own pages are shown in its windows.
gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer /*data*/) {
    // Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to
    // WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A missing address is refused like a foreign one.
    if (uri == nullptr || !std::string_view(uri).starts_with(asset_origin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const PageAssetServer& serve) {
    // Only the address of serve is stored, with no destroy callback. The const_cast is there
    // because user data is a plain gpointer; serve_request reads it back as const.
    webkit_web_context_register_uri_scheme(web_context, asset_scheme, &serve_request,
                                           const_cast<PageAssetServer*>(&serve), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context), asset_scheme);
}

void keep_to_own_pages(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", reinterpret_cast<GCallback>(&decide_policy), nullptr);
}

std::string page_url(std::string_view page) { return std::string(asset_origin) + std::string(page); }

}  // namespace tawnlit::shell
