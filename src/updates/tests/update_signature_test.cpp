/*
 * Checks that an installer is accepted only with an intact signature by the expected key. The
 * fixture makes two key pairs with the real signing tool and writes the installer to disk; the
 * tool signs that file, and verify_signature gets the same bytes from memory with the signature
 * file in Base64. Most tests then alter one part, such as the contents, the key or a line of the
 * file, and compare the reason given. Those tests skip without the tool; the last one needs only
 * the build's settings.
 */
#include "tawnlit/updates/update_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "tawnlit/updates/updater.h"
#include "update_test_support.h"

namespace tawnlit {
namespace {

using ::testing::HasSubstr;
using namespace tawnlit::testing;

// The result is a view and owns nothing, so `text` has to outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Replaces line `index` (0-based) of a signature or key file.
std::string with_line(std::string_view file, std::size_t index, std::string_view line) {
    // Lines are gathered at each newline, so text after the last newline would be dropped; each
    // line gets its newline back at the end.
    std::vector<std::string> lines;
    std::string current;
    for (const char c : file) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // at() throws when the file has fewer lines than expected, so a test can't go on with a file
    // that was never altered.
    lines.at(index) = line;
    std::string text;
    for (const std::string& l : lines) {
        text += l + "\n";
    }
    return text;
}

class SignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Windows build's has_program always returns false, so all tests of this fixture skip
        // there before any function that throws is called.
        if (!has_program("minisign")) {
            GTEST_SKIP() << "minisign is not installed";
        }
        keys_ = make_signing_keys(dir_.path(), "release");
        other_keys_ = make_signing_keys(dir_.path(), "other");
        // The tool signs this file while the tests verify `installer_`, so the two must hold the
        // same bytes.
        write_file(installer_path(), installer_);
    }

    std::filesystem::path installer_path() const { return dir_.path() / "installer.bin"; }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. If the key
    // can't be read, the test is marked as failed and goes on with an empty key instead of reading
    // a missing value.
    SigningPublicKey key(const SigningKeys& keys) const {
        auto key = read_signing_public_key(keys.public_key_setting());
        EXPECT_TRUE(key.has_value()) << key.error();
        return key.value_or(SigningPublicKey{});
    }

    TempDir dir_;
    SigningKeys keys_;
    SigningKeys other_keys_;
    // The length is given because the text holds a zero byte, at which a plain conversion would
    // stop after 19 characters. The 31 bytes are 19 up to the newline, 3 control bytes and 9 for "
    // and more"; a change to the text needs a new count.
    const std::string installer_ = std::string("MZ installer bytes\n\0\x01\x02 and more", 31);
};

TEST_F(SignatureTest, TheToolsSignaturesVerifyHashedOrNot) {
    for (const bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "prehashed" : "over the file itself");
        const std::string signature = sign_file(installer_path(), keys_, prehashed);
        // The newline ties the match to the start of a line, here the one after the untrusted
        // comment. Two bytes are 16 bits and Base64 puts 6 in a character, so just two characters
        // are certain; the third also depends on the key id that follows.
        EXPECT_THAT(signature, HasSubstr(prehashed ? "\nRU" : "\nRW"));  // Base64 of "ED" / "Ed"
        const auto verified = verify_signature(bytes_of(installer_), base64(signature), key(keys_));
        EXPECT_TRUE(verified.has_value()) << verified.error();
    }
}

TEST_F(SignatureTest, AChangedInstallerIsRefused) {
    for (const bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "prehashed" : "over the file itself");
        const std::string signature = base64(sign_file(installer_path(), keys_, prehashed));
        std::string tampered = installer_;
        // Flips one bit, turning the "i" of "installer" into "h"; the length stays the same, so
        // only a check of the contents can notice it. The second variant below drops the first
        // byte instead.
        tampered[3] ^= 0x01;
        for (const std::string_view data :
             {std::string_view(tampered), std::string_view(installer_).substr(1)}) {
            const auto verified = verify_signature(bytes_of(data), signature, key(keys_));
            ASSERT_FALSE(verified.has_value());
            EXPECT_EQ(verified.error(), "the installer's signature does not match its contents");
        }
    }
}

TEST_F(SignatureTest, ASignatureByAnotherKeyIsRefused) {
    const std::string signature = base64(sign_file(installer_path(), other_keys_));
    const auto verified = verify_signature(bytes_of(installer_), signature, key(keys_));
    ASSERT_FALSE(verified.has_value());
    // The ids are compared first, so a wrong key gets this text rather than the one about contents
    // that don't match.
    EXPECT_THAT(verified.error(), HasSubstr("the installer was signed with the key "));
    EXPECT_THAT(verified.error(), HasSubstr(", not with the program's key "));
}

