/*
 * Lays out sprites and frame sequences in atlases, paints the atlases and writes the text that
 * describes them. Each item is first given a size by shape(); pack() then fills in its atlas index
 * and position, and only after that can paint(), sprite_place() and sheet_text() use it. The items
 * themselves carry this state from step to step, so the same Options must be passed throughout:
 * padding, trim and pivots enter both the sizes and the later coordinates. Errors leave as
 * exceptions through fail().
 */
#include "pack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <stb/stb_rect_pack.h>

namespace sprpack {

// Does not return, and callers depend on that: _shape_sequence, for one, divides by a column count
// that it has just refused to accept as zero.
void fail(const std::string& message) { throw Error(message); }

namespace {

// The smallest box holding every texel with some alpha; a picture with none
// keeps its top-left texel.
Box _content(const Picture& p) {
    // Starts inside out so that the first texel found sets all four sides. Right and bottom are
    // exclusive: a single opaque texel at (3, 5) gives 3, 5, 4, 6.
    Box b{p.width, p.height, 0, 0};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (p.opaque_at(x, y)) {
                b.left = std::min<int64_t>(b.left, x);
                b.top = std::min<int64_t>(b.top, y);
                b.right = std::max<int64_t>(b.right, x + 1);
                b.bottom = std::max<int64_t>(b.bottom, y + 1);
            }
    // Any texel found makes right at least 1, so 0 means none was. The 1x1 box keeps the kept size
    // above zero, which the clamp in _paint needs.
    if (b.right == 0)
        b = Box{0, 0, 1, 1};
    return b;
}

// Pivots are fractions of the whole, untrimmed picture, with an entry under the item's name taking
// precedence over the default. A fraction of 0.5 on a width of 33 gives 16.5.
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
    // Subtracting the kept corner moves the pivot from picture to atlas coordinates. For an
    // untrimmed width of 5 with pivot 0.5 and content at x = 1, this is 1 + 2.5 - 0 - 0.5 = 3, the
    // same as floor((1 + 6) / 2).
    auto [px, py] = _pivot_of(o, it);
    int64_t kw = it.kept.right - it.kept.left, kh = it.kept.bottom - it.kept.top;
    return {content_x + px - it.kept.left - (kw % 2 ? 0.5 : 0.0),
            content_y + py - it.kept.top - (kh % 2 ? 0.5 : 0.0)};
}

void _shape_sprite(const Options& o, Item& it) {
    const Picture& p = it.frames[0];
    // The kept box stays in picture coordinates; _cntr and _paint both need its offset from the
    // picture's corner.
    it.kept = o.trim ? _content(p) : Box{0, 0, p.width, p.height};
    int64_t pad = o.padding;
    // The sheet reads a pivot with both coordinates negative as none: where
    // the pivot lies left of and above the kept box, empty texels before the
    // padding keep its x at 0 or more wherever the item lands.
    auto [cx, cy] = _cntr(o, it, pad, pad);
    // With padding 1, a kept box starting at 10 and a pivot at 4, cx is 1 + 4 - 10 = -5, so lead
    // becomes 5 and the pivot lands exactly on the item's x. Shifting x alone is enough, because
    // only two negative coordinates together read as no pivot.
    if (cx < 0 && cy < 0)
        it.lead = static_cast<int64_t>(std::ceil(-cx));
    it.w = it.lead + (it.kept.right - it.kept.left) + 2 * pad;
    it.h = (it.kept.bottom - it.kept.top) + 2 * pad;
}

// Frames are cells of one size in a grid, drawn centred: trimming takes the
// same count of empty texels from both sides, so the middle stays where it
// was, and the padding is a transparent margin inside each cell.
void _shape_sequence(const Options& o, Item& it) {
    // The first frame's size stands for all frames, and there must be at least one.
    const uint32_t W = it.frames[0].width, H = it.frames[0].height;
    int64_t margin_x = 0, margin_y = 0;
    if (o.trim) {
        // The union over all frames, so that a texel used in any one of them survives the
        // trimming.
        Box all{W, H, 0, 0};
        for (const Picture& f : it.frames) {
            Box b = _content(f);
            all = Box{std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                      std::max(all.bottom, b.bottom)};
        }
        // The smaller of the two side margins is taken from both. With W = 32 and content from 4
        // to 25 the margins are 4 and 7, so 4 goes from each side, and with padding 1 the cell is
        // 32 - 8 + 2 = 26 wide.
        margin_x = std::min<int64_t>(all.left, W - all.right);
        margin_y = std::min<int64_t>(all.top, H - all.bottom);
    }
    int64_t pad = o.padding;
    // Where the cell starts within the frame. With no margin and padding 1 this is -1, so _paint
    // asks the picture for coordinates outside it.
    it.cell_x = margin_x - pad;
    it.cell_y = margin_y - pad;
    it.cell_w = W - 2 * margin_x + 2 * pad;
    it.cell_h = H - 2 * margin_y + 2 * pad;
    uint32_t n = static_cast<uint32_t>(it.frames.size());
    // Close to a square grid, narrowed if the atlas is not wide enough. Ten frames give 4 columns
    // and 3 rows; with cells 300 wide and a limit of 1024 only 3 columns fit, which makes 4 rows.
    uint32_t cols = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    cols = static_cast<uint32_t>(std::min<int64_t>(cols, o.max_size / it.cell_w));
    // Must precede the division by cols below.
    if (cols == 0)
        fail(it.name + ": a frame with its padding is wider than " + std::to_string(o.max_size));
    it.cols = cols;
    it.rows = (n + cols - 1) / cols;
    it.w = it.cell_w * cols;
    it.h = it.cell_h * it.rows;
    if (it.h > o.max_size)
        fail(it.name + ": " + std::to_string(n) + " frames do not fit an atlas of " + std::to_string(o.max_size));
}

// Items in a fixed order (sprites and sequences by name), each with its own

bool _try_pack(std::vector<Item*>& items, int64_t w, int64_t h, std::vector<stbrp_rect>* rects) {
    // rects[i] belongs to items[i], also after packing, since stb_rect_pack restores the input
    // order. pack() relies on this when it copies positions back.
    rects->assign(items.size(), stbrp_rect{});
    for (size_t i = 0; i < items.size(); ++i) {
        (*rects)[i].id = static_cast<int>(i);
        (*rects)[i].w = static_cast<int>(items[i]->w);
        (*rects)[i].h = static_cast<int>(items[i]->h);
    }
    // One node per texel of width lets stb_rect_pack work at full precision instead of rounding
    // widths up.
    std::vector<stbrp_node> nodes(static_cast<size_t>(w));
    stbrp_context context;
    stbrp_init_target(&context, static_cast<int>(w), static_cast<int>(h), nodes.data(),
                      static_cast<int>(nodes.size()));
    // True only if everything fitted. On false, was_packed still tells which rectangles found a
    // place.
    return stbrp_pack_rects(&context, rects->data(), static_cast<int>(rects->size())) == 1;
}

}  // namespace

