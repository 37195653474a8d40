/*
 * Parses semantic versions and ranks them. Parsing cuts the text from the back, first the build
 * metadata, then the pre-release, and what is left must be exactly three numbers. The pieces are
 * views into the caller's text until they are copied into the result. Comparison relies on the
 * parser having refused leading zeros, because it orders numeric identifiers by length and text
 * without converting them.
 */
#include "tawnlit/updates/semver.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <tuple>
#include <utility>

namespace tawnlit {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

// A single "0" is a valid number; "01" is not.
bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

// A numeric part: digits, no leading zero, within 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
    if (!is_digits(s) || has_leading_zero(s)) {
        return false;
    }
    // from_chars reports a value beyond 64 bits through ec, so 18446744073709551616 is refused,
    // not wrapped.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

// Empty parts are kept: "a..b" gives three parts and "" gives one empty part, which lets the
// callers refuse stray dots and a bare trailing "+" or "-".
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Without leading zeros, a longer number is a larger one; this also
        // orders identifiers beyond 64 bits correctly.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        // At equal length, text order of digits is numeric order.
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    const auto invalid = [&] {
        // Appended rather than chained with operator+, which GCC 12 at -O3
        // wrongly reports under -Wrestrict.
        std::string message = "\"";
        message += text;
        message += "\" is not a semantic version";
        return std::unexpected(std::move(message));
    };

    std::string_view rest = text;
    SemanticVersion version;
    // The "+" is cut off first because build metadata may itself contain "-": in "1.0.0+a-b" there
    // is no pre-release.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        for (const std::string_view id : split_dots(build)) {
            if (!is_identifier(id)) {
                return invalid();
            }
        }
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first "-" separates; later ones belong to the identifiers, as in "1.0.0-a-b".
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (const std::string_view id : split_dots(rest.substr(dash + 1))) {
            // Leading zeros matter only in all-digit identifiers: "01" is refused here, "01a"
            // passes.
            if (!is_identifier(id) || (is_digits(id) && has_leading_zero(id))) {
                return invalid();
            }
            version.pre_release.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    const std::vector<std::string_view> core = split_dots(rest);
    // The size test comes first, so the indexing after it stays in range for text such as "1.2".
    if (core.size() != 3 || !read_number(core[0], version.major) ||
        !read_number(core[1], version.minor) || !read_number(core[2], version.patch)) {
        return invalid();
    }
    return version;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order =
            std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    if (a.pre_release.empty() != b.pre_release.empty()) {
        // A release ranks above its pre-releases.
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]);
            order != 0) {
            return order;
        }
    }
    // All shared identifiers are equal here, so the longer list wins: 1.0.0-alpha ranks below
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tawnlit
