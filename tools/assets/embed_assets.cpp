// Build step: turns the front-end's files into the embedded asset table, a C++
// source file. Checks every file's stored form first and fails, naming the
// file, when one is not as the table expects.
//
//   embed_assets --root DIR --out FILE --function NAME --encoding brotli|stored
//                --scripts a.js,b.js [--allow-missing] PATH...
//
// PATH is relative to DIR and becomes the asset path "/" + PATH. --scripts
// names the page scripts in the order of their policy hash sources.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "asset_text.h"
#include "brotli_compress.h"

namespace {

using tawnlit::asset_tool::check_crlf_text;
using tawnlit::asset_tool::check_stored_page;
using tawnlit::asset_tool::check_woff2;
using tawnlit::asset_tool::script_hash_source;

struct Options {
    std::string root;
    std::string out;
    std::string function;
    std::string encoding;
    std::vector<std::string> scripts;
    bool allow_missing = false;
    std::vector<std::string> paths;
};

std::vector<std::string> split_commas(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        parts.emplace_back(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return parts;
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        std::optional<std::string> given;
        if (arg == "--allow-missing") {
            options.allow_missing = true;
            continue;
        }
        if (arg == "--root" || arg == "--out" || arg == "--function" || arg == "--encoding" ||
            arg == "--scripts") {
            given = value();
            if (!given) {
                std::cerr << "embed_assets: " << arg << " needs a value\n";
                return std::nullopt;
            }
        } else if (arg.starts_with("--")) {
            std::cerr << "embed_assets: unknown option " << arg << "\n";
            return std::nullopt;
        } else {
            options.paths.emplace_back(arg);
            continue;
        }
        if (arg == "--root") {
            options.root = *given;
        } else if (arg == "--out") {
            options.out = *given;
        } else if (arg == "--function") {
            options.function = *given;
        } else if (arg == "--encoding") {
            options.encoding = *given;
        } else {
            options.scripts = split_commas(*given);
        }
    }
    if (options.root.empty() || options.out.empty() || options.function.empty() ||
        (options.encoding != "brotli" && options.encoding != "stored")) {
        std::cerr << "embed_assets: --root, --out, --function and --encoding brotli|stored are "
                     "required\n";
        return std::nullopt;
    }
    return options;
}

std::optional<std::string> read_file(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

bool has_extension(std::string_view path, std::string_view extension) {
    return path.ends_with(extension);
}

// The check that fits the file's kind; the empty result for a kind the table
// does not know, which the caller refuses.
std::optional<std::expected<void, std::string>> check_stored_form(std::string_view path,
                                                                  std::string_view bytes) {
    if (has_extension(path, ".html")) {
        return check_stored_page(bytes);
    }
    if (has_extension(path, ".js") || has_extension(path, ".css") || has_extension(path, ".txt")) {
        return check_crlf_text(bytes);
    }
    if (has_extension(path, ".woff2")) {
        return check_woff2(bytes);
    }
    return std::nullopt;
}

std::string cpp_string_literal(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

void write_bytes(std::ostream& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t column = 0;
    for (unsigned char byte : bytes) {
        out << "0x" << digits[byte >> 4] << digits[byte & 0xF] << ',';
        if (++column == 16) {
            out << '\n';
            column = 0;
        }
    }
    if (bytes.empty()) {
        out << "0x00";  // an array cannot be empty; the entry's span stays empty
    }
    out << '\n';
}

struct Entry {
    std::string path;
    std::string data;
};

int run(const Options& options) {
    std::map<std::string, Entry> entries;  // sorted by asset path
    std::map<std::string, std::string> hashes_by_script;
    std::vector<std::string> pages;
    bool failed = false;
    auto fail = [&](const std::string& file, const std::string& why) {
        std::cerr << "embed_assets: " << file << ": " << why << "\n";
        failed = true;
    };
    for (const std::string& relative : options.paths) {
        std::string file = options.root + "/" + relative;
        std::optional<std::string> bytes = read_file(file);
        if (!bytes) {
            if (!options.allow_missing) {
                fail(file, "missing or unreadable");
            }
            continue;
        }
        auto checked = check_stored_form(relative, *bytes);
        if (!checked) {
            fail(file, "not a kind of asset the table holds (html, js, css, woff2, txt)");
            continue;
        }
        if (!*checked) {
            fail(file, checked->error());
            continue;
        }
        if (has_extension(relative, ".js")) {
            hashes_by_script[relative] = script_hash_source(*bytes);
        }
        if (has_extension(relative, ".html")) {
            pages.push_back("/" + relative);
        }
        std::string data = *bytes;
        if (options.encoding == "brotli") {
            std::optional<std::string> compressed = tawnlit::asset_tool::brotli_compress(*bytes);
            if (!compressed) {
                fail(file, "could not be compressed");
                continue;
            }
            data = std::move(*compressed);
        }
        std::string path = "/" + relative;
        entries[path] = Entry{path, std::move(data)};
    }
    std::vector<std::string> script_hashes;
    for (const std::string& script : options.scripts) {
        auto found = hashes_by_script.find(script);
        if (found == hashes_by_script.end()) {
            if (!options.allow_missing) {
                fail(script, "is named a page script but is not among the assets");
            }
            continue;
        }
        script_hashes.push_back(found->second);
        hashes_by_script.erase(found);
    }
    for (const auto& [script, hash] : hashes_by_script) {
        fail(script, "is a script that is not named among the page scripts");
    }
    if (failed) {
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by the asset build step from the front-end folder; do not edit.\n"
           "#include <cstdint>\n\n#include \"tawnlit/config/embedded_assets.h\"\n\n"
           "namespace tawnlit {\n\nnamespace {\n\n";
    std::size_t index = 0;
    for (const auto& [path, entry] : entries) {
        out << "// " << path << "\nconstexpr std::uint8_t asset_" << index++ << "[] = {\n";
        write_bytes(out, entry.data);
        out << "};\n\n";
    }
    out << "}  // namespace\n\nconst EmbeddedAssets& " << options.function << "();\n\n"
        << "const EmbeddedAssets& " << options.function << "() {\n"
        << "    static const EmbeddedAssets table(\n        {\n";
    const char* encoding =
        options.encoding == "brotli" ? "AssetEncoding::brotli" : "AssetEncoding::stored";
    index = 0;
    for (const auto& [path, entry] : entries) {
        out << "            AssetEntry{" << cpp_string_literal(path) << ", " << encoding
            << ", std::span<const std::uint8_t>(asset_" << index++ << ", " << entry.data.size()
            << ")},\n";
    }
    out << "        },\n        {\n";
    for (const std::string& hash : script_hashes) {
        out << "            " << cpp_string_literal(hash) << ",\n";
    }
    out << "        },\n        {\n";
    for (const std::string& page : pages) {
        out << "            {" << cpp_string_literal(page) << ", {}},\n";
    }
    out << "        });\n    return table;\n}\n\n}  // namespace tawnlit\n";

    std::string text = out.str();
    // Rewrite only on change, so that an unchanged front-end rebuilds nothing.
    if (read_file(options.out) == text) {
        return 0;
    }
    std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "embed_assets: could not write " << options.out << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        return 2;
    }
    return run(*options);
}
