// sprpack's packing: pictures of any size and alpha made from the input
// (sprites and sequences), trimmed, packed and painted under options from
// the input. Every atlas is a power of two within the largest size, no two
// items overlap, every kept texel lands where the sheet says, the pivot puts
// the untrimmed picture back at its place, and both texts read as MML.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "mml.h"
#include "pack.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t next() { return pos < size ? data[pos++] : 0; }
    bool more() const { return pos < size; }
};

void _check(bool ok) {
    if (!ok)
        abort();
}

bool _parses(const std::string& text) {
    MmlDocument doc;
    bool ok = mml_deserialize(&doc, text.c_str());
    if (ok)
        mml_free(&doc);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    Input in{data, size};
    sprpack::Options o;
    o.padding = in.next() % 5;
    o.trim = in.next() & 1;
    o.max_size = 64u << (in.next() % 3);
    o.pivot_x = (in.next() - 64) / 64.0;
    o.pivot_y = (in.next() - 64) / 64.0;

    std::vector<sprpack::Item> items;
    while (in.more() && items.size() < 24) {
        sprpack::Item it;
        uint8_t kind = in.next();
        it.name = "i" + std::to_string(items.size());
        it.sequence = kind & 1;
        uint32_t w = 1 + in.next() % 48, h = 1 + in.next() % 48;
        uint32_t frames = it.sequence ? 2 + in.next() % 4 : 1;
        for (uint32_t f = 0; f < frames; ++f) {
            sprpack::Picture p;
            p.width = w;
            p.height = h;
            for (uint32_t i = 0; i < w * h; ++i) {
                uint8_t b = in.next();
                p.pixels.push_back(b & 0x80 ? 0xFF000000u | b * 0x010101u : 0);
            }
            it.frames.push_back(std::move(p));
        }
        items.push_back(std::move(it));
    }
    if (items.empty())
        return 0;

    std::vector<sprpack::AtlasSize> sizes;
    try {
        for (sprpack::Item& it : items)
            sprpack::shape(o, it);
        sizes = sprpack::pack(o, items);
    } catch (const sprpack::Error&) {
        return 0;  // an item too large for the largest atlas
    }

    for (const sprpack::AtlasSize& s : sizes)
        _check(s.width > 0 && s.height > 0 && !(s.width & (s.width - 1)) && !(s.height & (s.height - 1)) &&
               s.width <= o.max_size && s.height <= o.max_size);
    for (size_t a = 0; a < items.size(); ++a) {
        const sprpack::Item& p = items[a];
        _check(p.atlas < sizes.size() && p.x >= 0 && p.y >= 0 && p.x + p.w <= sizes[p.atlas].width &&
               p.y + p.h <= sizes[p.atlas].height);
        for (size_t b = a + 1; b < items.size(); ++b) {
            const sprpack::Item& q = items[b];
            _check(p.atlas != q.atlas || p.x + p.w <= q.x || q.x + q.w <= p.x || p.y + p.h <= q.y ||
                   q.y + q.h <= p.y);
        }
    }

    std::vector<std::vector<uint32_t>> atlases;
    for (size_t a = 0; a < sizes.size(); ++a)
        atlases.push_back(sprpack::paint(o, items, static_cast<uint32_t>(a), sizes[a]));
    for (const sprpack::Item& it : items) {
        const std::vector<uint32_t>& atlas = atlases[it.atlas];
        int64_t stride = sizes[it.atlas].width;
        if (!it.sequence) {
            sprpack::SpritePlace s = sprpack::sprite_place(o, it);
            const sprpack::Picture& pic = it.frames[0];
            for (int64_t y = it.kept.top; y < it.kept.bottom; ++y)
                for (int64_t x = it.kept.left; x < it.kept.right; ++x)
                    _check(atlas[static_cast<size_t>((s.top + y - it.kept.top) * stride + s.left + x - it.kept.left)] ==
                           pic.at(x, y));
            for (uint32_t y = 0; y < pic.height; ++y)
                for (uint32_t x = 0; x < pic.width; ++x)
                    _check(!pic.opaque_at(x, y) || (x >= it.kept.left && x < it.kept.right && y >= it.kept.top &&
                                                    y < it.kept.bottom));
            // The sheet: a pivot with both coordinates negative is none.
            _check(s.cntr_x >= 0 || s.cntr_y >= 0);
            // Drawn centred: the source's middle, floor((l + r) / 2), goes to
            // pos + (middle - cntr); the untrimmed picture's corner must come
            // out at pos - pivot.
            double kw = static_cast<double>(s.right - s.left), kh = static_cast<double>(s.bottom - s.top);
            double corner_x = std::floor((s.left + s.right) / 2.0) - s.cntr_x - kw / 2 - it.kept.left;
            double corner_y = std::floor((s.top + s.bottom) / 2.0) - s.cntr_y - kh / 2 - it.kept.top;
            _check(std::fabs(corner_x + o.pivot_x * pic.width) < 1e-6 &&
                   std::fabs(corner_y + o.pivot_y * pic.height) < 1e-6);
        } else {
            for (size_t k = 0; k < it.frames.size(); ++k) {
                int64_t ox = it.x + static_cast<int64_t>(k % it.cols) * it.cell_w;
                int64_t oy = it.y + static_cast<int64_t>(k / it.cols) * it.cell_h;
                const sprpack::Picture& f = it.frames[k];
                // The cell is centred on the frame's middle and holds all it shows.
                _check(2 * it.cell_x + it.cell_w == f.width && 2 * it.cell_y + it.cell_h == f.height);
                for (uint32_t y = 0; y < f.height; ++y)
                    for (uint32_t x = 0; x < f.width; ++x) {
                        int64_t cx = x - it.cell_x, cy = y - it.cell_y;
                        bool inside = cx >= 0 && cy >= 0 && cx < it.cell_w && cy < it.cell_h;
                        _check(inside || !f.opaque_at(x, y));
                        if (inside)
                            _check(atlas[static_cast<size_t>((oy + cy) * stride + ox + cx)] == f.at(x, y));
                    }
            }
        }
    }
    _check(_parses(sprpack::sheet_text(o, items, sizes.size(), "pack", "art")));
    _check(_parses(sprpack::anims_text(o, items)));
    return 0;
}
