#include "tawnlit/updates/updater.h"
#include "tawnlit/config/build_settings.h"

namespace tawnlit {

UpdaterSettings default_updater_settings() {
    UpdaterSettings settings;
    settings.endpoint = std::string(config::update_endpoint);
    settings.public_key = std::string(config::updater_public_key);
    settings.platform = std::string(config::update_platform);
    settings.running_version = std::string(config::program_version);
    settings.install_mode = std::string(config::install_mode);
    return settings;
}

}  // namespace tawnlit
