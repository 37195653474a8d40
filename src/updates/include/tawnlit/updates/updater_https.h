// The updater over HTTPS: the release manifest and the installers come from
// the update feed through WinHTTP on Windows and libcurl elsewhere, and
// installers are checked against the signing key of the settings with
// libsodium.
#pragma once

#include "tawnlit/updates/updater.h"

namespace tawnlit {

class HttpsUpdaterFactory final : public UpdaterFactory {
public:
    // Initialises the HTTP library for the factory's lifetime; construct it
    // before starting threads that use it.
    explicit HttpsUpdaterFactory(UpdaterSettings settings);
    ~HttpsUpdaterFactory() override;
    HttpsUpdaterFactory(const HttpsUpdaterFactory&) = delete;
    HttpsUpdaterFactory& operator=(const HttpsUpdaterFactory&) = delete;

    // An updater for the settings; fails when the HTTP library did not start,
    // the endpoint is not an https:// address or the public key cannot be
    // read. The updater may be used on any one thread at a time and must not
    // outlive the factory.
    [[nodiscard]] std::expected<std::unique_ptr<Updater>, std::string> make_updater()
        const override;

private:
    UpdaterSettings settings_;
    bool library_started_;
};

}  // namespace tawnlit
