/*
 * Checks that an update's bytes reach the launcher only after their signature verifies, and that
 * the program is told to end only after a launch that succeeded. The fixture makes a real key pair
 * and signature with minisign. Each test then changes one thing, such as the bytes, the signing
 * key, the launcher's answer or the public key, and looks at the recorded launches and the `ended`
 * counter.
 */
#include "tawnlit/setup/installer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "update_test_support.h"

namespace tawnlit {
namespace {

using testing::TempDir;

// Stands in for the process start. It notes the bytes before it answers, so an attempt that fails
// through `fail_with` is recorded as well.
class RecordingLauncher final : public InstallerLauncher {
public:
    [[nodiscard]] std::expected<void, std::string> launch(
        std::span<const std::uint8_t> installer) override {
        launched.emplace_back(installer.begin(), installer.end());
        if (fail_with) {
            return std::unexpected(*fail_with);
        }
        return {};
    }
    std::optional<std::string> fail_with;
    std::vector<std::vector<std::uint8_t>> launched;
};

class SignedInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on with empty
        // keys.
        if (!testing::has_program("minisign")) {
            GTEST_SKIP() << "the signing tool minisign is not installed";
        }
        keys = testing::make_signing_keys(folder.path(), "release");
        const auto file = folder.path() / "installer.bin";
        testing::write_file(file, contents);
        update.version = "1.2.0";
        update.signature = testing::base64(testing::sign_file(file, keys));
    }

    [[nodiscard]] std::expected<void, std::string> install(std::string_view bytes) {
        // The callback only counts, since really ending the program would end the test run too.
        SignedUpdateInstaller installer(keys.public_key_setting(), launcher,
                                        [this] { ++ended; });
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        return installer.install(update, data);
    }

    TempDir folder;
    testing::SigningKeys keys;
    const std::string contents = "#!/bin/sh\necho installing\n";
    UpdateRecord update;
    // Shared with the installer under test, so the recorded launches can still be read after
    // `install` has destroyed that installer.
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    int ended = 0;
};

TEST_F(SignedInstallerTest, AVerifiedInstallerIsLaunchedAndTheProgramEnds) {
    ASSERT_TRUE(install(contents).has_value());
    ASSERT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(std::string(launcher->launched[0].begin(), launcher->launched[0].end()), contents);
    EXPECT_EQ(ended, 1);
}

TEST_F(SignedInstallerTest, BytesThatDoNotMatchTheSignatureNeverRun) {
    // The signature covers `contents` alone, so the appended text makes it wrong for these bytes.
    const auto result = install(contents + "tampered");
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(SignedInstallerTest, AnInstallerSignedByAnotherKeyNeverRuns) {
    const testing::SigningKeys other = testing::make_signing_keys(folder.path(), "other");
    // The file still holds the bytes written in SetUp. The signature is therefore valid for them,
    // and only the key differs from the one the installer is given.
    const auto file = folder.path() / "installer.bin";
    update.signature = testing::base64(testing::sign_file(file, other));
    EXPECT_FALSE(install(contents).has_value());
    EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(SignedInstallerTest, ALaunchThatFailsIsTheErrorAndTheProgramRunsOn) {
    launcher->fail_with = "could not start the installer: Permission denied";
    const auto result = install(contents);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "could not start the installer: Permission denied");
    // Ending here would leave the user with neither the running program nor an installer.
    EXPECT_EQ(ended, 0);
}

TEST_F(SignedInstallerTest, AKeyThatCannotBeReadIsTheError) {
    SignedUpdateInstaller installer("not a key", launcher, [this] { ++ended; });
    const std::vector<std::uint8_t> data(contents.begin(), contents.end());
    EXPECT_FALSE(installer.install(update, data).has_value());
    EXPECT_TRUE(launcher->launched.empty());
}

}  // namespace
}  // namespace tawnlit
