// The helper of the at-rest benchmark (tools/bench/rest.sh), which measures the
// whole program from outside. Three jobs, one per first argument:
//   serve                 starts an Xorg of the dummy driver with two outputs,
//                         prints its display name, and stops it when standard
//                         input closes;
//   first-gamma SHIM PROGRAM…
//                         starts the program with SHIM preloaded and prints
//                         its pid, then the time from the start to its first
//                         XRRSetCrtcGamma (which SHIM reports) and to the
//                         first change of a CRTC's gamma;
//   close-windows         asks every shown top-level window on $DISPLAY to
//                         close, as a window manager's close button does
//                         (docks, such as a tray host, have none), and
//                         prints how many it asked;
//   apply                 on $DISPLAY: the median of one apply of the display
//                         backend to every output, and of the bare floor (one
//                         XRRSetCrtcGamma per output and one XSync).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/dummy_xorg.h"
#include "support/temp_dir.h"
#include "tawnlit/display/display_backend.h"

// Measures from the outside, so what it knows of the program comes through the X server, a pipe
// and the process it spawns. Results go to standard output and reasons for failure to standard
// error, with the job's return value as the exit status. The jobs that talk to X share one
// connection, which main opens and closes. The two that deal with gamma first list the lit CRTCs
// and keep that list to the end, so an output switched on midway is not counted. Timings use the
// steady clock, which the preloaded shim's report must share for the two to be subtracted.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Odd, so that the median is a real sample: of 2001 sorted values, index 1000 has 1000 on either
// side.
constexpr int samples = 2001;

struct ActiveCrtc {
    RRCrtc crtc = 0;
    int size = 0;
};

// A CRTC without a mode drives no output and is left out. The result is empty when the server
// gives no resources.
std::vector<ActiveCrtc> active_crtcs(Display* display) {
    std::vector<ActiveCrtc> crtcs;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return crtcs;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (info != nullptr && info->mode != None) {
            crtcs.push_back({resources->crtcs[i], XRRGetCrtcGammaSize(display, resources->crtcs[i])});
        }
        // Freed outside the branch above, because a CRTC that is switched off has an info to free
        // as well.
        if (info != nullptr) XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    return crtcs;
}

// Flattens the ramps into one list, CRTC by CRTC and red, green, blue within each, so that a plain
// comparison of two lists finds a change in any entry. Two CRTCs of 256 entries give 2 x 3 x 256 =
// 1536 values.
std::vector<unsigned short> gamma_of(Display* display, const std::vector<ActiveCrtc>& crtcs) {
    std::vector<unsigned short> values;
    for (const ActiveCrtc& crtc : crtcs) {
        XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, crtc.crtc);
        if (gamma == nullptr) continue;
        for (const unsigned short* channel : {gamma->red, gamma->green, gamma->blue}) {
            values.insert(values.end(), channel, channel + gamma->size);
        }
        XRRFreeGamma(gamma);
    }
    return values;
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty; with
// an even count the upper of the two middle values is returned.
double median_us(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int serve() {
    auto server = tawnlit::testing_support::DummyXorg::start();
    if (!server) {
        std::fprintf(stderr, "no X server: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("%s\n", (*server)->display_name().c_str());
    // The process now blocks until its input closes, so a name left in the stdio buffer would not
    // reach a reader waiting on a pipe.
    std::fflush(stdout);
    char buffer[64];
    // What arrives is thrown away; only the end of input, or a read error, ends the loop.
    // Returning then releases the server.
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

// Milliseconds from `start` to the instant written on `fd` (CLOCK_MONOTONIC
// nanoseconds, the clock of steady_clock here), or a negative value when
// nothing arrives in time.
double milliseconds_to_report(int fd, Clock::time_point start, std::chrono::milliseconds limit) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return -1;
    // Zeroed and read one byte short, so the text is terminated for atoll whatever arrives.
    char text[64] = {};
    if (::read(fd, text, sizeof text - 1) <= 0) return -1;
    const std::chrono::nanoseconds at(std::atoll(text));
    // A report of 5012300000 ns with a start at 5000000000 ns gives 12.3 ms.
    return std::chrono::duration<double, std::milli>(at - start.time_since_epoch()).count();
}

int first_gamma(Display* display, const char* shim, char** program) {
    const auto crtcs = active_crtcs(display);
    // Read before the program starts, as the state that a visible change is measured against.
    const auto before = gamma_of(display, crtcs);
    int report[2];
    if (pipe(report) != 0) return 1;
    // The child inherits the write end under the same number, as the pipe is not close-on-exec, so
    // the number can be passed as text. An LD_PRELOAD already set is dropped below in favour of
    // the shim.
    std::vector<std::string> environment{std::string("LD_PRELOAD=") + shim,
                                         "TAWNLIT_FIRST_WRITE_FD=" + std::to_string(report[1])};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("LD_PRELOAD=")) environment.emplace_back(*entry);
    }
    // Collected only once the list of strings is complete: a later insertion could move the
    // strings and leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const auto started = Clock::now();
    // No search of PATH is made, so the program must be given as a path.
    if (posix_spawn(&pid, program[0], nullptr, nullptr, program, envp.data()) != 0) {
        std::fprintf(stderr, "could not start %s\n", program[0]);
        return 1;
    }
    ::close(report[1]);
    // Printed and flushed before the wait, which can last 20 s. The program is left running;
    // nothing here waits for it or stops it.
    std::printf("pid %d\n", static_cast<int>(pid));
    std::fflush(stdout);
    double visible = -1;
    // Each look is a round trip to the server followed by a 200 us pause, which limits how finely
    // the visible time is known. It stays at -1 when nothing changes in 20 s.
    while (Clock::now() - started < 20s) {
        if (gamma_of(display, crtcs) != before) {
            visible = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(200us);
    }
    // Reading this late costs no accuracy: the instant was taken in the child and has been waiting
    // in the pipe.
    const double written = milliseconds_to_report(report[0], started, 1000ms);
    ::close(report[0]);
    std::printf("start to first gamma write: %.1f ms; to the first visible change: %.1f ms\n",
                written, visible);
    return 0;
}

// A window can list several types; a dock among the first 16 is enough. Without the property the
// format comes back as 0 and the answer is false.
bool is_dock(Display* display, Window window) {
    const Atom window_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, window_type, 0, 16, False, XA_ATOM, &type, &format,
                           &items, &remaining, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out format 32 data as an array of longs, also where a long has 64 bits, which
        // is why the cast to Atom fits.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + items, dock) != atoms + items;
    }
    if (data != nullptr) XFree(data);
    return found;
}

int close_windows(Display* display) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int asked = 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable || is_dock(display, children[i])) {
            continue;
        }
        ++asked;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent(display, children[i], False, NoEventMask, &event);
    }
    if (children != nullptr) XFree(children);
    // XSendEvent only queues; this sends the messages and waits until the server has handled them.
    // The number printed is of windows asked, not of windows closed.
    XSync(display, False);
    std::printf("%d\n", asked);
    return 0;
}

