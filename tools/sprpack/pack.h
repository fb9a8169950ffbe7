// The packing half of sprpack: trimming, placing images in power-of-two
// atlases, painting them with their padding, and the sprite sheet and
// animation texts. Failures throw sprpack::Error with the message to show.
#ifndef TREVAN_SPRPACK_PACK_H
#define TREVAN_SPRPACK_PACK_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sprpack {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message);

constexpr uint32_t MAX_FRAMES = 256;

struct Options {
    std::string input, out, prefix;
    bool prefix_given = false;
    uint32_t max_size = 2048;
    uint32_t padding = 1;
    bool trim = true;
    double pivot_x = 0.5, pivot_y = 0.5;
    std::map<std::string, std::pair<double, double>> pivots;
    uint32_t fps = 10;
    std::map<std::string, uint32_t> fps_of;
    std::map<std::string, bool> stops;
    std::map<std::string, std::pair<uint32_t, uint32_t>> strips;
};


struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // RGBA bytes as loaded, one word per texel
    uint32_t at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    }
    bool opaque_at(uint32_t x, uint32_t y) const { return (at(x, y) >> 24) != 0; }
};

// Half-open box of texels.
struct Box {
    int64_t left, top, right, bottom;
};

// A sprite or a sequence, as it goes into an atlas: a rectangle of `w` x `h`
// texels whose contents `paint` puts at (x, y).
struct Item {
    std::string name;
    std::vector<Picture> frames;  // one for a sprite
    bool sequence = false;
    // Sprite: the kept box of the picture and the texels left of the padding
    // that keep the pivot expressible (below).
    Box kept{};
    int64_t lead = 0;
    // Sequence: each frame's cell size, the picture texel at the cell's
    // corner, and the grid.
    int64_t cell_w = 0, cell_h = 0, cell_x = 0, cell_y = 0;
    uint32_t cols = 0, rows = 0;
    int64_t w = 0, h = 0;
    uint32_t atlas = 0;
    int64_t x = 0, y = 0;
};


// Sets an item's kept texels and its size in the atlas; fails when it does
// not fit an atlas of the largest size.
void shape(const Options& o, Item& it);

struct AtlasSize {
    int64_t width, height;
};
// Places every shaped item; the sizes of the atlases used, in order.
std::vector<AtlasSize> pack(const Options& o, std::vector<Item>& items);

// The pixels of one atlas (RGBA bytes, one word per texel).
std::vector<uint32_t> paint(const Options& o, const std::vector<Item>& items, uint32_t atlas, AtlasSize size);

// A placed sprite's source rectangle and pivot in atlas texels, as the sheet
// holds them.
struct SpritePlace {
    int64_t left, top, right, bottom;
    double cntr_x, cntr_y;
};
SpritePlace sprite_place(const Options& o, const Item& it);

// File name of atlas `index` for the output base name.
std::string atlas_name(const std::string& base, uint32_t index);
std::string sheet_text(const Options& o, const std::vector<Item>& items, size_t atlases, const std::string& base,
                       const std::string& source);
std::string anims_text(const Options& o, const std::vector<Item>& items);

}  // namespace sprpack

#endif
