/* The core header as a C program sees it: it compiles as C11 and its functions
 * link and answer when called from C. */
#include <math.h>
#include <stddef.h>
#include <stdio.h>

#include "tawnlit/core.h"

/* Equality with three doubles also rules out padding, so the struct can be read as three
   consecutive values. */
_Static_assert(sizeof(ChannelGains) == 3 * sizeof(double), "ChannelGains is three doubles");
_Static_assert(offsetof(ChannelGains, blue) == 2 * sizeof(double), "blue comes last");
_Static_assert(offsetof(SchedulePoint, phase_id) == 4 * sizeof(double), "four doubles, then codes");
/* Fixes only the order of these two fields, not the exact offset of found. */
_Static_assert(offsetof(ScheduleSample, found) > offsetof(ScheduleSample, red_style),
               "found comes after red_style");
/* A new status placed before this one would shift its number and stop the build here. */
_Static_assert(SunStatusInvalidInput == 3, "SunStatus codes are fixed");
_Static_assert(TAWNLIT_RED_STYLE_RED_ONLY == 2, "red-style codes are fixed");

static int failures = 0;

/* Counts a failure and carries on, so one run reports all the checks that fail; main turns the
   count into the exit code. */
static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* A NaN makes the comparison false, so it counts as a failure. */
static int near(double actual, double expected, double tolerance) {
    return fabs(actual - expected) <= tolerance;
}

int main(void) {
    const ChannelGains neutral = kelvin_to_gains(6500.0, 0.5, TAWNLIT_RED_STYLE_WARM);
    check(neutral.red == 0.5 && neutral.green == 0.5 && neutral.blue == 0.5,
          "6500 K in warm style gives the brightness in every channel");

    const ChannelGains warm = kelvin_to_gains(2700.0, 1.0, TAWNLIT_RED_STYLE_WARM);
    check(warm.red == 1.0 && near(warm.green, 0.6942, 0.00005) && near(warm.blue, 0.3516, 0.00005),
          "2700 K in warm style");

    const ChannelGains red_only = kelvin_to_gains(2700.0, 0.8, TAWNLIT_RED_STYLE_RED_ONLY);
    check(red_only.red == 0.8 && red_only.green == 0.0 && red_only.blue == 0.0, "red only");

    /* The initialisers are positional: time, kelvin, brightness, ramp, phase_id, red_style.
       Swapping two of the doubles in the struct would still compile but change the sample below. */
    const SchedulePoint points[2] = {
        {0.0, 6500.0, 1.0, 0.0, 2u, TAWNLIT_RED_STYLE_WARM},
        {3600.0, 3400.0, 0.6, 1800.0, 4u, TAWNLIT_RED_STYLE_RED},
    };
    /* 4500 is 900 s into the 1800 s ramp, where the eased progress is also one half. The mired
       mean of 6500 K (153.8) and 3400 K (294.1) is 224.0, or 4464.6 K. With no later point, the
       next change is 3600 + 86400 = 90000. */
    const ScheduleSample halfway = interpolate_schedule(points, 2, 4500.0);
    check(halfway.found == 1u && near(halfway.kelvin, 4464.6, 0.05) &&
              near(halfway.brightness, 0.8, 1e-12) && halfway.next_change == 90000.0 &&
              halfway.phase_id == 4u && halfway.red_style == TAWNLIT_RED_STYLE_RED,
          "halfway through the evening ramp");
    /* With no schedule, next_change is simply the time that was asked for. */
    const ScheduleSample none = interpolate_schedule(NULL, 0, 10.0);
    check(none.found == 0u && none.kelvin == 6500.0 && none.next_change == 10.0,
          "no points give the default sample");

    const SunTimes london = sun_times(172, 365, 51.5, 0.0);
    check(london.status == SunStatusNormal && near(london.sunrise, 222.1, 0.05) &&
              near(london.sunset, 1220.6, 0.05),
          "London at midsummer");
    /* Days count from 1, and a rejected input leaves the times at zero. */
    const SunTimes invalid = sun_times(0, 365, 0.0, 0.0);
    check(invalid.status == SunStatusInvalidInput && invalid.sunrise == 0.0, "day 0 is invalid");

    if (failures == 0) {
        puts("core header: all checks passed");
    }
    return failures == 0 ? 0 : 1;
}
