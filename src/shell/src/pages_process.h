// The program's end of the pages process: a page host whose views are shown
// by a child process of the program, embedded in the program's windows.
//
// The web engine keeps memory and threads of its own for as long as its
// process lives. In a process of their own, the views take all of it with
// them when the last one goes, and a program left in the tray returns to
// what it was before any window was shown. The child starts with the first
// view and ends when the host's context is released. Private to the shell.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "page_host.h"

namespace tawnlit::shell {

// The pages process's file, beside the program's executable.
inline constexpr const char* pages_program_name = "tawnlit-pages";

// The descriptor on which the pages process finds its end of the link.
inline constexpr int pages_link_fd = 3;

// A host whose views live in the pages process. `lost` is called, from the
// main loop, when that process ends or breaks the link before its context
// was released; every view it had is then empty and should be let go. Main
// thread.
[[nodiscard]] std::unique_ptr<PageHost> make_pages_process_host(
    std::function<void(std::string reason)> lost);

// Ends the running pages process at once, if there is one. Only for a program
// that is about to end without its main loop (a lost display).
void kill_pages_process_now();

}  // namespace tawnlit::shell
