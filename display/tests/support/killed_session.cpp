#include "support/killed_session.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <vector>

extern char** environ;

namespace tawnlit::testing_support {

std::expected<void, std::string> apply_in_a_killed_process(
    const std::string& helper, const std::string& display, const std::filesystem::path& folder,
    const std::array<std::string, 3>& gains) {
    int out[2];
    if (pipe(out) != 0) return std::unexpected(std::string("no pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> environment{"DISPLAY=" + display};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("DISPLAY=")) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = helper;
    std::string folder_text = folder.string();
    std::array<std::string, 3> arguments = gains;
    char* argv[] = {program.data(),      folder_text.data(),  arguments[0].data(),
                    arguments[1].data(), arguments[2].data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::unexpected("could not start " + program);
    }

    std::string said;
    char buffer[256];
    pollfd fd{out[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
        const ssize_t got = read(out[0], buffer, sizeof(buffer));
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (said != "applied\n") return std::unexpected("the helper said: " + said);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
        return std::unexpected(std::string("the helper ended before it was killed"));
    }
    return {};
}

}  // namespace tawnlit::testing_support
