// Reads and sets the CRTC gamma of every connected output straight through
// XRandR, beside the code under test.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tawnlit::testing_support {

// Each output's CRTC gamma, red then green then blue.
using Gammas = std::map<std::string, std::vector<std::uint16_t>>;

class XrandrProbe {
public:
    explicit XrandrProbe(const std::string& display_name);
    XrandrProbe(const XrandrProbe&) = delete;
    XrandrProbe& operator=(const XrandrProbe&) = delete;
    ~XrandrProbe();

    [[nodiscard]] bool connected() const;
    [[nodiscard]] Gammas read();
    // Gives every output a ramp of its own: entry i of channel c is i × step(output, c).
    void set_distinct();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace tawnlit::testing_support
