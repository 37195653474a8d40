// Linux: the default window icon is decoded from the icon's PNG image built
// into the program, at the large-icon size (there is no system metric here).
#include <png.h>

#include <algorithm>

#include "tawnlit/config/app_config.h"

namespace tawnlit {

namespace {

std::optional<WindowIcon> decode_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    WindowIcon icon{static_cast<int>(image.width), static_cast<int>(image.height),
                    std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

}  // namespace

std::optional<WindowIcon> load_default_window_icon() {
    std::span<const IconImage> images = icon_images();
    auto found = std::ranges::find(images, icon_config.fallback_size, &IconImage::size);
    if (found == images.end()) {
        return std::nullopt;
    }
    return decode_png(found->png);
}

}  // namespace tawnlit
