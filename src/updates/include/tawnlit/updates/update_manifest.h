// The update feed's release manifest: a JSON object with the release's
// "version", "notes" and "pub_date" and, under "platforms", one object per
// platform with the installer's "url" and "signature". Other members are
// ignored.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tawnlit/updates/updater.h"

namespace tawnlit {

// The release of `manifest_text` with the installer listed for `platform`.
// "version", "platforms", and the entry's "url" and "signature" must be there;
// "notes" and "pub_date" may be absent or null. The error is a lower-case
// clause that says what is wrong ("the update manifest offers no installer
// for linux-x86_64"). Pure.
[[nodiscard]] std::expected<UpdateRecord, std::string> read_update_manifest(
    std::string_view manifest_text, std::string_view platform);

// The release when its version ranks above `running_version` in semantic-
// version precedence, none when it is equal or lower. A version that is not a
// semantic version is an error. Pure.
[[nodiscard]] std::expected<UpdateCheckResult, std::string> offered_update(
    UpdateRecord release, std::string_view running_version);

// The feed's answer for this build: the release of `manifest_text` with the
// installer listed for `platform` when its version ranks above
// `running_version`, none when it is equal or lower. Only a release on offer
// needs an installer for `platform`, so a feed whose current release is not
// newer gives none whatever platforms it lists. The manifest itself must still
// be well formed ("version" and "platforms" there, texts where texts belong);
// the errors are those of read_update_manifest and offered_update. Pure.
[[nodiscard]] std::expected<UpdateCheckResult, std::string> read_offered_update(
    std::string_view manifest_text, std::string_view platform, std::string_view running_version);

}  // namespace tawnlit
