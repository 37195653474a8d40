/*
 * Checks the parts of the display backend interface that need no real display: the names of the
 * colour methods, the fallback backend used when no method works, and the folder for display data.
 * The fallback is built with a reason, which must come back unchanged as the note in its
 * capabilities and as the message of each failed apply.
 */
#include "tawnlit/display/display_backend.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tawnlit {
namespace {

TEST(ColorMethodTest, EveryMethodHasItsString) {
    struct Case {
        ColorMethod method;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {ColorMethod::Magnification, "magnification"},
        {ColorMethod::GammaRamp, "gammaRamp"},
        {ColorMethod::X11, "x11"},
        {ColorMethod::Wlroots, "wlroots"},
        {ColorMethod::GnomeNightLight, "gnomeNightLight"},
        {ColorMethod::KdeNightLight, "kdeNightLight"},
        {ColorMethod::Unsupported, "unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_string(c.method), c.text);
        // The position in the table must equal the enumerator's value, so GammaRamp, in the second
        // row, has to be 1. The rows must therefore stay in the enum's order.
        EXPECT_EQ(static_cast<int>(c.method), &c - cases);
    }
}

TEST(UnavailableDisplayBackendTest, ReportsTheReasonAndTouchesNothing) {
    const std::string reason = "Tawnlit can't change the screen colors on this computer: x, and y.";
    UnavailableDisplayBackend backend(reason);
    const Capabilities expected{.method = ColorMethod::Unsupported,
                                .per_display = false,
                                .dimming = false,
                                .red_styles = false,
                                .min_kelvin = 6500.0,
                                .note = reason};
    EXPECT_EQ(backend.capabilities(), expected);
    EXPECT_TRUE(backend.displays().empty());
    // Restoring succeeds, unlike applying, because this backend has changed nothing that needs
    // undoing.
    EXPECT_TRUE(backend.restore().has_value());
}

TEST(UnavailableDisplayBackendTest, EveryApplyFailsWithTheReason) {
    UnavailableDisplayBackend backend("no method");
    const std::vector<std::string> keys{"A", "\\\\.\\DISPLAY1"};
    // Default, ordinary and nonsensical values (NaN, infinity, negative) must all give the same
    // error, so the request's content has no influence.
    const ApplyRequest requests[] = {
        {},
        {0.2, 0.1, 0.0, 1500.0, 0.2},
        {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 0.0, 5.0},
    };
    for (const ApplyRequest& request : requests) {
        // Excluding displays makes no difference either, whether the list is empty or names some.
        for (const auto& excluded : {std::vector<std::string>{}, keys}) {
            const DisplayResult result = backend.apply(request, excluded);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), (DisplayError{DisplayErrorKind::Unavailable, "no method"}));
        }
    }
}

// Only the path is computed, so neither folder has to exist.
TEST(DisplayFolderTest, IsDisplayInsideTheApplicationDataFolder) {
    EXPECT_EQ(display_folder(std::filesystem::path("cfg") / "app.tawnlit.desktop"),
              std::filesystem::path("cfg") / "app.tawnlit.desktop" / "display");
}

}  // namespace
}  // namespace tawnlit
