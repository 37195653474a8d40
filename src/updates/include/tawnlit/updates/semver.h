// Semantic versions (MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]) and their
// precedence, used to decide whether the update feed offers a newer release.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tawnlit {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // The dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> pre_release;
    // Build metadata, kept as written; it plays no part in precedence.
    std::string build;
};

// Reads the strict form: three decimal numbers without leading zeros, then
// optionally "-" and non-empty identifiers of [0-9A-Za-z-] (numeric ones
// without leading zeros), then optionally "+" and non-empty identifiers of the
// same letters. Nothing else, no "v" prefix, no blanks. The error is a
// lower-case clause naming the text ("\"1.2\" is not a semantic version").
// Pure.
[[nodiscard]] std::expected<SemanticVersion, std::string> parse_semantic_version(
    std::string_view text);

// Precedence: major, minor, patch numerically; then a release ranks above any
// of its pre-releases, and pre-releases compare identifier by identifier
// (numeric identifiers numerically and below alphanumeric ones, the others in
// ASCII order, a shorter list below a longer one that it begins). Build
// metadata is ignored, so two versions can be equivalent without being equal.
// Pure.
[[nodiscard]] std::strong_ordering compare_precedence(const SemanticVersion& a,
                                                      const SemanticVersion& b);

}  // namespace tawnlit
