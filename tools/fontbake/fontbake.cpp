// fontbake: bakes a TrueType or OpenType font at a pixel size into a
// power-of-two RGBA atlas PNG and a bitmap font file ("FONT") for the
// engine, with the engine's own baker (font_bake), which font_load_ttf uses
// at run time.
//
//   fontbake [options] FONT.ttf PIXEL_SIZE OUT.bft
//
// The atlas holds white texels whose alpha is the glyph's coverage, so a
// tint colours the text. See README.md beside this file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "font_bake.h"
#include "image.h"
#include "utils.h"

namespace {

// Turns a font file and a pixel size into an atlas PNG plus a binary font file that names that
// atlas. Options and text arguments are first reduced to one sorted set of character codes;
// font_bake then renders those codes, and main serialises the resulting metrics into a string in
// memory. Bad arguments, malformed UTF-8 and values too big for their 16-bit fields end the
// process through _fail before either output is written. The atlas path has to be settled before
// the texture name, because the name's default is taken from it.
const char* const USAGE =
    "usage: fontbake [options] FONT.ttf PIXEL_SIZE OUT.bft\n"
    "  --atlas PATH         atlas PNG to write (default: OUT.bft with the extension .png)\n"
    "  --texture-name NAME  texture path stored in the font file, as the game will load it\n"
    "                       (default: the atlas file name without its folder)\n"
    "  --latin1             bake Latin-1 (U+0020-U+007E and U+00A0-U+00FF) instead of ASCII\n"
    "  --chars TEXT         also bake the characters of this UTF-8 text\n"
    "  --chars-file PATH    also bake the characters of this UTF-8 file\n"
    "  --padding N          empty texels between glyphs (default 1)\n"
    "  --max-atlas N        largest atlas side in texels (default 4096)\n";

// Being noreturn lets callers go on without an else branch: the code after a failed check relies
// on the checked condition.
[[noreturn]] void _fail(const std::string& message) {
    fprintf(stderr, "fontbake: %s\n", message.c_str());
    exit(1);
}

// Replaces whatever out held. An empty file still returns true, with an empty vector.
bool _read_file(const std::string& path, std::vector<unsigned char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Strict UTF-8: anything malformed is an error, since the character set
// must say exactly what is wanted.
void _add_utf8(const std::string& text, std::set<uint32_t>* set) {
    // Each pass decodes one character starting at byte i. For the bytes C3 A9 the lead gives cp =
    // 3 and len = 2, and the second byte makes it (3 << 6) | 0x29 = 0xE9.
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            // Reached by a stray continuation byte (0x80-0xBF) or a lead of 0xF8 and above.
            _fail("invalid UTF-8 in the character list at byte " + std::to_string(i));
        }
        // Has to come before the loop below, which reads text[i + k] without a bounds check of its
        // own.
        if (i + len > text.size())
            _fail("truncated UTF-8 in the character list at byte " + std::to_string(i));
        for (size_t k = 1; k < len; ++k) {
            unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                _fail("invalid UTF-8 in the character list at byte " + std::to_string(i));
            cp = (cp << 6) | (b & 0x3F);
        }
        // Smallest code that needs each length, indexed by len. It rejects overlong forms: C0 80
        // decodes to 0 in two bytes, which is below 0x80. Surrogates are refused as well, since
        // they are not characters.
        static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_len[len] || (cp >= 0xD800 && cp <= 0xDFFF))
            _fail("invalid UTF-8 in the character list at byte " + std::to_string(i));
        if (cp > 0xFFFF)
            _fail("U+" + std::to_string(cp) + " is beyond U+FFFF: font files hold 16-bit character codes");
        // Line breaks and other control characters are never drawn.
        if (cp >= 0x20 && cp != 0x7F)
            set->insert(cp);
        i += len;
    }
}

// Accepts the text only if strtol consumed all of it, so "12px" fails at the p and an empty string
// fails on *text. A number too large for long comes back as LONG_MAX or LONG_MIN, which the range
// check refuses as long as the bounds lie inside those.
long _number(const char* text, const char* what, long min, long max) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < min || v > max)
        _fail(std::string("bad ") + what + ": " + text);
    return v;
}

// Writes the low byte first whatever the host's byte order. Negative values wrap to two's
// complement, so -3 becomes FD FF, and higher bits are dropped silently, so callers check the
// range beforehand.
void _put16(std::string* out, int v) {
    uint16_t u = static_cast<uint16_t>(v);
    out->push_back(static_cast<char>(u & 0xFF));
    out->push_back(static_cast<char>(u >> 8));
}

// Guards the signed metrics, since _put16 would cut a larger value down without a sign of it.
void _check16(int v, const char* what, uint32_t code) {
    if (v < -32768 || v > 32767)
        _fail(std::string(what) + " of U+" + std::to_string(code) + " does not fit in 16 bits");
}

}  // namespace

