// sprpack: packs a folder of PNG images into power-of-two atlas PNGs, a
// sprite sheet description (for sprsheet.init) and an animation description
// (for anim.init).
//
//   sprpack [options] INPUT_FOLDER OUT
//
// Writes OUT.mml, OUT.png (OUT_2.png, ... when one atlas is not enough) and,
// when there are sequences, OUT_anims.mml. See README.md beside this file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <stb/stb_rect_pack.h>

#include "image.h"
#include "memory.h"
#include "utils.h"

namespace {

const char* const USAGE =
    "usage: sprpack [options] INPUT_FOLDER OUT\n"
    "  writes OUT.mml (sprite sheet), OUT.png (+ OUT_2.png, ...) and OUT_anims.mml\n"
    "  --prefix P          texture folder as the game loads it (default: the folder of OUT)\n"
    "  --max-size N        largest atlas side, a power of two 64-16384 (default 2048)\n"
    "  --padding N         texels around each image, 0-16 (default 1)\n"
    "  --no-trim           keep transparent borders\n"
    "  --pivot X,Y         pivot as fractions of the image size (default 0.5,0.5)\n"
    "  --pivot NAME=X,Y    the pivot of one sprite\n"
    "  --fps N             frame rate of every sequence (default 10)\n"
    "  --fps NAME=N        the frame rate of one sequence\n"
    "  --stop NAME         the sequence stays on its last frame instead of looping\n"
    "  --strip NAME=WxH    NAME.png is a strip of WxH frames (rows left to right, top to bottom)\n";

// Bounds on what a folder may ask for, so hostile input ends with a message.
constexpr size_t MAX_FILES = 4096;
constexpr uint64_t MAX_TOTAL_PIXELS = uint64_t{1} << 26;
constexpr size_t MAX_NAME = 31;
constexpr uint32_t MAX_FRAMES = 256;
constexpr uint32_t MAX_PADDING = 16;
constexpr uint32_t MAX_FPS = 1000;
constexpr size_t MAX_PREFIX = 200;

[[noreturn]] void _fail(const std::string& message) {
    fprintf(stderr, "sprpack: %s\n", message.c_str());
    exit(1);
}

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

bool _is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

void _check_name(const std::string& name, const std::string& what) {
    if (name.empty() || name.size() > MAX_NAME)
        _fail(what + " '" + name + "': names are 1 to " + std::to_string(MAX_NAME) + " characters");
    for (char c : name)
        if (!_is_name_char(c))
            _fail(what + " '" + name + "': names use only letters, digits, '_', '-' and '.'");
}

uint32_t _parse_uint(const std::string& text, uint32_t low, uint32_t high, const std::string& what) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        _fail(what + ": '" + text + "' is not a whole number");
    uint32_t v = static_cast<uint32_t>(std::stoul(text));
    if (v < low || v > high)
        _fail(what + ": " + text + " is outside " + std::to_string(low) + "-" + std::to_string(high));
    return v;
}

std::pair<double, double> _parse_pivot(const std::string& text) {
    double x = 0, y = 0;
    char extra = 0;
    if (sscanf(text.c_str(), "%lf,%lf%c", &x, &y, &extra) != 2 || !std::isfinite(x) || !std::isfinite(y) ||
        std::fabs(x) > 16 || std::fabs(y) > 16)
        _fail("--pivot: '" + text + "' is not X,Y (fractions of the image size, at most 16 away)");
    return {x, y};
}

// "NAME=VALUE" into its parts; false when there is no '='.
bool _split_named(const std::string& text, std::string* name, std::string* value) {
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    *name = text.substr(0, eq);
    *value = text.substr(eq + 1);
    _check_name(*name, "option for");
    return true;
}

