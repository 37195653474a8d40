// The single-instance guard's names and the message in which a second start
// hands its command line to the running instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit::shell {

// Marks a WM_COPYDATA message as a hand-over, so that other data sent to the
// window is ignored.
inline constexpr std::uintptr_t handover_tag = 0x544C4831;  // "TLH1"

// Hand-overs larger than this are refused unread.
inline constexpr std::size_t max_handover_bytes = 64 * 1024;

// The mutex that exists while an instance runs in the user's session. Pure.
[[nodiscard]] std::wstring instance_mutex_name(std::string_view identifier);

// The class of the running instance's message-only window, by which a second
// start finds it. Pure.
[[nodiscard]] std::wstring instance_window_class(std::string_view identifier);

// What a refused start hands over.
struct Handover {
    std::vector<std::string> arguments;
    std::string working_directory;
    friend bool operator==(const Handover&, const Handover&) = default;
};

// The working directory and then each argument, each ended by a NUL byte
// (texts in UTF-8; a NUL inside a text cuts it there). Pure.
[[nodiscard]] std::vector<std::byte> encode_handover(const Handover& handover);

// Reads what encode_handover wrote. Refuses data that is empty, larger than
// max_handover_bytes or not ended by a NUL byte; the error says which. Pure.
[[nodiscard]] std::expected<Handover, std::string> decode_handover(std::span<const std::byte> data);

}  // namespace tawnlit::shell