int main(int argc, char** argv) {
    std::string atlas_path, texture_name;
    std::set<uint32_t> chars;
    bool latin1 = false;
    int padding = 1;
    int max_atlas = 4096;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not see the option's value as
        // an argument of its own. A value may therefore start with a dash.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                _fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--atlas")
            atlas_path = value();
        else if (a == "--texture-name")
            texture_name = value();
        else if (a == "--latin1")
            latin1 = true;
        else if (a == "--chars")
            _add_utf8(value(), &chars);
        else if (a == "--chars-file") {
            std::vector<unsigned char> bytes;
            const char* path = value();
            if (!_read_file(path, &bytes))
                _fail(std::string("cannot read ") + path);
            _add_utf8(std::string(bytes.begin(), bytes.end()), &chars);
        } else if (a == "--padding")
            padding = static_cast<int>(_number(value(), "padding", 0, FONT_BAKE_MAX_PADDING));
        else if (a == "--max-atlas")
            max_atlas = static_cast<int>(_number(value(), "atlas side", 16, 32768));
        else if (a == "-h" || a == "--help") {
            fputs(USAGE, stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-')
            _fail("unknown option " + a + "\n" + USAGE);
        else
            positional.push_back(a);
    }
    // A lone "-" counts as positional, but anything longer that starts with a dash has already
    // been refused as an unknown option.
    if (positional.size() != 3) {
        fputs(USAGE, stderr);
        return 1;
    }
    const std::string& font_path = positional[0];
    int pixel_size = static_cast<int>(_number(positional[1].c_str(), "pixel size", 1, FONT_BAKE_MAX_PIXEL_SIZE));
    const std::string& out_path = positional[2];
    if (atlas_path.empty()) {
        // The dot counts only when it lies in the file name, not in a folder. "out/ui.bft" gives
        // "out/ui.png", while "fonts.v2/ui" has its last dot before the slash and gives
        // "fonts.v2/ui.png".
        size_t dot = out_path.find_last_of('.');
        size_t slash = out_path.find_last_of('/');
        atlas_path = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out_path.substr(0, dot)
                                                                                              : out_path) +
                     ".png";
    }
    if (texture_name.empty()) {
        size_t slash = atlas_path.find_last_of('/');
        texture_name = slash == std::string::npos ? atlas_path : atlas_path.substr(slash + 1);
    }
    // The length is stored in an unsigned 16-bit field ahead of the name.
    if (texture_name.size() > 0xFFFF)
        _fail("texture name too long");

    // ASCII goes in on every run, and --latin1 and the character lists add to it. The set drops
    // duplicates and hands the codes to font_bake in ascending order.
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        chars.insert(c);
    if (latin1)
        for (uint32_t c = 0xA0; c <= 0xFF; ++c)
            chars.insert(c);

    std::vector<unsigned char> ttf;
    if (!_read_file(font_path, &ttf))
        _fail("cannot read " + font_path);
    std::vector<uint32_t> codes(chars.begin(), chars.end());
    BakedFont baked;
    char error[256];
    if (!font_bake(ttf.data(), ttf.size(), static_cast<uint32_t>(pixel_size), codes.data(),
                   static_cast<uint32_t>(codes.size()), static_cast<uint32_t>(padding),
                   static_cast<uint32_t>(max_atlas), &baked, error, sizeof error))
        _fail(font_path + ": " + error);
    // A character the font lacks is only a warning, so the font file may hold fewer glyphs than
    // were asked for.
    for (uint32_t i = 0; i < baked.missing_count; ++i)
        fprintf(stderr, "fontbake: warning: %s has no glyph for U+%04X, left out\n", font_path.c_str(),
                baked.missing[i]);
    if (baked.glyph_count > 0xFFFF)
        _fail("too many glyphs");

    // Layout: the four letters FONT, line height, name length, name bytes, glyph count, then 16
    // bytes per glyph, being its code and seven metrics of two bytes each. The name has no
    // terminator, so a reader needs the length before it.
    std::string file = "FONT";
    _put16(&file, baked.line_height);
    _put16(&file, static_cast<int>(texture_name.size()));
    file += texture_name;
    _put16(&file, static_cast<int>(baked.glyph_count));
    for (uint32_t i = 0; i < baked.glyph_count; ++i) {
        const BakedGlyph& g = baked.glyphs[i];
        // This list and the one below must name the same metrics; the order of the second is the
        // order in the file.
        for (int v : {g.x, g.y, g.w, g.h, g.x_offset, g.y_offset, g.x_advance})
            _check16(v, "a metric", g.code);
        _put16(&file, static_cast<int>(g.code));
        for (int v : {g.x, g.y, g.w, g.h, g.x_offset, g.y_offset, g.x_advance})
            _put16(&file, v);
    }

    // Both files replace earlier ones only once they are whole on disk.
    image_write_png(atlas_path.c_str(), baked.atlas_width, baked.atlas_height, baked.atlas);
    if (!file_replace(out_path.c_str(), file.data(), file.size()))
        _fail("cannot write " + out_path);
    printf("%s: %u glyphs, line height %d, atlas %s %ux%u (texture name \"%s\")\n", out_path.c_str(),
           baked.glyph_count, baked.line_height, atlas_path.c_str(), baked.atlas_width, baked.atlas_height,
           texture_name.c_str());
    // Comes after the last use of baked, whose glyphs and atlas pixels are read up to the writes
    // above. The failure paths skip it because the process exits.
    font_bake_free(&baked);
    return 0;
}
