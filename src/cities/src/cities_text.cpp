#include "cities_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tawnlit::city_text {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_white(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = -1;  // start of the first character that is not white
    std::int32_t end = 0;     // end of the last one
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes(text), i, length, c);
        if (!is_white(c)) {
            if (begin < 0) {
                begin = start;
            }
            end = i;
        }
    }
    if (begin < 0) {
        return text.substr(0, 0);
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

void append_lower_case(std::string_view text, std::string& out) {
    if (is_ascii(text)) {
        // The root locale maps ASCII letters one to one and without context.
        std::transform(text.begin(), text.end(), std::back_inserter(out), ascii_lower);
        return;
    }
    const std::size_t start = out.size();
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish or Lithuanian tailoring.
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) {
        // Only an allocation failure or an oversized text gets here: keep the
        // text as it is rather than lose it.
        out.resize(start);
        out.append(text);
    }
}

std::size_t count_scalar_values(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t count = 0;
    for (std::int32_t i = 0; i < length; ++count) {
        UChar32 c = 0;
        U8_NEXT(bytes(text), i, length, c);
    }
    return count;
}

bool lower_case_begins_with(std::string_view text, std::string_view lowered_prefix,
                            std::string& scratch) {
    std::size_t i = 0;
    for (; i < text.size() && i < lowered_prefix.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            break;
        }
        if (ascii_lower(c) != lowered_prefix[i]) {
            return false;
        }
    }
    if (i == lowered_prefix.size()) {
        return true;
    }
    if (i == text.size()) {
        return false;
    }
    // A non-ASCII character: its lower-case form may take several characters or
    // depend on its neighbours (final sigma), so the whole text is mapped.
    scratch.clear();
    append_lower_case(text, scratch);
    return scratch.starts_with(lowered_prefix);
}

}  // namespace tawnlit::city_text
