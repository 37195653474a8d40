/*
 * Tests the launch-at-login switch and its command line without touching the real registry.
 * RunKeyLaunchAtLogin works on a FakeRegistryValues that the fixture shares with it, so a test can
 * seed or inspect the stored values directly and can make the key refuse its calls. The switch
 * counts as on when the stored text is the command for this copy of the program.
 */
#include "run_key_launch_at_login.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tawnlit::shell {
namespace {

// A registry key in memory that can be told to fail.
class FakeRegistryValues final : public RegistryValues {
public:
    [[nodiscard]] ShellResult<std::optional<std::wstring>> read(const std::wstring& name) const override {
        if (failing) {
            return std::unexpected(ShellError{"read refused"});
        }
        const auto found = values.find(name);
        // A missing name is a successful read without a value, which is kept apart from the error
        // of a failed read.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    [[nodiscard]] ShellResult<> write(const std::wstring& name, const std::wstring& text) override {
        if (failing) {
            return std::unexpected(ShellError{"write refused"});
        }
        values[name] = text;
        return {};
    }
    [[nodiscard]] ShellResult<> remove(const std::wstring& name) override {
        if (failing) {
            return std::unexpected(ShellError{"remove refused"});
        }
        // Erasing a missing name succeeds too, which the second disable() in the tests relies on.
        values.erase(name);
        return {};
    }

    std::map<std::wstring, std::wstring> values;
    // While set, read, write and remove return their own error before they touch `values`.
    bool failing = false;
};

const std::vector<std::string> background{"--background"};

class RunKeyTest : public testing::Test {
protected:
    // Must stay ahead of `login`, which is initialized from it; members are initialized in the
    // order they are declared.
    std::shared_ptr<FakeRegistryValues> key = std::make_shared<FakeRegistryValues>();
    RunKeyLaunchAtLogin login{key, L"Tawnlit", "C:\\Program Files\\Tawnlit\\tawnlit.exe", background};
};

TEST(RunCommand, QuotesThePathAlwaysAndArgumentsWhenNeeded) {
    EXPECT_EQ(run_command("C:\\Program Files\\Tawnlit\\tawnlit.exe", background),
              L"\"C:\\Program Files\\Tawnlit\\tawnlit.exe\" --background");
    // The space in "a b" brings the quotes; --background above has none and stays bare. The path
    // is quoted even without a space.
    EXPECT_EQ(run_command("C:\\T\\tawnlit.exe", std::vector<std::string>{"a b"}), L"\"C:\\T\\tawnlit.exe\" \"a b\"");
}

TEST_F(RunKeyTest, EnableWritesTheCommandAndDisableRemovesIt) {
    // Comparing the result with false also requires the call to have succeeded: an error equals
    // neither true nor false.
    EXPECT_EQ(login.enabled(), false);
    ASSERT_TRUE(login.enable());
    EXPECT_EQ(key->values.at(L"Tawnlit"), L"\"C:\\Program Files\\Tawnlit\\tawnlit.exe\" --background");
    EXPECT_EQ(login.enabled(), true);
    ASSERT_TRUE(login.disable());
    EXPECT_TRUE(key->values.empty());
    EXPECT_EQ(login.enabled(), false);
    EXPECT_TRUE(login.disable());  // nothing left to remove
}

TEST_F(RunKeyTest, AValueForAnotherCopyCountsAsOffAndIsReplaced) {
    // Same value name but another path, as a copy in another folder would leave it. Being present
    // is not enough to count as on.
    key->values[L"Tawnlit"] = L"\"D:\\old\\tawnlit.exe\" --background";
    EXPECT_EQ(login.enabled(), false);
    ASSERT_TRUE(login.enable());
    EXPECT_EQ(login.enabled(), true);
}

TEST_F(RunKeyTest, RegistryFailuresAreReported) {
    key->failing = true;
    // The three texts differ, so each check also shows which registry call the method failed on.
    EXPECT_EQ(login.enabled().error().message, "read refused");
    EXPECT_EQ(login.enable().error().message, "write refused");
    EXPECT_EQ(login.disable().error().message, "remove refused");
}

}  // namespace
}  // namespace tawnlit::shell