Options _parse_args(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                _fail(arg + " needs a value\n" + USAGE);
            return argv[++i];
        };
        std::string name, rest;
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            exit(0);
        } else if (arg == "--prefix") {
            o.prefix = value();
            o.prefix_given = true;
        } else if (arg == "--max-size") {
            o.max_size = _parse_uint(value(), 64, IMAGE_MAX_SIDE, "--max-size");
            if (o.max_size & (o.max_size - 1))
                _fail("--max-size: " + std::to_string(o.max_size) + " is not a power of two");
        } else if (arg == "--padding") {
            o.padding = _parse_uint(value(), 0, MAX_PADDING, "--padding");
        } else if (arg == "--no-trim") {
            o.trim = false;
        } else if (arg == "--pivot") {
            std::string v = value();
            if (_split_named(v, &name, &rest))
                o.pivots[name] = _parse_pivot(rest);
            else
                std::tie(o.pivot_x, o.pivot_y) = _parse_pivot(v);
        } else if (arg == "--fps") {
            std::string v = value();
            if (_split_named(v, &name, &rest))
                o.fps_of[name] = _parse_uint(rest, 1, MAX_FPS, "--fps");
            else
                o.fps = _parse_uint(v, 1, MAX_FPS, "--fps");
        } else if (arg == "--stop") {
            std::string v = value();
            _check_name(v, "--stop");
            o.stops[v] = true;
        } else if (arg == "--strip") {
            std::string v = value();
            if (!_split_named(v, &name, &rest))
                _fail("--strip: '" + v + "' is not NAME=WxH");
            size_t x = rest.find('x');
            if (x == std::string::npos)
                _fail("--strip: '" + v + "' is not NAME=WxH");
            o.strips[name] = {_parse_uint(rest.substr(0, x), 1, IMAGE_MAX_SIDE, "--strip width"),
                              _parse_uint(rest.substr(x + 1), 1, IMAGE_MAX_SIDE, "--strip height")};
        } else if (arg.size() > 1 && arg[0] == '-') {
            _fail("unknown option " + arg + "\n" + USAGE);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        _fail(std::string("expected INPUT_FOLDER and OUT\n") + USAGE);
    o.input = positional[0];
    o.out = positional[1];
    if (!o.prefix_given) {
        std::filesystem::path folder = std::filesystem::path(o.out).parent_path();
        if (!folder.empty() && folder.is_relative())
            o.prefix = folder.generic_string() + "/";
    }
    if (o.prefix.size() > MAX_PREFIX)
        _fail("--prefix: longer than " + std::to_string(MAX_PREFIX) + " characters");
    for (char c : o.prefix)
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '(' || c == ')' || c == '#' || c == 0x7F)
            _fail("--prefix: '" + o.prefix + "' holds a space, quote, parenthesis, '#' or control character");
    return o;
}

// The size from a PNG's header, read before decoding so that a huge image is
// refused without allocating for it.
void _png_size(const std::string& path, uint32_t* width, uint32_t* height) {
    unsigned char head[24];
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof(head)) ||
        memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0)
        _fail(path + ": not a PNG file");
    auto be32 = [&](int at) {
        return (uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) | (uint32_t{head[at + 2]} << 8) |
               uint32_t{head[at + 3]};
    };
    *width = be32(16);
    *height = be32(20);
}

Picture _load_png(const std::string& path, const Options& o, uint64_t* total_pixels) {
    uint32_t w = 0, h = 0;
    _png_size(path, &w, &h);
    if (w == 0 || h == 0 || w > o.max_size || h > o.max_size)
        _fail(path + ": " + std::to_string(w) + "x" + std::to_string(h) +
              " does not fit an atlas of at most " + std::to_string(o.max_size) + " texels a side");
    *total_pixels += uint64_t{w} * h;
    if (*total_pixels > MAX_TOTAL_PIXELS)
        _fail("the images hold more than " + std::to_string(MAX_TOTAL_PIXELS) + " texels together");
    uint32_t lw = 0, lh = 0, format = 0;
    void* data = image_load(path.c_str(), &lw, &lh, &format);
    if (!data)
        _fail(path + ": the PNG cannot be decoded");
    if (lw != w || lh != h || format != IMAGE_FORMAT_RGBA8888) {
        mem_free(data);
        _fail(path + ": the PNG cannot be decoded");
    }
    Picture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(size_t{w} * h);
    memcpy(p.pixels.data(), data, p.pixels.size() * 4);
    mem_free(data);
    return p;
}

// The smallest box holding every texel with some alpha; a picture with none
// keeps its top-left texel.
Box _content(const Picture& p) {
    Box b{p.width, p.height, 0, 0};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (p.opaque_at(x, y)) {
                b.left = std::min<int64_t>(b.left, x);
                b.top = std::min<int64_t>(b.top, y);
                b.right = std::max<int64_t>(b.right, x + 1);
                b.bottom = std::max<int64_t>(b.bottom, y + 1);
            }
    if (b.right == 0)
        b = Box{0, 0, 1, 1};
    return b;
}