TEST_F(SignatureTest, TheKeyItselfMustMatchNotOnlyItsId) {
    const std::string signature = base64(sign_file(installer_path(), keys_));
    // The other pair's key under the right id. The comparison of ids passes, so the refusal has to
    // come from the cryptographic check; trusting the id alone would let this through.
    SigningPublicKey impostor = key(other_keys_);
    impostor.key_id = key(keys_).key_id;
    const auto verified = verify_signature(bytes_of(installer_), signature, impostor);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), "the installer's signature does not match its contents");
}

TEST_F(SignatureTest, AnAlteredTrustedCommentIsRefused) {
    const std::string signature_file = sign_file(installer_path(), keys_);
    const std::string altered =
        with_line(signature_file, 2, "trusted comment: timestamp:0\tfile:other.bin");
    const auto verified = verify_signature(bytes_of(installer_), base64(altered), key(keys_));
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), "the signature's trusted comment does not verify");
}

TEST_F(SignatureTest, AMalformedSignatureIsRefused) {
    const std::string good = sign_file(installer_path(), keys_);
    // A signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all.
    // This one has 73.
    const std::string short_line = base64(std::string("ED") + std::string(8 + 63, 'x'));
    // The full 74 bytes, so the length passes and the algorithm is what gets refused. The key id
    // of eight "x" is wrong too, which means that the algorithm must be checked before the id.
    const std::string unknown_algorithm = base64(std::string("Xy") + std::string(8 + 64, 'x'));
    struct Case {
        std::string what;
        std::string signature;  // Base64 of the signature file, as the manifest carries it
        std::string error;
    };
    // For the three lines, the search for a newline starts before the one that ends the file and
    // so finds the end of the third line; the + 1 keeps that newline. Otherwise the result would
    // lack a line ending as well as a line, and the case would test two faults.
    const std::array<Case, 6> cases = {{
        {"not Base64", "%%% not base64 %%%", "the signature is not Base64 text"},
        {"the file itself instead of its Base64", good, "the signature is not Base64 text"},
        {"three lines", base64(good.substr(0, good.rfind('\n', good.size() - 2) + 1)),
         "the signature is not a signature file of the signing tool"},
        {"no untrusted comment", base64(with_line(good, 0, "comment: x")),
         "the signature is not a signature file of the signing tool"},
        {"a short signature", base64(with_line(good, 1, short_line)),
         "the signature file's signature lines are malformed"},
        {"an unknown algorithm", base64(with_line(good, 1, unknown_algorithm)),
         "the signature uses the unknown algorithm \"Xy\""},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto verified = verify_signature(bytes_of(installer_), c.signature, key(keys_));
        ASSERT_FALSE(verified.has_value());
        EXPECT_EQ(verified.error(), c.error);
    }
}

TEST_F(SignatureTest, AMalformedPublicKeyIsRefused) {
    const std::string good = read_file(keys_.public_key_file);
    struct Case {
        std::string what;
        std::string setting;
        std::string error;
    };
    // A key line holds "Ed", 8 bytes of id and 32 of key, 42 in all. The short key has 41. The
    // "ED" case has the right length, but those letters mark a prehashed signature and not a key.
    // "RW!!" begins like a real key line and then leaves the Base64 alphabet.
    const std::array<Case, 5> cases = {{
        {"the file instead of its Base64", good, "the public key is not Base64 text"},
        {"one line", base64(good.substr(good.find('\n') + 1)),
         "the public key is not a public-key file of the signing tool"},
        {"a short key",
         base64(with_line(good, 1, base64(std::string("Ed") + std::string(39, 'k')))),
         "the public key's key line is not an Ed25519 key"},
        {"another algorithm",
         base64(with_line(good, 1, base64(std::string("ED") + std::string(40, 'k')))),
         "the public key's key line is not an Ed25519 key"},
        {"a key line that is not Base64", base64(with_line(good, 1, "RW!!")),
         "the public key's key line is not an Ed25519 key"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls the reader directly, as the fixture's key() would count the expected error as a
        // failure. The local name hides that function inside the loop.
        const auto key = read_signing_public_key(c.setting);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error(), c.error);
    }
}

// A plain TEST without the fixture, so it runs even where the signing tool is missing. A build
// with a malformed public key fails here, before an installer is ever checked against it.
TEST(BuildSettings, TheBuildsPublicKeyIsAKeyOfTheSigningTool) {
    const UpdaterSettings settings = default_updater_settings();
    const auto key = read_signing_public_key(settings.public_key);
    EXPECT_TRUE(key.has_value()) << key.error();
    EXPECT_TRUE(settings.endpoint.ends_with("/updates/desktop/latest.json"));
    EXPECT_TRUE(settings.endpoint.starts_with("https://"));
}

}  // namespace
}  // namespace tawnlit