int apply(Display* display) {
    const auto crtcs = active_crtcs(display);

    // The floor: the same ramps written without any bookkeeping.
    std::vector<double> floor;
    for (int i = 0; i < samples; ++i) {
        const auto started = Clock::now();
        for (const ActiveCrtc& crtc : crtcs) {
            XRRCrtcGamma* gamma = XRRAllocGamma(crtc.size);
            for (int j = 0; j < crtc.size; ++j) {
                // Scales the index to the full 16-bit range: entry 128 of 256 is 128 * 65535 / 255
                // = 32896. The max avoids a division by zero for a ramp of one entry.
                const auto value = static_cast<unsigned short>(j * 65535 / std::max(1, crtc.size - 1));
                gamma->red[j] = value;
                // The green gain runs from 0.80 to 0.89 and starts again, so no write repeats the
                // one before it.
                gamma->green[j] = static_cast<unsigned short>(value * (0.8 + (i % 10) * 0.01));
                gamma->blue[j] = static_cast<unsigned short>(value * 0.6);
            }
            XRRSetCrtcGamma(display, crtc.crtc, gamma);
            XRRFreeGamma(gamma);
        }
        // Without the wait for the server, only the queueing of the requests would be timed.
        XSync(display, False);
        floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }

    // Declared before the backend, so the folder outlives it on the early return too.
    tawnlit::testing_support::TempDir dir;
    auto backend = tawnlit::start_display_backend(dir.path() / "display", true);
    std::vector<double> applies;
    const std::vector<std::string> excluded;
    for (int i = 0; i < samples; ++i) {
        // The same gains as the floor at the same step (green is 0.83 at i = 3), so that the two
        // medians compare like with like.
        const tawnlit::ApplyRequest request{1.0, 0.8 + (i % 10) * 0.01, 0.6, 4000.0, 1.0};
        const auto started = Clock::now();
        const auto result = backend->apply(request, excluded);
        applies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        if (!result) {
            std::fprintf(stderr, "apply failed: %s\n", result.error().message.c_str());
            return 1;
        }
    }
    (void)backend->restore();
    backend.reset();

    const double apply_us = median_us(applies);
    const double floor_us = median_us(floor);
    std::printf("one apply on %zu outputs: %.1f us\n", crtcs.size(), apply_us);
    std::printf("bare floor (%zu x XRRSetCrtcGamma + XSync): %.1f us\n", crtcs.size(), floor_us);
    std::printf("apply / floor: %.2f\n", apply_us / floor_us);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string job = argc > 1 ? argv[1] : "";
    if (job == "serve") return serve();
    // The program to start is argv[3], so first-gamma needs at least four arguments, counting the
    // name of this helper.
    if (job != "close-windows" && job != "apply" && !(job == "first-gamma" && argc > 3)) {
        std::fprintf(stderr,
                     "usage: %s serve | first-gamma SHIM PROGRAM [ARGUMENT...] | close-windows | apply\n",
                     argv[0]);
        return 2;
    }
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr),
                                                                     &XCloseDisplay);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    // The tail of argv is already null-terminated, so it serves as the argument list of the new
    // program.
    if (job == "first-gamma") return first_gamma(display.get(), argv[2], argv + 3);
    if (job == "close-windows") return close_windows(display.get());
    return apply(display.get());
}
