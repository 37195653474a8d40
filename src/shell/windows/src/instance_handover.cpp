/*
 * Builds the names by which two starts of the program find each other, and packs a hand-over into
 * bytes and back. The byte form is a run of NUL-ended texts with the working directory first, so
 * decode_handover needs no counts or lengths.
 */
#include "instance_handover.h"

#include <algorithm>

#include "win32_text.h"

namespace tawnlit::shell {
namespace {

// Without the cut at the first NUL, one text would be read back as two and shift the arguments
// after it.
void append_text(std::vector<std::byte>& data, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    for (const char c : text) {
        data.push_back(static_cast<std::byte>(c));
    }
    data.push_back(std::byte{0});
}

}  // namespace

std::wstring instance_mutex_name(std::string_view identifier) {
    // "Local\" keeps the name inside the user's session.
    return L"Local\\" + to_wide(identifier) + L".instance";
}

std::wstring instance_window_class(std::string_view identifier) {
    return to_wide(identifier) + L".instance";
}

std::vector<std::byte> encode_handover(const Handover& handover) {
    std::vector<std::byte> data;
    append_text(data, handover.working_directory);
    for (const std::string& argument : handover.arguments) {
        append_text(data, argument);
    }
    return data;
}

std::expected<Handover, std::string> decode_handover(std::span<const std::byte> data) {
    if (data.empty()) {
        return std::unexpected(std::string("the hand-over is empty"));
    }
    if (data.size() > max_handover_bytes) {
        return std::unexpected(std::string("the hand-over is too large"));
    }
    // With the last byte known to be NUL, the search below stops inside the data, so `end + 1`
    // never passes its end.
    if (data.back() != std::byte{0}) {
        return std::unexpected(std::string("the hand-over is cut short"));
    }
    std::vector<std::string> texts;
    auto start = data.begin();
    while (start != data.end()) {
        const auto end = std::find(start, data.end(), std::byte{0});
        std::string text;
        std::transform(start, end, std::back_inserter(text),
                       [](std::byte b) { return static_cast<char>(b); });
        texts.push_back(std::move(text));
        start = end + 1;
    }
    // Data that got this far holds at least one text, so front() exists. A lone NUL byte gives an
    // empty directory and no arguments.
    Handover handover;
    handover.working_directory = std::move(texts.front());
    handover.arguments.assign(std::make_move_iterator(texts.begin() + 1),
                              std::make_move_iterator(texts.end()));
    return handover;
}

}  // namespace tawnlit::shell
