// The user's Run key in the registry.
#pragma once

#include <memory>

#include "run_key_launch_at_login.h"

namespace tawnlit::shell {

// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, opened for
// each call (created when a value is written).
[[nodiscard]] std::shared_ptr<RegistryValues> user_run_key();

}  // namespace tawnlit::shell
