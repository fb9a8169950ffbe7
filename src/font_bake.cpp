// Turns font file bytes into one packed glyph texture plus metrics, using FreeType to render and
// stb_rect_pack to place. font_bake runs in stages over a shared list of pending glyphs: pick
// codes and advances, render for sizes, pack, render again into the atlas, then collect kerning.
// The order matters, as each stage reads what the one before stored. Results move into MEM_ALLOC
// arrays only at the end, and font_bake_free releases them.
#define MEM_FILE "src\\font_bake"

#include "font_bake.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "memory.h"

namespace {

// Returns false in every case, so a caller can report and fail in one return statement; a null or
// zero-sized buffer just drops the message.
bool _fail(char* error, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (error && size)
        vsnprintf(error, size, format, args);
    va_end(args);
    return false;
}

// Rounds FreeType's 26.6 fixed point (64 units to a pixel) to the nearest whole pixel, halves
// upwards: 96 (1.5) gives 2, and -96 gives -1.
int32_t _pixels(FT_Pos v) { return static_cast<int32_t>((v + 32) >> 6); }

// An empty vector becomes null, so a count of 0 goes with a null array.
template <typename T>
T* _copy(const std::vector<T>& v) {
    if (v.empty())
        return nullptr;
    T* out = static_cast<T*>(MEM_ALLOC(v.size() * sizeof(T)));
    memcpy(out, v.data(), v.size() * sizeof(T));
    return out;
}

// Cleans up on each return path of font_bake. The face goes first, because closing the library
// destroys its faces too and would leave the pointer dangling.
struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Keeps the face's glyph index beside the result, since the later renders and the kerning lookups
// go by index, not by code point.
struct Pending {
    BakedGlyph glyph;
    FT_UInt index;
};

}  // namespace

