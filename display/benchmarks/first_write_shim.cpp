// Loaded into the program by the at-rest benchmark (LD_PRELOAD): at the first
// XRRSetCrtcGamma it writes the CLOCK_MONOTONIC instant, in nanoseconds, to
// the descriptor named by TAWNLIT_FIRST_WRITE_FD, then passes every call on.
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::atomic<bool> reported{false};

void report_first_write() {
    if (reported.exchange(true)) return;
    const char* fd_text = std::getenv("TAWNLIT_FIRST_WRITE_FD");
    if (fd_text == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string line =
        std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
    const int fd = std::atoi(fd_text);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

extern "C" void XRRSetCrtcGamma(Display* display, RRCrtc crtc, XRRCrtcGamma* gamma) {
    using Real = void (*)(Display*, RRCrtc, XRRCrtcGamma*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XRRSetCrtcGamma"));
    report_first_write();
    real(display, crtc, gamma);
}
