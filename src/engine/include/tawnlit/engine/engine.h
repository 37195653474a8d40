// The colour engine: the one process-wide colour state. It holds the user's
// preferences together with everything that is not saved (a temporary
// adjustment, the last schedule evaluation, the gains on screen, the running
// fade, the banner and apply-error texts) and owns the display backend.
//
// The engine lives behind the shared state `engine` (a Shared<Engine>); every
// member function here runs while its caller holds that lock, and none takes a
// lock itself. Apart from tick() and end_session() nothing here touches the
// screen: the ticker's next tick, within 250 ms, shows what the operations
// changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tawnlit/shell_api/shared_state.h"
#include "tawnlit/core.h"
#include "tawnlit/display/display_backend.h"
#include "tawnlit/model/preferences.h"
#include "tawnlit/model/preferences_file.h"
#include "tawnlit/schedule/schedule_evaluation.h"
#include "tawnlit/schedule/zone.h"

namespace tawnlit {

// The marker of a running session in the application-data folder: written by
// setup, deleted by Engine::end_session once the original colours are back.
inline constexpr std::string_view session_marker_file_name = "session.active";

// A channel counts as changed (a new target, gains different from the applied
// ones) only when it moves by more than this.
inline constexpr double gain_change_tolerance = 1e-4;
// A change beyond this in some channel fades in; within it, it is shown at once.
inline constexpr double fade_threshold = 0.02;
// The fade runs over this many seconds after it started.
inline constexpr double fade_seconds = 1.0;
// How long the colours stay inactive after a failed apply.
inline constexpr double apply_error_hold_seconds = 30.0;

// The gains that leave the screen unchanged; they stand for the screen's state
// when nothing of this session is applied.
inline constexpr ChannelGains neutral_gains{1.0, 1.0, 1.0};

// A red style as the `style` action names it; in a RawTarget it is the two
// flags: Warm sets neither, Red sets red_night, RedOnly sets both.
enum class RedStyle : std::uint8_t { Warm = 0, Red = 1, RedOnly = 2 };

// The names of the red styles, indexed by their RedStyle value.
inline constexpr std::array<std::string_view, 3> red_style_names{"warm", "red", "redOnly"};

// "warm", "red" or "redOnly", exactly (case-sensitive). Any other text fails
// with "unknown variant `{text}`, expected one of `warm`, `red`, `redOnly`".
// Pure.
[[nodiscard]] std::expected<RedStyle, std::string> parse_red_style(std::string_view text);

// The running fade: the gains on screen when it began, the gains it ends on,
// and when it began (Unix seconds).
struct Transition {
    ChannelGains from{};
    ChannelGains to{};
    double started_at = 0.0;
};

// Why resume_adjustment refused: the settings section the caller shows so that
// the user can do what is missing ("setup").
struct Refusal {
    std::string section_key;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The smoothstep mix of two gains: t is clamped to 0..1 (1 when not finite),
// w = t²(3 − 2t), each channel from + (to − from)·w. Pure.
[[nodiscard]] ChannelGains blend_gains(const ChannelGains& from, const ChannelGains& to, double t);

// The channel gains of the last few targets asked for: on most ticks the
// target is the one of the tick before, and its gains need no new maths.
class TargetGains {
public:
    // kelvin_to_gains of the target's kelvin, brightness and style code.
    [[nodiscard]] ChannelGains of(const RawTarget& target);

private:
    struct Known {
        RawTarget target;
        ChannelGains gains;
    };
    // A ramp between red styles asks for two targets on each tick.
    std::array<std::optional<Known>, 2> known_{};
    std::size_t next_ = 0;
};

// Reads the computer's time zone; the engine asks it at every refresh.
using SystemZoneReader = std::function<Zone()>;

// What setup hands to the engine it builds.
struct EngineStart {
    LoadedPreferences preferences;            // the record, the load notice, the saving flag
    std::filesystem::path config_dir;         // the application-data folder
    std::unique_ptr<DisplayBackend> backend;  // never null
    double now = 0.0;                         // the clock read at setup
    Zone system_zone = Zone::utc();           // the zone read at setup
    // The real system zone in the program; tests pass a fixed zone.
    SystemZoneReader read_system_zone = &system_time_zone;
};

class Engine {
public:
    // Takes everything from `start`; the first evaluation comes from the
    // refresh that the caller runs right after (setup refreshes at start.now).
    explicit Engine(EngineStart start);

    Engine(Engine&&) = default;
    Engine& operator=(Engine&&) = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() = default;

