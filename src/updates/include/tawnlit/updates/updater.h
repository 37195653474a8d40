// The updater seen from the program: it asks the update feed which release is
// offered and downloads that release's installer with its signature checked.
// Behind an interface, so that the update check, the commands and their tests
// can run against a fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tawnlit {

// One release offered by the feed: what it takes to download and verify its
// installer for this platform, and the texts shown about it.
struct UpdateRecord {
    std::string version;    // as the manifest writes it, e.g. "1.2.0"
    std::string notes;      // release notes; empty when the manifest has none
    std::string pub_date;   // publication date as written; empty when absent
    std::string url;        // the installer's HTTPS address
    std::string signature;  // Base64 of the installer's signature file

    friend bool operator==(const UpdateRecord&, const UpdateRecord&) = default;
};

// A transfer that stays below this speed for the whole low-speed window is cut
// off as an error, so that a stalled download fails in a minute rather than at
// the end of its total time-out. Both HTTPS clients (libcurl here, WinHTTP on
// Windows) apply the same rule.
inline constexpr std::size_t low_speed_bytes_per_second = 1024;
inline constexpr std::chrono::seconds low_speed_window{60};

// Everything an updater is built from. The build's values come from
// default_updater_settings(); tests point it at their own server and CA.
struct UpdaterSettings {
    std::string endpoint;         // HTTPS address of the release manifest
    std::string public_key;       // Base64 of the signing tool's public-key file
    std::string platform;         // the manifest's key for this build's installer
    std::string running_version;  // offered are only releases above this one
    std::string install_mode;     // how the Windows installer runs ("passive")
    // A file of trusted certificates used in place of the system's store.
    // Empty for the product's feed; set for feeds of tests on this machine.
    std::string ca_bundle;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    std::chrono::milliseconds manifest_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds installer_timeout{std::chrono::minutes(30)};
    std::size_t manifest_limit = std::size_t{1} << 20;     // 1 MiB
    std::size_t installer_limit = std::size_t{512} << 20;  // 512 MiB
    // Slower than low_speed_bytes_per_second for this long is an error; whole
    // seconds, at least one. Tests shorten it.
    std::chrono::seconds low_speed_time = low_speed_window;
};

// The settings fixed by this build: the feed of the feed library that the
// program links (tawnlit_add_update_feed), the platform, the version and the
// install mode of the build settings. Pure.
[[nodiscard]] UpdaterSettings default_updater_settings();

// The result of asking the feed: the release on offer, or none when the feed's
// release is not newer than the running version.
using UpdateCheckResult = std::optional<UpdateRecord>;

class Updater {
public:
    virtual ~Updater() = default;

    // Fetches the release manifest and decides whether its release is offered.
    // The error is the reason as a lower-case clause ("HTTP status 404", "the
    // update manifest offers no installer for linux-x86_64"). Blocks for the
    // network; call it on a worker thread with no lock held.
    [[nodiscard]] virtual std::expected<UpdateCheckResult, std::string> check() = 0;

    // Fetches the installer of `update` and returns its bytes only once they
    // verify against the configured public key; a signature that does not
    // verify is an error like any other. Blocks for the network, as check().
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::string> download(
        const UpdateRecord& update) = 0;
};

// Builds an updater afresh for every check, so that each check starts from the
// settings and a failure to build counts as a failed check.
class UpdaterFactory {
public:
    virtual ~UpdaterFactory() = default;
    // The error is the reason as a lower-case clause. Any thread.
    [[nodiscard]] virtual std::expected<std::unique_ptr<Updater>, std::string> make_updater()
        const = 0;
};

}  // namespace tawnlit
