/*
 * Fills the span from getrandom, asking again for the remaining bytes until none is left; an empty
 * span makes no call.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "program_random.h"

namespace tawnlit {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal came before any byte did, so the same request is repeated.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string(std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace tawnlit