// Fills atlases one by one: each is the smallest power-of-two size (wider
// before taller) that holds what is left, or the largest size holding as
// much as fits.
std::vector<AtlasSize> pack(const Options& o, std::vector<Item>& all) {
    // Holds pointers into the caller's vector and writes atlas, x and y straight into the items.
    // No items give no atlases.
    std::vector<AtlasSize> sizes;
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
        // The smallest powers of two that hold the widest and the tallest item: 100 by 40 starts
        // at 128x64.
        int64_t w = 1, h = 1;
        while (w < widest)
            w *= 2;
        while (h < tallest)
            h *= 2;
        std::vector<stbrp_rect> rects;
        while (true) {
            // The area comparison is a cheap way to skip sizes that cannot hold everything.
            if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) >= area && _try_pack(left, w, h, &rects))
                break;
            // Compares for equality, so max_size has to be a power of two for the doubling to land
            // on it.
            if (w == o.max_size && h == o.max_size) {
                // The attempt above may have been skipped because the area was too large, leaving
                // rects empty. Packing here fills it with as many items as fit.
                _try_pack(left, w, h, &rects);
                break;
            }
            // Sides grow in turn, width first: 64x64, 128x64, 128x128, 256x128.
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
            // The size is appended only after this loop, so index is the place it will take in
            // sizes.
            left[i]->atlas = index;
            left[i]->x = rects[i].x;
            left[i]->y = rects[i].y;
        }
        // A round that places nothing would repeat forever with the same items.
        if (rest.size() == left.size())
            fail("an image does not fit an atlas");  // every item fits an empty one
        sizes.push_back(AtlasSize{w, h});
        left = std::move(rest);
    }
    return sizes;
}

