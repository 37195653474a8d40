// The step that turns the engine's state into colours on the screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tawnlit/engine/engine.h"

namespace tawnlit {
namespace {

bool differs(const ChannelGains& a, const ChannelGains& b, double tolerance) {
    return std::abs(a.red - b.red) > tolerance || std::abs(a.green - b.green) > tolerance ||
           std::abs(a.blue - b.blue) > tolerance;
}

// The schedule's kelvins are capped at the neutral white before the maths sees
// them; a kelvin that is not a number counts as that white.
RawTarget capped_for_schedule(RawTarget target) {
    target.kelvin = std::isnan(target.kelvin) ? max_kelvin : std::min(target.kelvin, max_kelvin);
    return target;
}

}  // namespace

ChannelGains TargetGains::of(const RawTarget& target) {
    for (const std::optional<Known>& known : known_) {
        if (known && known->target == target) {
            return known->gains;
        }
    }
    const ChannelGains gains = kelvin_to_gains(target.kelvin, target.brightness,
                                               static_cast<std::uint32_t>(red_style_code(target)));
    known_[next_] = Known{target, gains};
    next_ = (next_ + 1) % known_.size();
    return gains;
}

ChannelGains blend_gains(const ChannelGains& from, const ChannelGains& to, double t) {
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 1.0;
    const double w = t * t * (3.0 - 2.0 * t);
    return ChannelGains{from.red + (to.red - from.red) * w,
                        from.green + (to.green - from.green) * w,
                        from.blue + (to.blue - from.blue) * w};
}

void Engine::tick(double instant) {
    refresh(instant);
    if (apply_error && instant >= apply_error_until) {
        apply_error.reset();
    }

    if (is_paused()) {
        // The tick that finds gains applied keeps a running fade recorded; the
        // next inactive tick drops it and restores once more.
        if (applied) {
            applied.reset();
        } else if (transition) {
            transition.reset();
        } else {
            return;
        }
        if (const DisplayResult restored = backend->restore(); !restored) {
            notice = "Could not restore colors: " + restored.error().message;
        }
        return;
    }

    const bool schedule_in_charge =
        prefs.mode != Mode::Manual && !prefs.held_target && !adjustment;
    ChannelGains target_gains{};
    if (schedule_in_charge) {
        // is_paused() is false, so there is an evaluation.
        const ChannelGains gains = target_gains_.of(capped_for_schedule(evaluation->target));
        target_gains =
            evaluation->previous_target
                ? blend_gains(target_gains_.of(capped_for_schedule(*evaluation->previous_target)),
                              gains, evaluation->fraction)
                : gains;
    } else {
        target_gains = target_gains_.of(current_target());
    }

    const ChannelGains on_screen = applied.value_or(neutral_gains);
    const bool changed = differs(target_gains, transition ? transition->to : on_screen,
                                 gain_change_tolerance);
    if (changed) {
        if (transition && !differs(target_gains, transition->to, fade_threshold)) {
            // A schedule ramp moves the target a little on most ticks; starting
            // the fade afresh each time would hold the screen at its start.
            transition->to = target_gains;
        } else if (differs(target_gains, on_screen, fade_threshold)) {
            transition = Transition{on_screen, target_gains, instant};
        } else {
            transition.reset();
        }
    }

    ChannelGains shown = target_gains;
    if (transition) {
        const double elapsed = instant - transition->started_at;
        if (elapsed >= fade_seconds) {
            shown = transition->to;
            transition.reset();
        } else {
            shown = blend_gains(transition->from, transition->to, elapsed / fade_seconds);
        }
    }

    // Gains already on screen are shown again only when the displays they
    // should reach have changed: other excluded keys, or an output switched on
    // or off, which the gains alone would never tell.
    if (applied && !differs(shown, *applied, gain_change_tolerance) &&
        prefs.excluded_displays == applied_excluded && backend->displays_are(applied_displays)) {
        return;
    }
    std::vector<std::string> displays = backend->display_keys();

    const RawTarget target = current_target();
    const ApplyRequest request{shown.red, shown.green, shown.blue, target.kelvin, target.brightness};
    if (const DisplayResult result = backend->apply(request, std::span(prefs.excluded_displays));
        result) {
        applied = shown;
        applied_excluded = prefs.excluded_displays;
        applied_displays = std::move(displays);
    } else {
        apply_error = result.error().message;
        apply_error_until = instant + apply_error_hold_seconds;
        applied.reset();
    }
}

}  // namespace tawnlit