    // The fields, public because the page actions change several of them
    // directly; Unix seconds throughout.
    Preferences prefs;                              // saved through save_preferences()
    std::optional<RawTarget> adjustment;            // temporary target in place of the schedule's
    std::optional<double> adjustment_until;         // end of the adjustment; none: until cleared
    std::optional<double> strength_override;        // temporary strength of the intensity control
    std::optional<ScheduleEvaluation> evaluation;   // the schedule at `now`
    std::optional<ChannelGains> applied;            // gains last applied; none: nothing on screen
    std::vector<std::string> applied_excluded;      // the excluded keys `applied` was shown with
    std::vector<std::string> applied_displays;      // the displays attached when it was shown
    std::optional<Transition> transition;           // the running fade
    std::optional<std::string> notice;              // the banner
    std::optional<std::string> apply_error;         // while set, the colours are inactive
    double apply_error_until = 0.0;                 // when apply_error expires
    std::unique_ptr<DisplayBackend> backend;        // owned for the whole session
    double now = 0.0;                               // the instant of the last refresh
    Zone system_zone;                               // read again at every refresh
    std::filesystem::path config_dir;               // folder of preferences.json and the marker
    bool saving_enabled = true;                     // decided once by the load
    // Why saving is disabled: the load's notice, kept for the rest of the
    // process (unlike `notice`, which "Activate" clears) so that every page
    // can say why nothing is kept. None while saving is enabled.
    std::optional<std::string> saving_disabled_reason;

    // Brings the engine to `instant`: ends an adjustment whose end has come (with
    // its temporary strength, nothing saved), ends a pause whose end has come
    // (saved), reads the system zone and evaluates the schedule afresh.
    void refresh(double instant);

    // Whether the colours are inactive: setup not completed, paused until
    // activated, a pause that ends after `now`, no evaluation, or an apply error
    // held. Reads the record only (`now` stands for the present).
    [[nodiscard]] bool is_paused() const;

    // The target in force: a held target outside manual mode (its kelvin capped
    // at the strict day kelvin under strict), else the adjustment, the
    // evaluation's target or the manual target, the first that is set.
    [[nodiscard]] RawTarget current_target() const;

    // "Activate": refuses with the section "setup" and changes nothing before
    // setup is completed; otherwise clears the apply error, the banner and both
    // pauses, saves and refreshes at `now`. The adjustment, the held target and
    // the fade stay.
    [[nodiscard]] std::expected<void, Refusal> resume_adjustment();

    // Holds the original colours: for `minutes` after `now`, until the next
    // phase change (`next_phase`), or until activated; then saves and refreshes
    // at `now`. Minutes of 0 or less end the pause at once; minutes so many that
    // the end is no finite instant hold the colours until activated.
    void pause_colors(std::optional<double> minutes, bool next_phase);

    // Changes the target in force: a kelvin (clamped; the target becomes warm),
    // a brightness (clamped; the red flags stay), a style, in this order; stores
    // it as the manual target in manual mode, else as the held target when one is
    // held, else as an adjustment until the schedule's next change. Outside
    // manual mode the kelvin is capped at the strict day kelvin under strict.
    // Saves and refreshes at `now`. With nothing given the target in force
    // itself is stored.
    void set_target(std::optional<double> kelvin, std::optional<double> brightness,
                    std::optional<RedStyle> style);

    // Adds `text` to the banner, after what it holds. The reason saving is
    // disabled is shown ahead of every banner already, so it is not repeated.
    void add_notice(std::string_view text);

    // Ends the session: puts the original colours back and forgets the applied
    // gains; only when that succeeded is the session marker deleted, so that a
    // failed restore leaves the marker for the next start's crash recovery.
    // Nothing is saved; failures are not reported. Blocks on the backend.
    void end_session();

    // Writes `prefs` to preferences.json while saving is enabled; a failure
    // becomes the banner. Blocking file I/O under the engine lock.
    void save_preferences();

    // One step of the ticker: refreshes at `instant`, expires a held apply error,
    // restores the original colours when they have become inactive, otherwise
    // computes the target gains, fades over a second towards a change beyond
    // 0.02 (a target that moves by no more than 0.02 from a running fade's end
    // moves that end and keeps the fade's start and clock), and applies what is
    // to be shown unless it is already on screen with the same excluded keys
    // on the same attached displays. A failed apply holds the colours inactive
    // for 30 s; a failed restore becomes the banner. Calls the backend under
    // the caller's lock; with nothing changed only displays_are(), and then
    // it allocates nothing.
    void tick(double instant);

private:
    SystemZoneReader read_system_zone_;
    ScheduleEvaluator evaluator_;
    TargetGains target_gains_;
};

// The shared state `engine`: the one Engine behind its mutex.
using SharedEngine = Shared<Engine>;

}  // namespace tawnlit