std::pair<double, double> _pivot_of(const Options& o, const Item& it) {
    auto found = o.pivots.find(it.name);
    std::pair<double, double> f = found != o.pivots.end() ? found->second : std::make_pair(o.pivot_x, o.pivot_y);
    return {f.first * it.frames[0].width, f.second * it.frames[0].height};
}

// The pivot in atlas texels. The sheet puts the middle of the source
// rectangle, floor((left + right) / 2), at the pivot's offset; for an odd
// width that middle is half a texel left of the true one, which the half
// subtracted here makes good.
std::pair<double, double> _cntr(const Options& o, const Item& it, int64_t content_x, int64_t content_y) {
    auto [px, py] = _pivot_of(o, it);
    int64_t kw = it.kept.right - it.kept.left, kh = it.kept.bottom - it.kept.top;
    return {content_x + px - it.kept.left - (kw % 2 ? 0.5 : 0.0),
            content_y + py - it.kept.top - (kh % 2 ? 0.5 : 0.0)};
}

void _shape_sprite(const Options& o, Item& it) {
    const Picture& p = it.frames[0];
    it.kept = o.trim ? _content(p) : Box{0, 0, p.width, p.height};
    int64_t pad = o.padding;
    // The sheet reads a pivot with both coordinates negative as none: where
    // the pivot lies left of and above the kept box, empty texels before the
    // padding keep its x at 0 or more wherever the item lands.
    auto [cx, cy] = _cntr(o, it, pad, pad);
    if (cx < 0 && cy < 0)
        it.lead = static_cast<int64_t>(std::ceil(-cx));
    it.w = it.lead + (it.kept.right - it.kept.left) + 2 * pad;
    it.h = (it.kept.bottom - it.kept.top) + 2 * pad;
}

// Frames are cells of one size in a grid, drawn centred: trimming takes the
// same count of empty texels from both sides, so the middle stays where it
// was, and the padding is a transparent margin inside each cell.
void _shape_sequence(const Options& o, Item& it) {
    const uint32_t W = it.frames[0].width, H = it.frames[0].height;
    int64_t margin_x = 0, margin_y = 0;
    if (o.trim) {
        Box all{W, H, 0, 0};
        for (const Picture& f : it.frames) {
            Box b = _content(f);
            all = Box{std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                      std::max(all.bottom, b.bottom)};
        }
        margin_x = std::min<int64_t>(all.left, W - all.right);
        margin_y = std::min<int64_t>(all.top, H - all.bottom);
    }
    int64_t pad = o.padding;
    it.cell_x = margin_x - pad;
    it.cell_y = margin_y - pad;
    it.cell_w = W - 2 * margin_x + 2 * pad;
    it.cell_h = H - 2 * margin_y + 2 * pad;
    uint32_t n = static_cast<uint32_t>(it.frames.size());
    uint32_t cols = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    cols = static_cast<uint32_t>(std::min<int64_t>(cols, o.max_size / it.cell_w));
    if (cols == 0)
        _fail(it.name + ": a frame with its padding is wider than " + std::to_string(o.max_size));
    it.cols = cols;
    it.rows = (n + cols - 1) / cols;
    it.w = it.cell_w * cols;
    it.h = it.cell_h * it.rows;
    if (it.h > o.max_size)
        _fail(it.name + ": " + std::to_string(n) + " frames do not fit an atlas of " + std::to_string(o.max_size));
}

