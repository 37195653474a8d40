// The application as the program's handlers receive it: the shell, and the
// shared states that setup places in it.
#pragma once

#include <memory>

#include "tawnlit/shell_api/shell.h"

namespace tawnlit {

class Engine;
struct UpdateState;
template <typename T>
class Shared;

// The shared states by name. Null until setup has placed them.
struct AppStates {
    std::shared_ptr<Shared<Engine>> engine;
    std::shared_ptr<Shared<UpdateState>> updates;
};

// A handle of the application: cheap to copy, shares ownership of the shell
// and the states, so that a task may keep it past the call that made it.
struct Application {
    std::shared_ptr<Shell> shell;  // never null
    AppStates states;
};

}  // namespace tawnlit
