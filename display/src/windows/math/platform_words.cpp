/*
 * Fills message templates in one left-to-right pass, so a "{}" inside an inserted value is copied
 * as it stands.
 */
#include "windows/math/platform_words.h"

namespace tawnlit {

std::string fill_words(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out;
    const auto* value = values.begin();
    for (std::size_t at = 0;;) {
        const std::size_t placeholder = text.find("{}", at);
        // After the last placeholder, npos - at is a count beyond the text's end, which substr
        // cuts to the remaining tail.
        out.append(text.substr(at, placeholder - at));
        if (placeholder == std::string_view::npos) return out;
        if (value != values.end()) out.append(*value++);
        at = placeholder + 2;
    }
}

}  // namespace tawnlit