namespace {

void _paint(const Options& o, const Item& it, std::vector<uint32_t>& atlas, int64_t atlas_w) {
    int64_t pad = o.padding;
    if (!it.sequence) {
        // A sprite's lead columns are not painted here and keep the 0 that paint() filled in.
        const Picture& p = it.frames[0];
        int64_t kw = it.kept.right - it.kept.left, kh = it.kept.bottom - it.kept.top;
        // The padding repeats the nearest edge texel, so filtering at the
        // sprite's edge samples its own colour.
        for (int64_t j = -pad; j < kh + pad; ++j)
            for (int64_t i = -pad; i < kw + pad; ++i) {
                // The clamp is what repeats the edge. With the kept box starting at 3 and 4 wide,
                // i = -1 reads column 3 and i = 4 reads column 6.
                int64_t sx = it.kept.left + std::clamp<int64_t>(i, 0, kw - 1);
                int64_t sy = it.kept.top + std::clamp<int64_t>(j, 0, kh - 1);
                int64_t ax = it.x + it.lead + pad + i, ay = it.y + pad + j;
                atlas[static_cast<size_t>(ay * atlas_w + ax)] = p.at(sx, sy);
            }
        return;
    }
    for (size_t k = 0; k < it.frames.size(); ++k) {
        // Frames fill the grid row by row: with 4 columns, frame 5 lands in column 1 of row 1. The
        // cell's own margin is copied from the frame along with its content.
        int64_t ox = it.x + static_cast<int64_t>(k % it.cols) * it.cell_w;
        int64_t oy = it.y + static_cast<int64_t>(k / it.cols) * it.cell_h;
        for (int64_t j = 0; j < it.cell_h; ++j)
            for (int64_t i = 0; i < it.cell_w; ++i)
                atlas[static_cast<size_t>((oy + j) * atlas_w + ox + i)] =
                    it.frames[k].at(it.cell_x + i, it.cell_y + j);
    }
}

// Six significant digits keep the half in a value such as 16383.5, and whole numbers print without
// a decimal point. Negative zero also equals 0.0, so it prints as "0" and not "-0".
std::string _number(double v) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%.6g", v == 0.0 ? 0.0 : v);
    return buf;
}

}  // namespace

// Has to run on every item before pack(), which takes w and h as final.
void shape(const Options& o, Item& it) {
    if (it.frames.size() > MAX_FRAMES)
        fail(it.name + ": more than " + std::to_string(MAX_FRAMES) + " frames");
    if (it.sequence)
        _shape_sequence(o, it);
    else
        _shape_sprite(o, it);
    // Gives pack() its guarantee that each item fits an empty atlas of the largest size.
    if (it.w > o.max_size || it.h > o.max_size)
        fail(it.name + ": with its padding it does not fit an atlas of " + std::to_string(o.max_size));
}

// The size must be the one pack() returned at this atlas index, because the item positions are
// only valid within it. Texels no item covers stay 0.
std::vector<uint32_t> paint(const Options& o, const std::vector<Item>& items, uint32_t atlas, AtlasSize size) {
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width * size.height), 0);
    for (const Item& it : items)
        if (it.atlas == atlas)
            _paint(o, it, pixels, size.width);
    return pixels;
}

