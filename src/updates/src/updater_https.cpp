/*
 * Implements the updater over https_get: it fetches the release manifest, picks an update from it,
 * and downloads that update's installer. A factory starts the HTTP library on first demand, checks
 * the feed address and the signing key, and hands out updaters holding their own copies of both.
 * check() yields an UpdateRecord whose address and signature download() then uses, so installer
 * bytes reach the caller only after their signature has matched.
 */
#include "tawnlit/updates/updater_https.h"

#include <utility>

#include "tawnlit/updates/update_manifest.h"
#include "tawnlit/updates/update_signature.h"
#include "update_http.h"

namespace tawnlit {
namespace {

class HttpsUpdater final : public Updater {
public:
    HttpsUpdater(const UpdaterSettings& settings, SigningPublicKey key)
        : settings_(settings), key_(key), user_agent_("Tawnlit/" + settings.running_version) {}

    std::expected<UpdateCheckResult, std::string> check() override {
        const auto reply = https_get(
            request(settings_.endpoint, settings_.manifest_timeout, settings_.manifest_limit));
        if (!reply) {
            return std::unexpected(reply.error());
        }
        const std::string_view text(reinterpret_cast<const char*>(reply->data()), reply->size());
        return read_offered_update(text, settings_.platform, settings_.running_version);
    }

    std::expected<std::vector<std::uint8_t>, std::string> download(
        const UpdateRecord& update) override {
        auto installer =
            https_get(request(update.url, settings_.installer_timeout, settings_.installer_limit));
        if (!installer) {
            return installer;
        }
        // The whole body is in memory before this check, and a mismatch returns only the reason,
        // so unverified bytes never leave this function.
        if (auto verified = verify_signature(*installer, update.signature, key_); !verified) {
            return std::unexpected(std::move(verified.error()));
        }
        return installer;
    }

private:
    // The result holds views of `url`, the settings and user_agent_, not copies. Both callers pass
    // it straight to https_get, which blocks, so the viewed strings outlive the request.
    HttpsRequest request(std::string_view url, std::chrono::milliseconds total_timeout,
                         std::size_t max_bytes) const {
        return HttpsRequest{
            .url = url,
            .connect_timeout = settings_.connect_timeout,
            .total_timeout = total_timeout,
            .max_bytes = max_bytes,
            .low_speed_limit = low_speed_bytes_per_second,
            .low_speed_time = settings_.low_speed_time,
            .ca_bundle = settings_.ca_bundle,
            .user_agent = user_agent_,
        };
    }

    UpdaterSettings settings_;
    SigningPublicKey key_;
    std::string user_agent_;
};

}  // namespace

HttpsUpdaterFactory::HttpsUpdaterFactory(UpdaterSettings settings)
    : settings_(std::move(settings)) {}

// Stops the library only if this factory started it, keeping starts and stops paired. Updaters
// don't hold the library themselves, so the factory must outlive their use.
HttpsUpdaterFactory::~HttpsUpdaterFactory() {
    if (library_started_) {
        stop_https_client();
    }
}

bool HttpsUpdaterFactory::library_started() const {
    // Concurrent first callers wait for one start. A failed start is remembered too and not tried
    // again by this factory.
    std::call_once(library_start_, [this] { library_started_ = start_https_client(); });
    return library_started_;
}

std::expected<std::unique_ptr<Updater>, std::string> HttpsUpdaterFactory::make_updater() const {
    if (!library_started()) {
        return std::unexpected(std::string("the HTTP library could not start"));
    }
    // Covers the feed address only; https_get applies the same rule to redirects and to the
    // installer address that the manifest names.
    if (!is_https_url(settings_.endpoint)) {
        return std::unexpected("the update feed \"" + settings_.endpoint +
                               "\" is not an HTTPS address");
    }
    auto key = read_signing_public_key(settings_.public_key);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    return std::make_unique<HttpsUpdater>(settings_, *key);
}

}  // namespace tawnlit
