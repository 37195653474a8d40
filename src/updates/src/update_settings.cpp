/*
 * Copies the update feed's and the build configuration's values into the owned strings of an
 * UpdaterSettings; the remaining fields, such as the timeouts and size limits, keep that type's
 * defaults.
 */
#include "tawnlit/updates/updater.h"
#include "tawnlit/config/build_settings.h"
#include "update_feed.h"

namespace tawnlit {

UpdaterSettings default_updater_settings() {
    UpdaterSettings settings;
    settings.endpoint = std::string(update_feed::endpoint);
    settings.public_key = std::string(update_feed::public_key);
    settings.ca_bundle = std::string(update_feed::ca_bundle);
    settings.platform = std::string(config::update_platform);
    settings.running_version = std::string(config::program_version);
    settings.install_mode = std::string(config::install_mode);
    return settings;
}

}  // namespace tawnlit
