// Starts the screen output of this platform in the display folder given,
// applies the gains given, says "applied" on its standard output and waits to
// be killed: a session that never ends cleanly.
//
//   apply_and_wait DISPLAY_FOLDER RED GREEN BLUE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tawnlit/display/display_backend.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DISPLAY_FOLDER RED GREEN BLUE\n", argv[0]);
        return 2;
    }
    auto backend = tawnlit::start_display_backend(argv[1], /*fresh_start=*/true);
    const tawnlit::ApplyRequest request{.red = std::strtod(argv[2], nullptr),
                                        .green = std::strtod(argv[3], nullptr),
                                        .blue = std::strtod(argv[4], nullptr),
                                        .kelvin = 3000.0,
                                        .brightness = 1.0};
    const auto applied = backend->apply(request, {});
    if (!applied) {
        std::printf("failed: %s\n", applied.error().message.c_str());
        return 1;
    }
    std::printf("applied\n");
    std::fflush(stdout);
    for (;;) pause();
}