// Valid only after pack(). The corner repeats the offsets used in _paint, so a change to lead or
// padding there has to be made here too. The rectangle leaves the padding out, with right and
// bottom exclusive.
SpritePlace sprite_place(const Options& o, const Item& it) {
    int64_t left = it.x + it.lead + o.padding, top = it.y + o.padding;
    auto [cx, cy] = _cntr(o, it, left, top);
    return {left, top, left + it.kept.right - it.kept.left, top + it.kept.bottom - it.kept.top, cx, cy};
}

// The first atlas has no number and the next one is 2: base "ui" gives ui.png, ui_2.png, ui_3.png.
std::string atlas_name(const std::string& base, uint32_t index) {
    return index == 0 ? base + ".png" : base + "_" + std::to_string(index + 1) + ".png";
}

std::string sheet_text(const Options& o, const std::vector<Item>& items, size_t atlases, const std::string& base,
                       const std::string& source) {
    std::string s = "# Written by sprpack: the images of " + source + ".\n( sprsheet _\n";
    if (!o.prefix.empty())
        s += "    ( prefix " + o.prefix + " )\n";
    // Lists one item per atlas, the first in item order. With a and b in atlas 0 and c in atlas 1
    // it reads "a,c".
    std::string preload;
    for (size_t a = 0; a < atlases; ++a)
        for (const Item& it : items)
            if (it.atlas == a) {
                preload += (preload.empty() ? "" : ",") + it.name;
                break;
            }
    s += "    ( preload " + preload + " )\n";
    for (const Item& it : items) {
        std::string tex = "( tex " + atlas_name(base, it.atlas) + " )";
        if (!it.sequence) {
            SpritePlace p = sprite_place(o, it);
            s += "    ( img " + it.name + " " + tex + " ( src " + std::to_string(p.left) + "," + std::to_string(p.top) +
                 "," + std::to_string(p.right) + "," + std::to_string(p.bottom) + " ) ( cntr " + _number(p.cntr_x) +
                 "," + _number(p.cntr_y) + " ) )\n";
        } else {
            // The source rectangle is the first cell, margin included, unlike a sprite's. The
            // offset is the full cell size, matching the step between frames in _paint.
            s += "    ( anim " + it.name + " " + tex + " ( src " + std::to_string(it.x) + "," + std::to_string(it.y) +
                 "," + std::to_string(it.x + it.cell_w) + "," + std::to_string(it.y + it.cell_h) + " ) ( frames " +
                 std::to_string(it.frames.size()) + " ) ( offset " + std::to_string(it.cell_w) + "," +
                 std::to_string(it.cell_h) + " ) ( grid " + std::to_string(it.cols) + "," +
                 std::to_string(it.rows) + " ) )\n";
        }
    }
    return s + ")\n";
}

std::string anims_text(const Options& o, const std::vector<Item>& items) {
    std::string s = "# Written by sprpack: one animation per sequence, named as its images.\n( anims _\n";
    for (const Item& it : items) {
        if (!it.sequence)
            continue;
        // A rate given under the sequence's name wins over the general one.
        auto fps = o.fps_of.find(it.name);
        std::string frames;
        // Frame numbers count from 0 in grid order, so three frames give "0 1 2".
        for (size_t k = 0; k < it.frames.size(); ++k)
            frames += (k ? " " : "") + std::to_string(k);
        // Sequences named in o.stops end after one run; the others loop.
        s += "    ( a " + it.name + " ( fps " + std::to_string(fps != o.fps_of.end() ? fps->second : o.fps) +
             " ) ( start_seq " + it.name + " ) ( seq " + it.name + " ( frames \"" + frames + "\" ) ( on_finish " +
             (o.stops.count(it.name) ? "stop" : "loop") + " ) ) )\n";
    }
    return s + ")\n";
}

}  // namespace sprpack
