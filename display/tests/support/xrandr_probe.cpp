/*
 * Opens its own connection to an X server and walks the outputs that are connected and driven by a
 * CRTC, either copying their gamma ramps or giving each a different one. Reading and writing share
 * that walk. connected() has to be true before either is called, as both use the connection
 * unchecked.
 */
#include "support/xrandr_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tawnlit::testing_support {

struct XrandrProbe::Connection {
    Display* display = nullptr;

    template <typename Visit>
    void for_each_output(Visit visit) {
        // The "Current" call returns what the server already knows without probing the outputs, so
        // they must have been probed before.
        XRRScreenResources* resources =
            XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            // An output that is switched off has no CRTC and hence no ramp. The name is valid only
            // during the visit, because the info is freed right after it.
            if (info->connection == RR_Connected && info->crtc != None) visit(info->name, info->crtc);
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
    }
};

XrandrProbe::XrandrProbe(const std::string& display_name) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display_name.c_str());
}

XrandrProbe::~XrandrProbe() {
    if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

bool XrandrProbe::connected() const { return connection_->display != nullptr; }

Gammas XrandrProbe::read() {
    Gammas gammas;
    connection_->for_each_output([&](const char* name, RRCrtc crtc) {
        XRRCrtcGamma* gamma = XRRGetCrtcGamma(connection_->display, crtc);
        std::vector<std::uint16_t> values;
        // With 256 entries a channel this gives 768 values: green starts at 256 and blue at 512.
        for (const unsigned short* channel : {gamma->red, gamma->green, gamma->blue}) {
            values.insert(values.end(), channel, channel + gamma->size);
        }
        XRRFreeGamma(gamma);
        gammas[name] = std::move(values);
    });
    return gammas;
}

void XrandrProbe::set_distinct() {
    int output = 0;
    connection_->for_each_output([&](const char*, RRCrtc crtc) {
        const int size = XRRGetCrtcGammaSize(connection_->display, crtc);
        XRRCrtcGamma* gamma = XRRAllocGamma(size);
        for (int i = 0; i < size; ++i) {
            // The second output's steepest ramp ends at 255 × 210 = 53550, which still fits 16
            // bits at 256 entries.
            gamma->red[i] = static_cast<unsigned short>(i * (200 + 10 * output));
            gamma->green[i] = static_cast<unsigned short>(i * (180 + 10 * output));
            gamma->blue[i] = static_cast<unsigned short>(i * (160 + 10 * output));
        }
        XRRSetCrtcGamma(connection_->display, crtc, gamma);
        XRRFreeGamma(gamma);
        ++output;
    });
    // Waits until the server has handled the requests, so other connections see the new ramps too.
    XSync(connection_->display, False);
}

}  // namespace tawnlit::testing_support
