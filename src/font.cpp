// Loads bitmap and TrueType fonts into a small fixed pool of slots, then measures and draws UTF-8
// text with them. Both loaders build a complete Font in a local variable and copy it into a free
// slot as the last step; the slot's index is the handle. Measuring and drawing decode the text
// with font_utf8_next, look each code up by binary search and advance a pen by kerning and advance
// widths. Glyph metrics are stored unscaled, and the font's own scale is applied when they are
// used. Handles are checked for being live on every use, so a stale one measures zero and draws
// nothing.
#define MEM_FILE "src\\font"

#include "font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "font_bake.h"
#include "gfx_utils.h"
#include "memory.h"
#include "utils.h"

Font fonts[FONT_SLOTS];
uint32_t font_count;

namespace {

// Advanced for each font loaded, so two fonts that held the same slot one after the other can be
// told apart through font_serial.
uint32_t last_font_serial;

constexpr uint32_t FONT_MAGIC = 0x544E4F46u;  // "FONT"
// Eight 16-bit values: the code, the source's x, y, width and height, the two offsets and the
// advance.
constexpr uint32_t GLYPH_ENTRY_SIZE = 16;
// Stands for malformed UTF-8 when decoding; font_load_ttf also asks for a glyph for it.
constexpr uint32_t REPLACEMENT = 0xFFFD;
// A face larger than this is refused; CJK faces stay well below it.
constexpr size_t TTF_MAX_BYTES = 64u << 20;
constexpr uint32_t TTF_MAX_ATLAS = 4096;

const Font* _live(FontHandle font) {
    if (font >= FONT_SLOTS || !fonts[font].active)
        return nullptr;
    return &fonts[font];
}

// Relies on the glyphs being sorted by code, and returns null for a code the font lacks.
const FontGlyph* _find(const Font* f, uint32_t ch) {
    uint32_t lo = 0, hi = f->glyph_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t c = f->glyphs[mid].ch;
        if (c == ch)
            return &f->glyphs[mid];
        if (c < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Compares instead of subtracting, because a difference of unsigned codes could wrap and give the
// wrong sign.
int _by_code(const void* a, const void* b) {
    uint32_t x = static_cast<const FontGlyph*>(a)->ch;
    uint32_t y = static_cast<const FontGlyph*>(b)->ch;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The 16 bits are read as unsigned and reinterpreted as signed, so 0xFFFE becomes -2; offsets can
// thus point left of or above the pen.
float _i16(FILE* f) {
    return static_cast<float>(static_cast<int16_t>(file_read_uint16(f)));
}

// Binary search over pairs sorted by left code, then by right code. A pair that is not listed
// needs no adjustment and gives 0.
float _kern(const Font* f, uint32_t left, uint32_t right) {
    uint32_t lo = 0, hi = f->kern_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        const FontKern& k = f->kerning[mid];
        if (k.left == left && k.right == right)
            return k.adjust;
        if (k.left < left || (k.left == left && k.right < right))
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0.0f;
}

// Sum of the advances of the text's glyphs, unscaled.
float _advance_sum(const Font* f, const char* text) {
    float sum = 0.0f;
    uint32_t prev = 0;
    // Characters without a glyph are skipped and leave prev alone, so kerning applies between the
    // glyphs on either side of them. The drawing functions follow the same rule; a change in one
    // must be made in the others, or text will no longer fill its measured width.
    for (uint32_t ch; (ch = font_utf8_next(&text));) {
        if (const FontGlyph* g = _find(f, ch)) {
            sum += g->x_advance + (f->kern_count ? _kern(f, prev, ch) : 0.0f);
            prev = ch;
        }
    }
    return sum;
}

// Glyphs at scale s with the text's top-left corner at (x, y).
void _draw_at(const Font* f, const char* text, uint32_t layer, float x, float y, float s, Color tint) {
    float pen = 0.0f;
    uint32_t prev = 0;
    for (uint32_t ch; (ch = font_utf8_next(&text));) {
        const FontGlyph* g = _find(f, ch);
        if (!g)
            continue;
        // Kerning shifts the glyph about to be drawn, so it goes in before the glyph is placed;
        // the advance comes after.
        if (f->kern_count)
            pen += s * _kern(f, prev, ch);
        prev = ch;
        if (ch != ' ') {
            RectF dest;
            // With x = 100, pen = 20, s = 2 and an x_offset of 1, the left edge lands at 122. The
            // pen already includes the scale, the glyph's metrics do not.
            dest.left = x + pen + s * g->x_offset;
            dest.top = y + s * g->y_offset;
            dest.right = dest.left + s * (g->source.right - g->source.left);
            dest.bottom = dest.top + s * (g->source.bottom - g->source.top);
            video_draw_rect(f->texture, layer, &g->source, &dest, tint);
        }
        pen += s * g->x_advance;
    }
}

// The first free slot; fatal when all four are taken.
uint32_t _free_slot() {
    // A count of zero means that no slot is in use, whatever the active flags still say.
    if (font_count == 0)
        for (Font& f : fonts)
            f.active = false;
    uint32_t slot = 0;
    while (slot < FONT_SLOTS && fonts[slot].active)
        slot++;
    if (font_count + 1 > FONT_SLOTS || slot == FONT_SLOTS)
        LOG_ERROR("Font pool overflow");
    return slot;
}

}  // namespace

// Decodes one character and moves *text past it. At the terminator it returns 0 without moving, so
// calling it again there is harmless. A malformed sequence consumes just its first byte and gives
// U+FFFD; decoding resumes at the next byte, so C3 41 yields U+FFFD and then "A".
extern "C" uint32_t font_utf8_next(const char** text) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(*text);
    uint32_t c = s[0];
    if (c == 0)
        return 0;
    if (c < 0x80) {
        *text += 1;
        return c;
    }
    uint32_t len, cp;
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 are left out, since they could only start overlong forms of ASCII; they fall
    // through to the replacement character.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;  // overlong
        else if (c == 0xED)
            hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;  // overlong
        else if (c == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        *text += 1;
        return REPLACEMENT;
    }
    // A terminator is never a continuation byte, so this stops at the end.
    for (uint32_t i = 1; i < len; ++i) {
        uint8_t b = s[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
            *text += 1;
            return REPLACEMENT;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC,
        // the euro sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    *text += len;
    return cp;
}

extern "C" FontHandle font_load(const char* path) {
    return font_load_ex(path, 1.0f);
}

extern "C" FontHandle font_load_ex(const char* path, float scale) {
    return font_load_exp(path, scale, nullptr);
}

// Reads a binary font whose layout is the magic, line height, texture name length, name, glyph
// count and glyph records. The texture is loaded from prefix followed by that name; a null prefix
// adds nothing.
extern "C" FontHandle font_load_exp(const char* path, float scale, const char* prefix) {
    LOG_INFO("Loading font from file %s", path);
    uint32_t slot = _free_slot();
    // The whole file is read and checked before the texture is loaded and
    // the slot taken, so a damaged file costs nothing.
    Font loaded{};
    Font* font = &loaded;

    FILE* f = file_open(path);
    if (file_read_uint32(f) != FONT_MAGIC) {
        file_close(f);
        LOG_ERROR("Trying to load invalid font file");
    }
    // Every length is checked against what the file holds before it is used.
    uint32_t size = static_cast<uint32_t>(file_size(f));
    font->line_height = static_cast<float>(file_read_uint16(f));
    uint32_t name_len = file_read_uint16(f);
    // Eight bytes come before the name and two, the glyph count, after it. This check also keeps
    // size - table_at below from wrapping around.
    if (8u + name_len + 2u > size)
        LOG_ERROR("Trying to load invalid font file %s: the texture name (%u bytes) runs past the end", path,
                  name_len);
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    char* tex_path = static_cast<char*>(MEM_ALLOC(prefix_len + name_len + 1));
    if (prefix_len)
        memcpy(tex_path, prefix, prefix_len);
    file_read(f, tex_path + prefix_len, name_len);
    tex_path[prefix_len + name_len] = '\0';
    // A zero byte inside the name would end the path early and name a different file.
    if (name_len == 0 || memchr(tex_path + prefix_len, '\0', name_len))
        LOG_ERROR("Trying to load invalid font file %s: the texture name is empty or holds a zero byte", path);

    uint32_t count = file_read_uint16(f);
    uint32_t table_at = 8u + name_len + 2u;
    // For a file of 100 bytes with a 10-byte name the table starts at 20, which leaves 80 bytes,
    // room for 5 glyphs. The count comes from 16 bits, so the product cannot overflow.
    if (count * GLYPH_ENTRY_SIZE > size - table_at)
        LOG_ERROR("Trying to load invalid font file %s: %u glyphs need %u bytes, %u are left", path, count,
                  count * GLYPH_ENTRY_SIZE, size - table_at);

    // One entry more than the file holds, for the space that may be appended below.
    font->glyphs = static_cast<FontGlyph*>(MEM_ALLOC((count + 1) * sizeof(FontGlyph)));
    bool has_space = false;
    bool sorted = true;
    for (uint32_t i = 0; i < count; ++i) {
        FontGlyph* g = &font->glyphs[i];
        g->ch = file_read_uint16(f);
        float x = _i16(f), y = _i16(f), w = _i16(f), h = _i16(f);
        // The file stores a width and height, the source rectangle holds edges: x = 10 and w = 8
        // give a right edge of 18.
        g->source = RectF{x, y, x + w, y + h};
        g->x_offset = _i16(f);
        g->y_offset = _i16(f);
        g->x_advance = _i16(f);
        if (g->ch == ' ')
            has_space = true;
        // Files already in order skip the sort; equal neighbouring codes count as in order.
        if (i > 0 && g->ch < font->glyphs[i - 1].ch)
            sorted = false;
    }
    if (!has_space) {
        // Every font loaded here gets a space, even one with no glyphs at all. It is appended at
        // the end, so the table has to be sorted again before _find can be used.
        font->glyphs[count] = FontGlyph{' ', RectF{0, 0, 0, 0}, 0.0f, 0.0f, 0.0f};
        count++;
        sorted = false;
    }
    font->glyph_count = count;
    if (!sorted)
        qsort(font->glyphs, count, sizeof(FontGlyph), _by_code);

    // A space without an advance is as wide as "a"; without "a" it stays 0.
    FontGlyph* space = const_cast<FontGlyph*>(_find(font, ' '));
    if (space->x_advance == 0.0f)
        if (const FontGlyph* a = _find(font, 'a'))
            space->x_advance = a->x_advance;

    file_close(f);
    font->scale = scale;
    font->texture = tex_load(tex_path);
    // Remembers which window the texture belongs to; font_free compares it before freeing the
    // texture.
    font->texture_generation = video_generation();
    mem_free(tex_path);
    font->serial = serial_next(&last_font_serial);
    font->active = true;
    // The struct copy hands the glyph array over to the slot, and font_free releases it from
    // there.
    fonts[slot] = loaded;
    font_count++;
    return slot;
}

// Bakes the glyphs at one pixel size into an atlas and copies the result into the engine's own
// arrays and texture. The codes asked for are U+0020 to U+00FF, the replacement character and
// whatever chars lists; a null chars adds none.
extern "C" FontHandle font_load_ttf(const char* path, uint32_t pixel_size, const char* chars) {
    LOG_INFO("Loading font from file %s at %u pixels", path, pixel_size);
    uint32_t slot = _free_slot();
    FILE* f = file_open(path);
    size_t size = file_size(f);
    // Checked before allocating, so an oversized file is refused without being read into memory.
    if (size > TTF_MAX_BYTES) {
        file_close(f);
        LOG_ERROR("%s: a font file of %zu bytes is larger than %zu MiB", path, size, TTF_MAX_BYTES >> 20);
    }
    uint8_t* data = static_cast<uint8_t*>(MEM_ALLOC(size ? size : 1));
    file_read(f, data, size);
    file_close(f);

    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c <= 0xFF; ++c)
        codes.push_back(c);
    codes.push_back(REPLACEMENT);
    for (const char* t = chars ? chars : ""; uint32_t c = font_utf8_next(&t);)
        codes.push_back(c);
    BakedFont baked;
    char error[256];
    bool ok = font_bake(data, size, pixel_size, codes.data(), static_cast<uint32_t>(codes.size()), 1,
                        TTF_MAX_ATLAS, &baked, error, sizeof error);
    // Freed before the result is looked at, so success and failure share one release.
    mem_free(data);
    if (!ok)
        LOG_ERROR("%s: %s", path, error);

    Font loaded{};
    loaded.line_height = static_cast<float>(baked.line_height);
    loaded.glyph_count = baked.glyph_count;
    loaded.glyphs = static_cast<FontGlyph*>(MEM_ALLOC(baked.glyph_count * sizeof(FontGlyph)));
    for (uint32_t i = 0; i < baked.glyph_count; ++i) {
        const BakedGlyph& b = baked.glyphs[i];
        float x = static_cast<float>(b.x), y = static_cast<float>(b.y);
        // Baked glyphs come as position and size in whole pixels; as in font_load_exp, the source
        // is kept as edges.
        loaded.glyphs[i] = FontGlyph{b.code, RectF{x, y, x + b.w, y + b.h}, static_cast<float>(b.x_offset),
                                     static_cast<float>(b.y_offset), static_cast<float>(b.x_advance)};
    }
    loaded.kern_count = baked.kern_count;
    // Without pairs the kerning pointer stays null from the zeroed Font, and the zero count keeps
    // the text loops from looking pairs up.
    if (baked.kern_count) {
        loaded.kerning = static_cast<FontKern*>(MEM_ALLOC(baked.kern_count * sizeof(FontKern)));
        for (uint32_t i = 0; i < baked.kern_count; ++i)
            loaded.kerning[i] = FontKern{baked.kerning[i].left, baked.kerning[i].right,
                                         static_cast<float>(baked.kerning[i].adjust)};
    }
    loaded.texture = tex_create(baked.atlas_width, baked.atlas_height);
    tex_blit(loaded.texture, reinterpret_cast<const Color*>(baked.atlas), 0, 0, baked.atlas_width, baked.atlas_height);
    // The atlas must be in the texture, and the glyphs and pairs copied, before this releases
    // them.
    font_bake_free(&baked);
    loaded.texture_generation = video_generation();
    // The size was already chosen through pixel_size, so the metrics are in final pixels.
    loaded.scale = 1.0f;
    loaded.serial = serial_next(&last_font_serial);
    loaded.active = true;
    fonts[slot] = loaded;
    font_count++;
    return slot;
}

extern "C" void font_free(FontHandle font) {
    if (!_live(font)) {
        LOG_WARNING("font_free: %u is not a live font, ignored", font);
        return;
    }
    Font* f = &fonts[font];
    mem_free(f->glyphs);
    f->glyphs = nullptr;
    mem_free(f->kerning);
    f->kerning = nullptr;
    f->kern_count = 0;
    f->glyph_count = 0;
    // From here on _live rejects the handle, until a later load takes the same slot and the number
    // names that new font.
    f->active = false;
    // A texture of a window since closed is gone with its table; its slot
    // may hold another texture now.
    if (f->texture_generation == video_generation())
        tex_free(f->texture);
    font_count--;
}

extern "C" uint32_t font_serial(FontHandle font) {
    const Font* f = _live(font);
    return f ? f->serial : 0;
}

// The glyph's metrics are unscaled, and the pointer leads into the font's own table, so it lasts
// until font_free.
extern "C" const FontGlyph* font_glyph(FontHandle font, uint32_t ch) {
    const Font* f = _live(font);
    return f ? _find(f, ch) : nullptr;
}

extern "C" float font_width(FontHandle font, const char* text) {
    const Font* f = _live(font);
    if (!f || !text)
        return 0.0f;
    return _advance_sum(f, text) * f->scale;
}

// The height of a single line, whatever the text.
extern "C" float font_height(FontHandle font) {
    const Font* f = _live(font);
    return f ? f->line_height * f->scale : 0.0f;
}

extern "C" void font_draw(FontHandle font, const char* text, uint32_t layer, const Vector2* topleft,
                          Color tint) {
    const Font* f = _live(font);
    if (!f)
        return;
    _draw_at(f, text, layer, topleft->x, topleft->y, f->scale, tint);
}

extern "C" void font_draw_ex(FontHandle font, const char* text, uint32_t layer, const Vector2* center,
                             float scale, Color tint) {
    const Font* f = _live(font);
    if (!f)
        return;
    // font_width already includes the font's own scale, so only the extra scale is multiplied in
    // here, while _draw_at needs the product of both. Rounding down starts the text on a whole
    // pixel: a centre of 100 and a width of 35 give 82.5, then 82.
    float x = floorf(center->x - scale * font_width(font, text) / 2.0f);
    float y = floorf(center->y - scale * font_height(font) / 2.0f);
    _draw_at(f, text, layer, x, y, scale * f->scale, tint);
}

extern "C" void font_draw_rot(FontHandle font, const char* text, uint32_t layer, const Vector2* center,
                              float scale, float rotation, Color tint) {
    const Font* f = _live(font);
    if (!f)
        return;
    float g = scale * f->scale;
    float w = scale * font_width(font, text);
    float h = scale * font_height(font);
    // The box corner (-w/2, -h/2) is turned about the centre. For a quarter turn s is 1 and c
    // about 0, so a box of 40 by 10 starts 5 right of the centre and 20 above it.
    float s = sinf(rotation);
    float c = cosf(rotation);
    // Rotated top-left corner of the text box.
    float ox = center->x + (c * (-w / 2.0f) - s * (-h / 2.0f));
    float oy = center->y + (s * (-w / 2.0f) + c * (-h / 2.0f));
    float pen_x = 0.0f, pen_y = 0.0f;
    uint32_t prev = 0;
    for (uint32_t ch; (ch = font_utf8_next(&text));) {
        const FontGlyph* gl = _find(f, ch);
        if (!gl)
            continue;
        // The pen travels along the rotated baseline, whose direction is (c, s), so kerning and
        // advances are split over both axes.
        if (f->kern_count) {
            float k = g * _kern(f, prev, ch);
            pen_x += c * k;
            pen_y += s * k;
        }
        prev = ch;
        // An empty glyph's source of (0, 0, 0, 0) would stand for the whole
        // texture in gfx_draw_textured_rect.
        bool empty = gl->source.right == 0.0f && gl->source.bottom == 0.0f;
        if (ch != ' ' && !empty) {
            // The middle of the glyph relative to the pen, before rotation: with g = 2, an
            // x_offset of 1 and a width of 8, lx is 2 * (1 + 4) = 10. The next step turns it and
            // adds the pen, so each glyph is placed by its centre.
            float lx = g * (gl->x_offset + (gl->source.right - gl->source.left) / 2.0f);
            float ly = g * (gl->y_offset + (gl->source.bottom - gl->source.top) / 2.0f);
            Vector2 at = {ox + pen_x + (c * lx - s * ly), oy + pen_y + (s * lx + c * ly)};
            gfx_draw_textured_rect(f->texture, layer, &gl->source, &at, rotation, g, tint);
        }
        float adv = g * gl->x_advance;
        pen_x += c * adv;
        pen_y += s * adv;
    }
}

// The box of the text centred as in font_draw_ex, but without rounding down, so the drawn text can
// lie up to a pixel further left and up. A font that is not live gives an empty box at the centre.
extern "C" void font_rect_ex(RectF* out, FontHandle font, const char* text, const Vector2* center,
                             float scale) {
    float w = scale * font_width(font, text);
    float h = scale * font_height(font);
    float left = center->x - w / 2.0f;
    float top = center->y - h / 2.0f;
    *out = RectF{left, top, left + w, top + h};
}
