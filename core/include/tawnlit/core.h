/*
 * Colour maths of Tawnlit: target to channel gains, schedule interpolation and
 * sunrise/sunset. Plain calling form, valid C and C++: numbers, 32-bit codes and
 * plain records passed and returned by value, arrays as a pointer and a count.
 * Every function is pure, allocates nothing, keeps no mutable state and never
 * fails: every input, however wrong, gives a defined result. Callable from any
 * thread at any time, concurrently.
 */
#ifndef TAWNLIT_CORE_H
#define TAWNLIT_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Red-style codes carried by a target into the maths and the schedule points. */
enum {
    TAWNLIT_RED_STYLE_WARM = 0,
    TAWNLIT_RED_STYLE_RED = 1,
    TAWNLIT_RED_STYLE_RED_ONLY = 2
};

/* Multipliers for the red, green and blue output of a display, each in 0..1. */
typedef struct ChannelGains {
    double red;
    double green;
    double blue;
} ChannelGains;

/* One point of a schedule: from `time` (Unix seconds) the sample moves over
 * `ramp` seconds from the previous point's kelvin and brightness to this one's. */
typedef struct SchedulePoint {
    double time;
    double kelvin;
    double brightness;
    double ramp;
    uint32_t phase_id;
    uint32_t red_style;
} SchedulePoint;

/* The schedule at an instant; `found` is 0 when no point is in effect and the
 * sample is the default (6500 K, brightness 1, next_change = the instant). */
typedef struct ScheduleSample {
    double kelvin;
    double brightness;
    double next_change;
    uint32_t phase_id;
    uint32_t red_style;
    uint32_t found;
} ScheduleSample;

/* SunStatus codes. */
typedef enum SunStatus {
    SunStatusNormal = 0,
    SunStatusAlwaysUp = 1,
    SunStatusAlwaysDown = 2,
    SunStatusInvalidInput = 3
} SunStatus;

/* Sunrise and sunset in minutes after 00:00 UTC of the given day, not wrapped
 * into the day (a sunrise may be negative, a sunset above 1440); both are 0
 * unless `status` is SunStatusNormal. */
typedef struct SunTimes {
    double sunrise;
    double sunset;
    uint32_t status;
} SunTimes;

/* Largest number of points interpolate_schedule accepts. */
enum { TAWNLIT_MAX_SCHEDULE_POINTS = 128 };

/* The channel gains of a colour target, each in 0..1. A kelvin that is not
 * finite counts as 6500, any other is clamped to 1500..6500; a brightness that
 * is not finite counts as 1, any other is clamped to 0.2..1. Style
 * TAWNLIT_RED_STYLE_WARM follows the blackbody relative to 6500 K (6500 K gives
 * (b, b, b)); TAWNLIT_RED_STYLE_RED_ONLY gives (b, 0, 0); every other code is
 * treated as TAWNLIT_RED_STYLE_RED and gives (b, 0.15 b, 0). */
ChannelGains kelvin_to_gains(double kelvin, double brightness, uint32_t style);

/* The target of a schedule at `now` (Unix seconds). `points` (1 to
 * TAWNLIT_MAX_SCHEDULE_POINTS of them, ascending by time, all numbers finite)
 * belong to the caller and are only read. Kelvin moves in mireds and brightness
 * linearly, both eased; phase and red style switch at a point's time. Invalid
 * input, or a `now` before the first point, gives the default sample. */
ScheduleSample interpolate_schedule(const SchedulePoint *points, size_t count, double now);

/* Sunrise and sunset of one day (1-based `day_of_year` of a year of
 * `days_in_year`, 365 or 366) at `latitude` (degrees north, -90..90) and
 * `longitude` (degrees east, -180..180); one declination and equation of time
 * for the whole day. Arguments out of range give SunStatusInvalidInput. */
SunTimes sun_times(int32_t day_of_year, int32_t days_in_year, double latitude, double longitude);

#ifdef __cplusplus
}
#endif

#endif /* TAWNLIT_CORE_H */
