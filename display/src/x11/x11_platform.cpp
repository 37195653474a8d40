#include "x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "windows/math/wide_text.h"
#include "x11/edid.h"

namespace tawnlit::x11 {
namespace {

constexpr std::size_t ramp_channel_size = 256;
constexpr long edid_property_longs = 256;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ScreenResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputInfoFree {
    void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct GammaFree {
    void operator()(XRRCrtcGamma* gamma) const { XRRFreeGamma(gamma); }
};
struct XFreeData {
    void operator()(unsigned char* data) const { XFree(data); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
using ScreenResourcesPtr = std::unique_ptr<XRRScreenResources, ScreenResourcesFree>;
using OutputInfoPtr = std::unique_ptr<XRROutputInfo, OutputInfoFree>;
using GammaPtr = std::unique_ptr<XRRCrtcGamma, GammaFree>;
using PropertyDataPtr = std::unique_ptr<unsigned char, XFreeData>;

// Catches the X errors of our own connection while it lives, instead of
// Xlib's default handler ending the process. Xlib has one handler per process:
// errors of other connections (the desktop toolkit's) go on to the handler
// that was installed before, which is put back afterwards. The connection is
// ours alone and is read only inside a trap, so every error of ours lands in
// one: the trap that waits for the server, or a later one when a trap ends
// without waiting (a gamma write that is confirmed with the next).
class ErrorTrap {
public:
    enum class AtEnd : std::uint8_t { Wait, DontWait };

    explicit ErrorTrap(Display* display, AtEnd at_end = AtEnd::Wait)
        : display_(display), synced_(at_end == AtEnd::DontWait) {
        state().display = display;
        state().error = 0;
        state().previous = XSetErrorHandler(&ErrorTrap::record);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() {
        if (!synced_) XSync(display_, False);
        XSetErrorHandler(state().previous);
        state().display = nullptr;
    }
    // Whether any request so far failed (waits for the server's replies).
    [[nodiscard]] bool failed() {
        XSync(display_, False);
        synced_ = true;
        return state().error != 0;
    }
    // Whether a request failed whose reply has already arrived.
    [[nodiscard]] bool failed_so_far() const { return state().error != 0; }

    // The resources named by the errors that arrived since the last call,
    // under any trap.
    [[nodiscard]] static std::vector<XID> take_failed_resources() {
        return std::exchange(state().failed_resources, {});
    }

private:
    using Handler = int (*)(Display*, XErrorEvent*);
    struct State {
        Display* display = nullptr;
        int error = 0;
        Handler previous = nullptr;
        std::vector<XID> failed_resources;
    };
    // Traps do not nest, and all display calls run under one lock.
    static State& state() {
        static State shared;
        return shared;
    }
    static int record(Display* display, XErrorEvent* event) {
        if (display == state().display) {
            state().error = event->error_code;
            state().failed_resources.push_back(event->resourceid);
            return 0;
        }
        return state().previous != nullptr ? state().previous(display, event) : 0;
    }
    Display* display_;
    bool synced_;
};

// The ticker's pause on our X connection. The server writes XRandR's events
// to the socket by itself, so a wait that ends early when the socket becomes
// readable learns of every change without a call of its own; what it learnt
// is taken by the display list under the engine's lock.
class ConnectionWatch final : public DisplayChangeWatch {
public:
    explicit ConnectionWatch(int descriptor) : descriptor_(descriptor) {}

    void wait_until(std::chrono::steady_clock::time_point deadline) override {
        // Once something has come, the socket stays readable until the list
        // reads it at the next tick: the rest of the wait has nothing to watch.
        while (!readable_.load(std::memory_order_acquire)) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec timeout{
                .tv_sec = static_cast<std::time_t>(seconds.count()),
                .tv_nsec = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
            // A closed connection (-1) is skipped by ppoll(), which then just sleeps.
            pollfd watched{.fd = descriptor_.load(std::memory_order_relaxed), .events = POLLIN,
                           .revents = 0};
            const int ready = ::ppoll(&watched, 1, &timeout, nullptr);
            // The time-out runs on the steady clock and never ends early.
            if (ready == 0) return;
            if (ready > 0 || errno != EINTR) {
                // A socket that ppoll() cannot look at is read all the same,
                // which lets Xlib find out what is wrong with it.
                readable_.store(true, std::memory_order_release);
            }
        }
        std::this_thread::sleep_until(deadline);
    }

    // Whether the socket was found readable since the last take_readable().
    [[nodiscard]] bool readable() const { return readable_.load(std::memory_order_acquire); }
    // Forgets it, before the socket is read, so that the wait watches again.
    void take_readable() { readable_.store(false, std::memory_order_release); }
    // The connection is closing: the wait no longer looks at its descriptor,
    // which the system may give to another file.
    void close() { descriptor_.store(-1, std::memory_order_relaxed); }

private:
    std::atomic<int> descriptor_;
    std::atomic<bool> readable_{false};
};

struct Output {
    std::string name;
    RRCrtc crtc = 0;
    int gamma_size = 0;
    std::optional<EdidIdentity> edid;
    std::string key;
};

struct OpenCrtc {
    RRCrtc crtc = 0;
    int gamma_size = 0;
};

// The outputs, their CRTCs, gamma sizes and keys are read once and then kept
// until XRandR reports a change of the screen, an output, a CRTC or an output
// property: reading them costs about two milliseconds of round trips and EDID
// on every apply, the change events cost nothing until they come.
class X11DisplayApi final : public DisplayApi {
public:
    const PlatformWords& words() const override { return x11_platform_words; }

    explicit X11DisplayApi(const char* display_name) : display_(XOpenDisplay(display_name)) {
        if (!display_) return;
        int error_base = 0;
        if (XRRQueryExtension(display_.get(), &event_base_, &error_base) == False) return;
        XRRSelectInput(display_.get(), DefaultRootWindow(display_.get()),
                       RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputPropertyNotifyMask);
        watching_ = true;
    }

    ~X11DisplayApi() override {
        if (watch_) watch_->close();
    }
    X11DisplayApi(const X11DisplayApi&) = delete;
    X11DisplayApi& operator=(const X11DisplayApi&) = delete;

    std::optional<DisplayDeviceRecord> enum_adapter(std::uint32_t index) override {
        // Each enumeration starts at index 0 and sees the outputs as they are now.
        if (index == 0) refresh();
        if (index >= outputs_.size()) return std::nullopt;
        DisplayDeviceRecord record;
        fill_field(record.device_name, outputs_[index].name);
        fill_field(record.device_string, "X11 output");
        record.state_flags = display_device_attached_to_desktop;
        return record;
    }

    std::optional<DisplayDeviceRecord> enum_first_monitor(std::u16string_view adapter_name) override {
        const Output* output = find(adapter_name);
        if (output == nullptr || !output->edid) return std::nullopt;
        DisplayDeviceRecord record;
        fill_field(record.device_name, output->name + "\\Monitor0");
        fill_field(record.device_string, monitor_name(*output));
        record.state_flags = display_device_attached_to_desktop;
        fill_field(record.device_id, output->key);
        return record;
    }

    DcHandle create_dc(std::u16string_view gdi_name) override {
        if (outputs_.empty()) refresh();
        const Output* output = find(gdi_name);
        if (output == nullptr) return 0;
        const DcHandle handle = next_dc_++;
        open_.emplace(handle, OpenCrtc{output->crtc, output->gamma_size});
        return handle;
    }

    void delete_dc(DcHandle dc) override { open_.erase(dc); }

    bool get_device_gamma_ramp(DcHandle dc, GammaRamp& ramp) override {
        const auto crtc = open_crtc(dc);
        if (!crtc) return false;
        ErrorTrap trap(display_.get());
        // The request waits for its reply, which brings any error with it.
        GammaPtr gamma(XRRGetCrtcGamma(display_.get(), crtc->crtc));
        if (trap.failed_so_far() || !gamma || crtc->gamma_size < 2 || gamma->size != crtc->gamma_size) {
            mark_stale();
            return false;
        }
        const auto count = static_cast<std::size_t>(crtc->gamma_size);
        const std::array<const unsigned short*, 3> channels{gamma->red, gamma->green, gamma->blue};
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const auto values =
                resample_channel(std::span<const std::uint16_t>(channels[c], count), ramp_channel_size);
            std::copy(values.begin(), values.end(), ramp.begin() + static_cast<std::ptrdiff_t>(c * ramp_channel_size));
        }
        return true;
    }

    bool set_device_gamma_ramp(DcHandle dc, const GammaRamp& ramp) override {
        const auto crtc = open_crtc(dc);
        if (!crtc) return false;
        const int size = crtc->gamma_size;
        if (size < 2 || outputs_.empty()) return false;
        GammaPtr gamma(XRRAllocGamma(size));
        if (!gamma) return false;
        const std::array<unsigned short*, 3> channels{gamma->red, gamma->green, gamma->blue};
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const auto values = resample_channel(
                std::span<const std::uint16_t>(ramp.data() + c * ramp_channel_size, ramp_channel_size),
                static_cast<std::size_t>(size));
            std::copy(values.begin(), values.end(), channels[c]);
        }
        // An apply writes every output in the order of the list; the write to
        // the last one waits for the server, once for all of them. A write
        // can fail only for a CRTC that changed after its change event was
        // read: the failure makes the next apply read the outputs again, and
        // until then that CRTC's writes are refused.
        note_failures();
        if (failed_crtc(crtc->crtc)) return false;
        ErrorTrap trap(display_.get(), ErrorTrap::AtEnd::DontWait);
        XRRSetCrtcGamma(display_.get(), crtc->crtc, gamma.get());
        if (crtc->crtc == outputs_.back().crtc) {
            (void)trap.failed();
        } else {
            XFlush(display_.get());
        }
        note_failures();
        return !failed_crtc(crtc->crtc);
    }

    std::optional<DisplayConfigBufferSizes> display_config_buffer_sizes() override {
        if (!display_) return std::nullopt;
        refresh();
        const auto count = static_cast<std::uint32_t>(outputs_.size());
        return DisplayConfigBufferSizes{count, count};
    }

    std::optional<std::vector<DisplayConfigPath>> query_display_config(
        DisplayConfigBufferSizes sizes) override {
        if (!display_) return std::nullopt;
        refresh();
        if (outputs_.size() > sizes.paths) return std::nullopt;
        std::vector<DisplayConfigPath> paths;
        for (std::uint32_t i = 0; i < outputs_.size(); ++i) {
            paths.push_back({.source_adapter = {},
                             .source_id = i,
                             .target_adapter = {},
                             .target_id = i,
                             .output_technology = is_built_in_connector(outputs_[i].name)
                                                      ? output_technology_internal
                                                      : output_technology_other});
        }
        return paths;
    }

    std::optional<DisplayConfigSourceName> source_name(AdapterId /*adapter*/, std::uint32_t id) override {
        if (id >= outputs_.size()) return std::nullopt;
        DisplayConfigSourceName name;
        fill_field(name.view_gdi_device_name, outputs_[id].name);
        return name;
    }

    std::optional<DisplayConfigTargetName> target_name(AdapterId /*adapter*/, std::uint32_t id) override {
        if (id >= outputs_.size()) return std::nullopt;
        const Output& output = outputs_[id];
        DisplayConfigTargetName name;
        fill_field(name.monitor_friendly_device_name, monitor_name(output));
        if (output.edid) fill_field(name.monitor_device_path, output.key);
        return name;
    }

    // The changes seen so far. The server writes XRandR's events (and
    // errors) to the socket by itself, so an empty socket and an empty queue
    // mean that nothing has changed, with no round trip, no error trap and no
    // read. Whether the socket holds something is what the watch's waiter
    // found, once a watch has been handed out: between changes that costs
    // nothing at all here. Without one it costs a poll() of the socket with
    // no wait. Only when something has arrived are the events taken, as
    // every enumeration takes them. (Watching the socket on the desktop
    // toolkit's main loop would serve as well, but the connection belongs to
    // this module and is used only under the engine's lock.)
    std::optional<std::uint64_t> display_change_count() override {
        if (!display_ || !watching_) return std::nullopt;
        const bool arrived =
            watch_ ? watch_->readable() : readable(ConnectionNumber(display_.get()));
        if (arrived || XQLength(display_.get()) > 0) {
            if (take_change_events()) mark_stale();
            note_failures();
        }
        return changes_;
    }

    bool display_changes_always_counted() override { return display_ && watching_; }

    std::shared_ptr<DisplayChangeWatch> change_watch() override {
        if (!display_ || !watching_) return nullptr;
        if (!watch_) watch_ = std::make_shared<ConnectionWatch>(ConnectionNumber(display_.get()));
        return watch_;
    }

private:
    static bool readable(int fd) {
        pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
        int ready = 0;
        do {
            ready = ::poll(&watched, 1, 0);
        } while (ready < 0 && errno == EINTR);
        // A connection that poll() cannot look at is read as before, which
        // lets Xlib find out what is wrong with it.
        return ready != 0;
    }

    // The outputs must be read again; a change that the count shows.
    void mark_stale() {
        stale_ = true;
        ++changes_;
    }

    static std::string monitor_name(const Output& output) {
        return output.edid && !output.edid->monitor_name.empty() ? output.edid->monitor_name
                                                                 : output.name;
    }

    const Output* find(std::u16string_view name) const {
        const std::string wanted = utf16_to_utf8(field_text(name));
        for (const Output& output : outputs_) {
            if (output.name == wanted) return &output;
        }
        return nullptr;
    }

    std::optional<OpenCrtc> open_crtc(DcHandle dc) const {
        if (!display_) return std::nullopt;
        const auto open = open_.find(dc);
        if (open == open_.end()) return std::nullopt;
        return open->second;
    }

    std::optional<EdidIdentity> read_edid(RROutput output) {
        const Atom edid_atom = XInternAtom(display_.get(), RR_PROPERTY_RANDR_EDID, True);
        if (edid_atom == None) return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* raw = nullptr;
        const int status = XRRGetOutputProperty(display_.get(), output, edid_atom, 0,
                                                edid_property_longs, False, False, AnyPropertyType,
                                                &type, &format, &items, &remaining, &raw);
        PropertyDataPtr data(raw);
        if (status != Success || format != 8 || !data) return std::nullopt;
        return parse_edid(std::span<const std::uint8_t>(data.get(), items));
    }

    // Takes the errors that have arrived: their CRTCs count as failed until
    // the outputs are read again, which the next enumeration does.
    void note_failures() {
        for (const XID resource : ErrorTrap::take_failed_resources()) {
            failed_crtcs_.push_back(resource);
            mark_stale();
        }
    }
    [[nodiscard]] bool failed_crtc(RRCrtc crtc) const {
        return std::find(failed_crtcs_.begin(), failed_crtcs_.end(), crtc) != failed_crtcs_.end();
    }

    // Reads the change events (and errors) that have arrived, without
    // waiting for any; true when one of them was XRandR's.
    bool take_change_events() {
        if (watch_) watch_->take_readable();
        ErrorTrap trap(display_.get(), ErrorTrap::AtEnd::DontWait);
        bool changed = false;
        while (XEventsQueued(display_.get(), QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            if (event.type == event_base_ + RRScreenChangeNotify || event.type == event_base_ + RRNotify) {
                XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
        return changed;
    }

    // Brings the outputs up to date when XRandR reported a change, a write
    // failed, or nothing tells us of changes.
    void refresh() {
        if (!display_) return;
        if (take_change_events()) mark_stale();
        note_failures();
        if (!stale_ && watching_) return;
        stale_ = false;
        failed_crtcs_.clear();
        read_outputs();
    }

    void read_outputs() {
        outputs_.clear();
        ErrorTrap trap(display_.get());
        ScreenResourcesPtr resources(
            XRRGetScreenResourcesCurrent(display_.get(), DefaultRootWindow(display_.get())));
        if (!resources) return;
        for (int i = 0; i < resources->noutput; ++i) {
            OutputInfoPtr info(XRRGetOutputInfo(display_.get(), resources.get(), resources->outputs[i]));
            if (!info || info->connection != RR_Connected || info->crtc == None) continue;
            Output output;
            output.name.assign(info->name, static_cast<std::size_t>(std::max(info->nameLen, 0)));
            output.crtc = info->crtc;
            output.gamma_size = XRRGetCrtcGammaSize(display_.get(), info->crtc);
            output.edid = read_edid(resources->outputs[i]);
            output.key = x11_display_key(output.name, output.edid);
            outputs_.push_back(std::move(output));
        }
        // A list read while the server refused a part of it is read again.
        if (trap.failed()) mark_stale();
        // Errors of writes made before this reading concern the old list.
        (void)ErrorTrap::take_failed_resources();
    }

    DisplayPtr display_;
    int event_base_ = 0;
    bool watching_ = false;  // XRandR reports changes to us
    bool stale_ = true;      // the outputs must be read before they are used
    std::uint64_t changes_ = 0;  // times the outputs were found stale
    std::vector<Output> outputs_;
    std::vector<RRCrtc> failed_crtcs_;  // writes refused since the outputs were read
    std::map<DcHandle, OpenCrtc> open_;
    DcHandle next_dc_ = 1;
    std::shared_ptr<ConnectionWatch> watch_;  // once handed out, it looks at the socket
};

constexpr std::uint32_t error_not_supported = 50;

class X11MagnificationThread final : public MagnificationThreadApi {
public:
    std::uint32_t current_thread_id() override { return 0; }
    bool mag_initialize() override { return false; }
    bool mag_set_fullscreen_color_effect(const ColorMatrix& /*matrix*/) override { return false; }
    void mag_uninitialize() override {}
    ThreadMessage get_message() override { return ThreadMessage::Quit; }
    void dispatch_message() override {}
    std::uint32_t last_error() override { return error_not_supported; }
    std::u16string format_message(std::uint32_t /*hresult*/) override { return {}; }
};

class X11MagnificationApi final : public MagnificationApi {
public:
    std::expected<std::thread, std::string> start_thread(
        std::string_view name, std::move_only_function<void()> body) override {
        // Linux thread names hold at most 15 bytes.
        std::string short_name(name.substr(0, 15));
        try {
            return std::thread([short_name = std::move(short_name), body = std::move(body)]() mutable {
                pthread_setname_np(pthread_self(), short_name.c_str());
                body();
            });
        } catch (const std::system_error& error) {
            return std::unexpected(error.code().message());
        }
    }
    std::unique_ptr<MagnificationThreadApi> create_thread_queue() override {
        return std::make_unique<X11MagnificationThread>();
    }
    void post_wake(std::uint32_t /*thread_id*/) override {}
    const PlatformWords& words() const override { return x11_platform_words; }
};

}  // namespace

std::vector<std::uint16_t> resample_channel(std::span<const std::uint16_t> channel, std::size_t size) {
    if (channel.size() == size) return {channel.begin(), channel.end()};
    std::vector<std::uint16_t> out(size, 0);
    if (channel.empty() || size == 0) return out;
    if (channel.size() == 1 || size == 1) {
        std::fill(out.begin(), out.end(), channel.front());
        return out;
    }
    const double scale = static_cast<double>(channel.size() - 1) / static_cast<double>(size - 1);
    for (std::size_t i = 0; i < size; ++i) {
        const double position = static_cast<double>(i) * scale;
        const auto lower = std::min(static_cast<std::size_t>(position), channel.size() - 2);
        const double t = position - static_cast<double>(lower);
        const double value = channel[lower] * (1.0 - t) + channel[lower + 1] * t;
        out[i] = static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
    }
    return out;
}

std::shared_ptr<DisplayApi> make_x11_display_api(const char* display_name) {
    return std::make_shared<X11DisplayApi>(display_name);
}

std::shared_ptr<MagnificationApi> make_x11_magnification_api() {
    return std::make_shared<X11MagnificationApi>();
}

}  // namespace tawnlit::x11

namespace tawnlit {

DisplayPlatform make_default_display_platform() {
    return {x11::make_x11_display_api(nullptr), x11::make_x11_magnification_api(),
            std::make_shared<SteadyWaitClock>()};
}

}  // namespace tawnlit
