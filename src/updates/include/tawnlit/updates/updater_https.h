// The updater over HTTPS: the release manifest and the installers come from
// the update feed through WinHTTP on Windows and libcurl elsewhere, and
// installers are checked against the signing key of the settings with
// libsodium.
#pragma once

#include <mutex>

#include "tawnlit/updates/updater.h"

namespace tawnlit {

class HttpsUpdaterFactory final : public UpdaterFactory {
public:
    // The HTTP library is loaded and initialised by the first make_updater,
    // not here: the program makes its factory at start, and no check runs
    // before its first colours. It stays initialised for the factory's
    // lifetime.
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
    // Whether the HTTP library started; the first call starts it, once for
    // all threads.
    [[nodiscard]] bool library_started() const;

    UpdaterSettings settings_;
    mutable std::once_flag library_start_;
    mutable bool library_started_ = false;
};

}  // namespace tawnlit