// Items in a fixed order (sprites and sequences by name), each with its own
// pictures.
std::vector<Item> _read_folder(const Options& o) {
    std::error_code error;
    std::filesystem::directory_iterator dir(o.input, error);
    if (error)
        _fail(o.input + ": " + error.message());
    std::vector<std::string> files;
    for (const auto& entry : dir) {
        std::string file = entry.path().filename().string();
        if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0 || !entry.is_regular_file())
            continue;
        if (files.size() == MAX_FILES)
            _fail(o.input + ": more than " + std::to_string(MAX_FILES) + " PNG files");
        files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
        _fail(o.input + ": no PNG files");

    // Numbered frames: NAME_N.png for two or more N form the sequence NAME.
    std::map<std::string, std::map<uint32_t, std::string>> numbered;
    std::map<std::string, std::string> single;
    for (const std::string& file : files) {
        std::string name = file.substr(0, file.size() - 4);
        _check_name(name, "image");
        size_t cut = name.find_last_of('_');
        bool digits = cut != std::string::npos && cut > 0 && cut + 1 < name.size() && name.size() - cut <= 5 &&
                      name.find_first_not_of("0123456789", cut + 1) == std::string::npos;
        if (digits && !o.strips.count(name)) {
            std::string base = name.substr(0, cut);
            uint32_t number = static_cast<uint32_t>(std::stoul(name.substr(cut + 1)));
            auto& frames = numbered[base];
            if (frames.count(number))
                _fail(file + ": frame " + std::to_string(number) + " of " + base + " is also " +
                      frames[number] + ".png");
            frames[number] = name;
        } else {
            single[name] = file;
        }
    }
    for (auto it = numbered.begin(); it != numbered.end();) {
        if (it->second.size() == 1) {
            single[it->second.begin()->second] = it->second.begin()->second + ".png";
            it = numbered.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [name, size] : o.strips)
        if (!single.count(name))
            _fail("--strip " + name + ": there is no " + name + ".png");

    uint64_t total = 0;
    std::map<std::string, Item> items;
    auto add = [&](const std::string& name) -> Item& {
        if (items.count(name))
            _fail(name + ": a sprite and a sequence have that name");
        Item& it = items[name];
        it.name = name;
        return it;
    };
    for (const auto& [base, frames] : numbered) {
        Item& it = add(base);
        it.sequence = true;
        uint32_t expected = frames.begin()->first;
        if (expected > 1)
            _fail(base + ": frames are numbered from 0 or 1, the first is " + std::to_string(expected));
        for (const auto& [number, name] : frames) {
            if (number != expected)
                _fail(base + ": frame " + std::to_string(expected) + " is missing");
            ++expected;
            it.frames.push_back(_load_png(o.input + "/" + name + ".png", o, &total));
            const Picture& f = it.frames.back();
            if (f.width != it.frames[0].width || f.height != it.frames[0].height)
                _fail(name + ".png: the frames of " + base + " differ in size");
        }
    }
    for (const auto& [name, file] : single) {
        Picture p = _load_png(o.input + "/" + file, o, &total);
        auto strip = o.strips.find(name);
        Item& it = add(name);
        if (strip == o.strips.end()) {
            it.frames.push_back(std::move(p));
            continue;
        }
        auto [fw, fh] = strip->second;
        if (p.width % fw || p.height % fh)
            _fail(file + ": " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                  " is not whole frames of " + std::to_string(fw) + "x" + std::to_string(fh));
        it.sequence = true;
        for (uint32_t y = 0; y < p.height; y += fh)
            for (uint32_t x = 0; x < p.width; x += fw) {
                Picture f;
                f.width = fw;
                f.height = fh;
                f.pixels.resize(size_t{fw} * fh);
                for (uint32_t j = 0; j < fh; ++j)
                    for (uint32_t i = 0; i < fw; ++i)
                        f.pixels[size_t{j} * fw + i] = p.at(x + i, y + j);
                it.frames.push_back(std::move(f));
            }
        if (it.frames.size() < 2)
            _fail(file + ": a strip needs at least 2 frames");
    }

    std::vector<Item> out;
    for (auto& [name, it] : items) {
        if (it.frames.size() > MAX_FRAMES)
            _fail(name + ": more than " + std::to_string(MAX_FRAMES) + " frames");
        if (it.sequence)
            _shape_sequence(o, it);
        else
            _shape_sprite(o, it);
        if (it.w > o.max_size || it.h > o.max_size)
            _fail(name + ": with its padding it does not fit an atlas of " + std::to_string(o.max_size));
        out.push_back(std::move(it));
    }
    for (const auto& [name, v] : o.fps_of)
        if (!items.count(name) || !items[name].sequence)
            _fail("--fps " + name + ": there is no sequence of that name");
    for (const auto& [name, v] : o.stops)
        if (!items.count(name) || !items[name].sequence)
            _fail("--stop " + name + ": there is no sequence of that name");
    for (const auto& [name, v] : o.pivots)
        if (!items.count(name) || items[name].sequence)
            _fail("--pivot " + name + ": there is no sprite of that name (sequences are drawn centred)");
    return out;
}

bool _try_pack(std::vector<Item*>& items, int64_t w, int64_t h, std::vector<stbrp_rect>* rects) {
    rects->assign(items.size(), stbrp_rect{});
    for (size_t i = 0; i < items.size(); ++i) {
        (*rects)[i].id = static_cast<int>(i);
        (*rects)[i].w = static_cast<int>(items[i]->w);
        (*rects)[i].h = static_cast<int>(items[i]->h);
    }
    std::vector<stbrp_node> nodes(static_cast<size_t>(w));
    stbrp_context context;
    stbrp_init_target(&context, static_cast<int>(w), static_cast<int>(h), nodes.data(),
                      static_cast<int>(nodes.size()));
    return stbrp_pack_rects(&context, rects->data(), static_cast<int>(rects->size())) == 1;
}

// Fills atlases one by one: each is the smallest power-of-two size (wider
// before taller) that holds what is left, or the largest size holding as
// much as fits. Returns the atlas sizes.
std::vector<std::pair<int64_t, int64_t>> _pack(const Options& o, std::vector<Item>& all) {
    std::vector<std::pair<int64_t, int64_t>> sizes;
    std::vector<Item*> left;
    for (Item& it : all)
        left.push_back(&it);
    while (!left.empty()) {
        uint64_t area = 0;
        int64_t widest = 1, tallest = 1;
        for (Item* it : left) {
            area += static_cast<uint64_t>(it->w) * static_cast<uint64_t>(it->h);
            widest = std::max(widest, it->w);
            tallest = std::max(tallest, it->h);
        }
        int64_t w = 1, h = 1;
        while (w < widest)
            w *= 2;
        while (h < tallest)
            h *= 2;
        std::vector<stbrp_rect> rects;
        while (true) {
            if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) >= area && _try_pack(left, w, h, &rects))
                break;
            if (w == o.max_size && h == o.max_size) {
                _try_pack(left, w, h, &rects);
                break;
            }
            if (w <= h && w < o.max_size)
                w *= 2;
            else
                h *= 2;
        }
        std::vector<Item*> rest;
        uint32_t index = static_cast<uint32_t>(sizes.size());
        for (size_t i = 0; i < left.size(); ++i) {
            if (!rects[i].was_packed) {
                rest.push_back(left[i]);
                continue;
            }
            left[i]->atlas = index;
            left[i]->x = rects[i].x;
            left[i]->y = rects[i].y;
        }
        if (rest.size() == left.size())
            _fail("an image does not fit an atlas");  // every item fits an empty one
        sizes.emplace_back(w, h);
        left = std::move(rest);
    }
    return sizes;
}

