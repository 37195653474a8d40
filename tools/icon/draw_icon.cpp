// Draws the program's icon: a rounded square with a warm amber-to-sand
// gradient and a cream sun with eight rays. Writes the PNG images of every
// size the program and its installers use, and the Windows icon file that
// holds the program's six sizes.
//
//   draw_icon OUTPUT_DIR
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Channels run from 0 to 1, as cairo expects. The constants divide by 255.0 because integer
// division would turn 0xE0 / 255 into 0 instead of about 0.878.
struct Colour {
    double r, g, b;
};

constexpr Colour amber{0xE0 / 255.0, 0x8A / 255.0, 0x2E / 255.0};
constexpr Colour sand{0xEE / 255.0, 0xCF / 255.0, 0x9A / 255.0};
constexpr Colour cream{0xFF / 255.0, 0xF7 / 255.0, 0xE6 / 255.0};

// Only adds the outline to the current path; the caller fills it. Cairo joins each arc to the
// previous one with a straight line, so the four corners, taken clockwise from the top right, also
// produce the sides. The radius must not exceed half the side.
void rounded_square(cairo_t* cr, double x, double y, double side, double radius) {
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - radius, y + radius, radius, -quarter, 0);
    cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, quarter);
    cairo_arc(cr, x + radius, y + side - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, x + radius, y + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

// Every length is a fraction of the size or side, so one routine serves all images. At 256 the
// margin is 10.24 and the side 235.52; at 16 the margin is 0 and the side 16.
void draw(cairo_t* cr, int size) {
    const double s = size;
    // Small sizes use the whole square so that the shape stays legible.
    const double margin = size <= 24 ? 0.0 : s * 0.04;
    const double side = s - 2 * margin;

    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, margin, 0, margin + side);
    cairo_pattern_add_color_stop_rgb(gradient, 0, amber.r, amber.g, amber.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, sand.r, sand.g, sand.b);
    rounded_square(cr, margin, margin, side, side * 0.22);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    // The context holds its own reference to the source pattern, so this releases only the one
    // created above.
    cairo_pattern_destroy(gradient);

    const double cx = s / 2;
    const double cy = s / 2;
    cairo_set_source_rgb(cr, cream.r, cream.g, cream.b);
    // At the smallest sizes a bolder sun and thicker rays keep the shape from
    // dissolving into the gradient.
    const bool small = size <= 24;
    cairo_arc(cr, cx, cy, side * (small ? 0.19 : 0.17), 0, 2 * std::numbers::pi);
    cairo_fill(cr);

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The floor of one pixel takes effect only below size 12: size 11 would give 0.99, while 16
    // gives 1.44.
    cairo_set_line_width(cr, std::max(1.0, side * (small ? 0.09 : 0.055)));
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * std::numbers::pi / 4;
        // Round caps reach half a line width past each end. At large sizes a ray therefore starts
        // near 0.2275 of the side, clear of the sun's edge at 0.17.
        const double inner = side * (small ? 0.29 : 0.255);
        const double outer = side * (small ? 0.41 : 0.355);
        cairo_move_to(cr, cx + inner * std::cos(angle), cy + inner * std::sin(angle));
        cairo_line_to(cr, cx + outer * std::cos(angle), cy + outer * std::sin(angle));
    }
    cairo_stroke(cr);
}

bool write_png(const std::string& path, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw(cr, size);
    cairo_destroy(cr);
    // Cairo calls on a failed surface or context do nothing and keep the error, so a failed
    // creation also shows up in this status.
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written) {
        std::cerr << "draw_icon: could not write " << path << "\n";
    }
    return written;
}

// A file that cannot be opened reads as empty, without an error.
std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Low byte first, as the icon format requires, whatever the host's byte order.
void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// An icon file whose images are PNG streams, one per size.
bool write_ico(const std::string& path, const std::vector<int>& sizes, const std::string& dir) {
    // All images are loaded first because the directory, which precedes them, needs their lengths.
    std::vector<std::vector<char>> images;
    for (int size : sizes) {
        images.push_back(read_file(dir + "/icon-" + std::to_string(size) + ".png"));
    }
    std::string out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, static_cast<unsigned>(sizes.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so at 102 for six
    // sizes.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Width and height have one byte each, and the format reads 0 as 256.
        const unsigned dimension = sizes[i] >= 256 ? 0 : static_cast<unsigned>(sizes[i]);
        out += static_cast<char>(dimension);
        out += static_cast<char>(dimension);
        out += '\0';  // no palette
        out += '\0';  // reserved
        put16(out, 1);   // colour planes
        put16(out, 32);  // bits per pixel
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Must keep the order of the directory entries, whose offsets were summed in that order.
    for (const auto& image : images) {
        out.append(image.begin(), image.end());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: draw_icon OUTPUT_DIR\n";
        return 2;
    }
    // The directory must already exist, as nothing here creates it.
    const std::string dir = argv[1];
    const std::vector<int> program_sizes{16, 24, 32, 48, 64, 256};
    bool ok = true;
    for (int size : program_sizes) {
        // The call stands before ok so that it still runs after an earlier failure, and every
        // image is attempted.
        ok = write_png(dir + "/icon-" + std::to_string(size) + ".png", size) && ok;
    }
    ok = write_png(dir + "/32x32.png", 32) && ok;
    ok = write_png(dir + "/128x128.png", 128) && ok;
    ok = write_png(dir + "/128x128@2x.png", 256) && ok;
    ok = write_png(dir + "/icon.png", 512) && ok;
    // Runs last because it reads back the PNG files written by the first loop, and is skipped if
    // any image failed.
    if (ok && !write_ico(dir + "/icon.ico", program_sizes, dir)) {
        std::cerr << "draw_icon: could not write " << dir << "/icon.ico\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