extern "C" bool font_bake(const uint8_t* data, size_t size, uint32_t pixel_size, const uint32_t* codes,
                          uint32_t count, uint32_t padding, uint32_t max_atlas, BakedFont* out, char* error,
                          size_t error_size) {
    *out = BakedFont{};
    if (pixel_size < 1 || pixel_size > FONT_BAKE_MAX_PIXEL_SIZE)
        return _fail(error, error_size, "pixel size %u is outside 1-%d", pixel_size, FONT_BAKE_MAX_PIXEL_SIZE);
    if (padding > FONT_BAKE_MAX_PADDING)
        return _fail(error, error_size, "padding %u is above %d", padding, FONT_BAKE_MAX_PADDING);
    Face f;
    if (FT_Init_FreeType(&f.library) != 0)
        return _fail(error, error_size, "FreeType could not start");
    // The length is checked before the cast because FT_Long is only 32 bits wide on some
    // platforms. FreeType reads from `data` in place, so the bytes must stay valid until the face
    // is closed.
    if (size > static_cast<size_t>(LONG_MAX) ||
        FT_New_Memory_Face(f.library, data, static_cast<FT_Long>(size), 0, &f.face) != 0 ||
        !FT_IS_SCALABLE(f.face))
        return _fail(error, error_size, "not a TrueType or OpenType font");
    // The height is in 26.6 units, so 32 pixels is passed as 2048; a width of 0 means the same as
    // the height.
    FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, static_cast<FT_Long>(pixel_size) * 64, 0, 0};
    if (FT_Request_Size(f.face, &request) != 0)
        return _fail(error, error_size, "the font cannot be sized to %u pixels", pixel_size);
    const FT_Size_Metrics& metrics = f.face->size->metrics;
    int32_t baseline = _pixels(metrics.ascender);
    int32_t line_height = _pixels(metrics.height);
    if (line_height < 1 || line_height > 0xFFFF)
        return _fail(error, error_size, "line height %d is out of range", line_height);

    // The set drops repeats and sorts, which is what puts the glyphs, the missing codes and the
    // kerning pairs in code order.
    std::set<uint32_t> wanted(codes, codes + count);
    wanted.insert(' ');
    std::vector<Pending> glyphs;
    std::vector<uint32_t> missing;
    for (uint32_t code : wanted) {
        if (code < 0x20 || code == 0x7F)
            continue;
        FT_UInt index = FT_Get_Char_Index(f.face, code);
        if (index == 0 && code != ' ') {
            missing.push_back(code);
            continue;
        }
        if (FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) {
            missing.push_back(code);
            continue;
        }
        Pending p{};
        p.index = index;
        p.glyph.code = code;
        p.glyph.x_advance = _pixels(f.face->glyph->advance.x);
        glyphs.push_back(p);
    }

    // Rendered once to learn each bitmap's size, packed, then rendered again
    // into place: a face's bitmaps are not kept between glyphs.
    std::vector<stbrp_rect> rects;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // A glyph that fails to render, or has no grey bitmap, keeps w = h = 0 and its advance,
        // and takes no room in the atlas.
        if (FT_Load_Glyph(f.face, glyphs[i].index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            continue;
        const FT_Bitmap& b = f.face->glyph->bitmap;
        if (b.width == 0 || b.rows == 0 || b.pixel_mode != FT_PIXEL_MODE_GRAY)
            continue;
        if (b.width > max_atlas || b.rows > max_atlas)
            return _fail(error, error_size, "a glyph is larger than a %u texel atlas", max_atlas);
        BakedGlyph& g = glyphs[i].glyph;
        g.w = static_cast<int32_t>(b.width);
        g.h = static_cast<int32_t>(b.rows);
        g.x_offset = f.face->glyph->bitmap_left;
        // bitmap_top counts up from the baseline, while offsets run down from the line top:
        // baseline 26 and top 20 give 6.
        g.y_offset = baseline - f.face->glyph->bitmap_top;
        stbrp_rect r{};
        // Glyphs without ink have no rectangle, so the id, not the position in `rects`, leads back
        // to the glyph.
        r.id = static_cast<int>(i);
        r.w = static_cast<stbrp_coord>(g.w + padding);
        r.h = static_cast<stbrp_coord>(g.h + padding);
        rects.push_back(r);
    }
    uint32_t atlas_w = 16, atlas_h = 16;
    for (;;) {
        std::vector<stbrp_node> nodes(atlas_w);
        stbrp_context ctx;
        // Padding is taken off the target once and added to each rectangle once, then glyphs shift
        // by it. With padding 1, a 5-wide glyph packed at 0 covers columns 1-5 and a neighbour
        // starts at 7; in a 16-wide atlas column 15 stays free.
        stbrp_init_target(&ctx, static_cast<int>(atlas_w - padding), static_cast<int>(atlas_h - padding),
                          nodes.data(), static_cast<int>(atlas_w));
        if (rects.empty() || stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size())))
            break;
        // Each retry packs everything afresh, at 16x16, 32x16, 32x32 and so on.
        if (atlas_w <= atlas_h)
            atlas_w *= 2;
        else
            atlas_h *= 2;
        if (atlas_w > max_atlas || atlas_h > max_atlas)
            return _fail(error, error_size, "the glyphs do not fit in a %u texel atlas", max_atlas);
    }

    size_t atlas_size = static_cast<size_t>(atlas_w) * atlas_h * 4;
    uint8_t* atlas = static_cast<uint8_t*>(MEM_ALLOC(atlas_size));
    for (size_t i = 0; i < atlas_size; i += 4) {
        // Empty texels are white too, so filtering at a glyph's edge blends only alpha and brings
        // in no dark fringe.
        atlas[i] = atlas[i + 1] = atlas[i + 2] = 255;
        atlas[i + 3] = 0;
    }
    for (const stbrp_rect& r : rects) {
        BakedGlyph& g = glyphs[r.id].glyph;
        g.x = r.x + static_cast<int32_t>(padding);
        g.y = r.y + static_cast<int32_t>(padding);
        FT_Load_Glyph(f.face, glyphs[r.id].index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
        const FT_Bitmap& b = f.face->glyph->bitmap;
        // Bitmap rows lie `pitch` bytes apart, which can be more than the glyph's width.
        for (int32_t y = 0; y < g.h; ++y)
            for (int32_t x = 0; x < g.w; ++x)
                atlas[(static_cast<size_t>(g.y + y) * atlas_w + g.x + x) * 4 + 3] =
                    b.buffer[static_cast<size_t>(y) * static_cast<size_t>(b.pitch < 0 ? -b.pitch : b.pitch) + x];
    }

    std::vector<BakedKern> kerning;
    if (FT_HAS_KERNING(f.face))
        for (const Pending& a : glyphs)
            for (const Pending& b : glyphs) {
                FT_Vector delta;
                if (FT_Get_Kerning(f.face, a.index, b.index, FT_KERNING_DEFAULT, &delta) == 0 && delta.x)
                    kerning.push_back(BakedKern{a.glyph.code, b.glyph.code, _pixels(delta.x)});
            }
    // Small adjustments round to nothing and are dropped: -20 units becomes 0, while -40 becomes
    // -1 and stays.
    kerning.erase(std::remove_if(kerning.begin(), kerning.end(), [](const BakedKern& k) { return k.adjust == 0; }),
                  kerning.end());

    std::vector<BakedGlyph> baked;
    for (const Pending& p : glyphs)
        baked.push_back(p.glyph);
    // No failure return follows, so a failed bake leaves `out` zeroed as it was at the start.
    out->line_height = line_height;
    out->atlas_width = atlas_w;
    out->atlas_height = atlas_h;
    out->atlas = atlas;
    out->glyph_count = static_cast<uint32_t>(baked.size());
    out->glyphs = _copy(baked);
    out->kern_count = static_cast<uint32_t>(kerning.size());
    out->kerning = _copy(kerning);
    out->missing_count = static_cast<uint32_t>(missing.size());
    out->missing = _copy(missing);
    return true;
}

// Kerning and missing may be null here, as empty lists are stored that way. The struct is cleared
// afterwards so that no freed pointer stays in it.
extern "C" void font_bake_free(BakedFont* font) {
    mem_free(font->atlas);
    mem_free(font->glyphs);
    mem_free(font->kerning);
    mem_free(font->missing);
    *font = BakedFont{};
}