void _paint(const Options& o, const Item& it, std::vector<uint32_t>& atlas, int64_t atlas_w) {
    int64_t pad = o.padding;
    if (!it.sequence) {
        const Picture& p = it.frames[0];
        int64_t kw = it.kept.right - it.kept.left, kh = it.kept.bottom - it.kept.top;
        // The padding repeats the nearest edge texel, so filtering at the
        // sprite's edge samples its own colour.
        for (int64_t j = -pad; j < kh + pad; ++j)
            for (int64_t i = -pad; i < kw + pad; ++i) {
                int64_t sx = it.kept.left + std::clamp<int64_t>(i, 0, kw - 1);
                int64_t sy = it.kept.top + std::clamp<int64_t>(j, 0, kh - 1);
                int64_t ax = it.x + it.lead + pad + i, ay = it.y + pad + j;
                atlas[static_cast<size_t>(ay * atlas_w + ax)] = p.at(sx, sy);
            }
        return;
    }
    for (size_t k = 0; k < it.frames.size(); ++k) {
        int64_t ox = it.x + static_cast<int64_t>(k % it.cols) * it.cell_w;
        int64_t oy = it.y + static_cast<int64_t>(k / it.cols) * it.cell_h;
        for (int64_t j = 0; j < it.cell_h; ++j)
            for (int64_t i = 0; i < it.cell_w; ++i)
                atlas[static_cast<size_t>((oy + j) * atlas_w + ox + i)] =
                    it.frames[k].at(it.cell_x + i, it.cell_y + j);
    }
}

std::string _number(double v) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%.6g", v == 0.0 ? 0.0 : v);
    return buf;
}

std::string _atlas_name(const Options& o, uint32_t index) {
    std::string base = std::filesystem::path(o.out).filename().string();
    return index == 0 ? base + ".png" : base + "_" + std::to_string(index + 1) + ".png";
}

