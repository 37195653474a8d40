/*
 * Fills the span with one BCryptGenRandom call; the null handle goes with the flag that selects
 * the system's preferred generator.
 */
#include <windows.h>
#include <bcrypt.h>

#include "program_random.h"

namespace tawnlit {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> bytes) {
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Failure codes are negative; the unsigned cast prints 0xC000000D as 3221225485.
    if (status < 0) {
        return std::unexpected("the system's random generator failed with status " +
                               std::to_string(static_cast<unsigned long>(status)));
    }
    return {};
}

}  // namespace tawnlit