void _write_text(const std::string& path, const std::string& text) {
    if (!file_replace(path.c_str(), text.data(), text.size()))
        _fail(path + ": cannot be written");
}

std::string _sheet(const Options& o, const std::vector<Item>& items, size_t atlases) {
    std::string s = "# Written by sprpack: the images of " + std::filesystem::path(o.input).filename().string() + ".\n";
    s += "( sprsheet _\n";
    if (!o.prefix.empty())
        s += "    ( prefix " + o.prefix + " )\n";
    std::string preload;
    for (size_t a = 0; a < atlases; ++a)
        for (const Item& it : items)
            if (it.atlas == a) {
                preload += (preload.empty() ? "" : ",") + it.name;
                break;
            }
    s += "    ( preload " + preload + " )\n";
    for (const Item& it : items) {
        std::string tex = "( tex " + _atlas_name(o, it.atlas) + " )";
        if (!it.sequence) {
            int64_t left = it.x + it.lead + o.padding, top = it.y + o.padding;
            int64_t right = left + it.kept.right - it.kept.left, bottom = top + it.kept.bottom - it.kept.top;
            auto [cx, cy] = _cntr(o, it, left, top);
            s += "    ( img " + it.name + " " + tex + " ( src " + std::to_string(left) + "," + std::to_string(top) +
                 "," + std::to_string(right) + "," + std::to_string(bottom) + " ) ( cntr " + _number(cx) + "," +
                 _number(cy) + " ) )\n";
        } else {
            s += "    ( anim " + it.name + " " + tex + " ( src " + std::to_string(it.x) + "," + std::to_string(it.y) +
                 "," + std::to_string(it.x + it.cell_w) + "," + std::to_string(it.y + it.cell_h) + " ) ( frames " +
                 std::to_string(it.frames.size()) + " ) ( offset " + std::to_string(it.cell_w) + "," +
                 std::to_string(it.cell_h) + " ) ( grid " + std::to_string(it.cols) + "," +
                 std::to_string(it.rows) + " ) )\n";
        }
    }
    return s + ")\n";
}

std::string _anims(const Options& o, const std::vector<Item>& items) {
    std::string s = "# Written by sprpack: one animation per sequence, named as its images.\n( anims _\n";
    for (const Item& it : items) {
        if (!it.sequence)
            continue;
        auto fps = o.fps_of.find(it.name);
        std::string frames;
        for (size_t k = 0; k < it.frames.size(); ++k)
            frames += (k ? " " : "") + std::to_string(k);
        s += "    ( a " + it.name + " ( fps " + std::to_string(fps != o.fps_of.end() ? fps->second : o.fps) +
             " ) ( start_seq " + it.name + " ) ( seq " + it.name + " ( frames \"" + frames + "\" ) ( on_finish " +
             (o.stops.count(it.name) ? "stop" : "loop") + " ) ) )\n";
    }
    return s + ")\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options o = _parse_args(argc, argv);
    std::vector<Item> items = _read_folder(o);
    std::vector<std::pair<int64_t, int64_t>> sizes = _pack(o, items);
    std::string folder = std::filesystem::path(o.out).parent_path().string();
    std::string dir = folder.empty() ? "" : folder + "/";
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder) &&
        !std::filesystem::create_directories(folder, error))
        _fail(folder + ": " + error.message());
    for (size_t a = 0; a < sizes.size(); ++a) {
        auto [w, h] = sizes[a];
        std::vector<uint32_t> atlas(static_cast<size_t>(w * h), 0);
        for (const Item& it : items)
            if (it.atlas == a)
                _paint(o, it, atlas, w);
        image_write_png((dir + _atlas_name(o, static_cast<uint32_t>(a))).c_str(), static_cast<uint32_t>(w),
                        static_cast<uint32_t>(h), atlas.data());
    }
    _write_text(o.out + ".mml", _sheet(o, items, sizes.size()));
    bool sequences = std::any_of(items.begin(), items.end(), [](const Item& it) { return it.sequence; });
    if (sequences)
        _write_text(o.out + "_anims.mml", _anims(o, items));
    printf("sprpack: %zu images in %zu atlas%s: %s.mml%s\n", items.size(), sizes.size(),
           sizes.size() == 1 ? "" : "es", o.out.c_str(), sequences ? (", " + o.out + "_anims.mml").c_str() : "");
    return 0;
}
