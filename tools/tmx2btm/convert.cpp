// tmx2btm's conversion: an orthogonal map saved by the Tiled editor (TMX,
// plain or gzipped, with embedded or external tilesets and CSV, XML or
// base64 layer data, raw, zlib or gzip) into a BTM0 tilemap and the tileset
// atlases it names.
//
// Every Tiled tileset becomes one or more atlases OUT_<n>.png (power-of-two
// PNGs of at most 32 x 32 tiles, without margin or spacing) holding only the
// tiles the map draws. Tiles flipped or rotated in the editor are baked into
// extra atlas tiles; an animation with one frame duration becomes a BTM0
// animation over consecutive atlas tiles, its duration in milliseconds (so
// the game renders the map with the time in milliseconds). Hidden layers are
// not drawn, as in the editor. Objects keep their id and their position in
// whole tiles. Anything BTM0 cannot hold is refused with a message naming it.
//
// The files are outside input: every size is reckoned in 64 bits and
// checked against what the image, the file's data and BTM0 can hold before
// anything is allocated for it.
#include "convert.h"
#include "objects.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "image.h"
#include "lz.h"
#include "memory.h"

namespace tmx2btm {
namespace {

// Parses the map, refuses what the format cannot hold, and builds the output files in memory.
// convert drives it: tilesets come first, then layers and objects, then collision and atlas slots
// for the drawn tiles, and last the atlas pixels and map bytes. Cells travel as Tiled's numbers
// with flip bits on top until convert turns them into atlas and slot values. Refusals are thrown,
// so a caller gets either every file or none. The XML document must outlive the element pointers
// taken from it.
constexpr uint32_t FLIP_H = 0x80000000u, FLIP_V = 0x40000000u, FLIP_D = 0x20000000u, ROTATE_HEX = 0x10000000u;
constexpr uint32_t FLIP_BITS = FLIP_H | FLIP_V | FLIP_D;
// The low 28 bits number the tile, so a local id and its flip bits can share one 32-bit word
// without colliding; the key of the placed map relies on that.
constexpr uint32_t GID_BITS = ~(FLIP_BITS | ROTATE_HEX);
constexpr uint32_t ATLAS_SIDE = 32;  // tiles across and down, at most
constexpr uint32_t ATLAS_TILES = ATLAS_SIDE * ATLAS_SIDE;
// 64 atlases of 1024 tiles fill a 16-bit cell exactly, with 6 bits of atlas above 10 bits of slot.
// Raising either limit would overflow the cell value.
constexpr uint32_t MAX_ATLASES = 64;
constexpr uint32_t MAX_LAYERS = 16;
constexpr uint64_t MAX_ATLAS_PIXELS_SIDE = 16384;
// Deflate produces at most 1032 bytes per byte of its stream.
constexpr uint64_t DEFLATE_MAX_RATIO = 1032;

[[noreturn]] void _refuse(const std::string& message) { throw Refused{message}; }

// Keeps the slash, so maps/town.tmx gives maps/ and a file name can be appended directly. A path
// without a slash gives the empty string.
std::string _folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Paths inside a file are relative to that file rather than to the working directory; one that
// starts with a slash stands as it is.
std::string _relative(const std::string& base_file, const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : _folder(base_file) + path;
}

// Inflates zlib or gzip data of at most `limit` bytes.
std::string _inflate(const std::string& in, bool gzip, size_t limit, const std::string& what) {
    std::string out;
    // The reserve is a guess of four times the input, capped by the limit, so a declared size
    // alone does not cause a large allocation: 100 bytes reserve at most 464.
    out.reserve(std::min<uint64_t>(limit, uint64_t(in.size()) * 4 + 64));
    z_stream z = {};
    if (inflateInit2(&z, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
        _refuse("zlib failed to start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    size_t in_left = in.size();
    char chunk[65536];
    int r;
    for (;;) {
        if (z.avail_in == 0) {
            // zlib counts its input in a 32-bit field, so long data is fed in slices of up to 1
            // GiB. inflate advances next_in itself, so setting the count is enough to go on with
            // the next slice.
            z.avail_in = uInt(std::min<size_t>(in_left, 1u << 30));
            in_left -= z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof(chunk);
        r = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof(chunk) - z.avail_out;
        // out never exceeds the limit, so the subtraction cannot wrap. Testing before the append
        // holds the output to the limit plus one chunk, however far the stream would expand.
        if (got > limit - out.size()) {
            inflateEnd(&z);
            _refuse(what + ": its compressed data unpacks to more than " + std::to_string(limit) + " bytes");
        }
        out.append(chunk, got);
        // Once the input has run out, inflate can make no progress and returns something other
        // than Z_OK, so a truncated stream leaves the loop as well. The test after it accepts a
        // completed stream alone.
        if (r != Z_OK)
            break;  // the end, damage, or data that ends before its stream
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END)
        _refuse(what + ": its compressed data is damaged");
    return out;
}

// A map or tileset file as text: the bytes as read, unpacked when gzipped.
std::string _text(const std::string& bytes, const std::string& path) {
    // 1F 8B are the first two bytes of every gzip file. Going by content rather than by the name's
    // ending lets a gzipped file carry its plain name.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B)
        return _inflate(bytes, true, MAX_TEXT_BYTES, path);
    return bytes;
}

// Tiled files as Debian ships them may be gzipped beside their plain name.
bool _read_tiled_file(const ReadFile& read, const std::string& path, std::string* text) {
    std::string bytes;
    // The plain name is tried first, so it wins when both exist. Unpacking happens in _text
    // whichever of the two was read.
    if (!read(path, &bytes) && !read(path + ".gz", &bytes))
        return false;
    *text = _text(bytes, path);
    return true;
}

// The first test keeps zero out, which has no bit in common with anything and would otherwise
// pass.
bool _pow2(uint64_t v) { return v && !(v & (v - 1)); }

// Gives 1 for 0 and 1, and 64 for 33. The doubling needs v to be at most 2^31 to end; convert
// passes 32 at most.
uint32_t _next_pow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

std::string _attr(const tinyxml2::XMLElement* e, const char* name, const char* fallback = "") {
    const char* v = e->Attribute(name);
    return v ? v : fallback;
}

// A whole number from 0 to 2^32 - 1, or the fallback when the attribute is
// absent; anything else is refused.
uint32_t _uint_attr(const tinyxml2::XMLElement* e, const char* name, uint32_t fallback) {
    const char* v = e->Attribute(name);
    if (!v)
        return fallback;
    char* end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(v, &end, 10);
    // Requiring a digit first refuses the blanks and signs that strtoull skips, so "-1" does not
    // wrap to a huge number. *end catches trailing text such as "16px", and errno a number beyond
    // 64 bits. An attribute that is present but empty is refused, unlike an absent one.
    if (!*v || !isdigit(uint8_t(*v)) || *end || errno || n > UINT32_MAX)
        _refuse(std::string("<") + e->Name() + "> has " + name + "=\"" + v + "\", not a whole number below 2^32");
    return uint32_t(n);
}

// ---- Tilesets ----

struct Anim {
    std::vector<uint32_t> frames;  // local tile ids
    // One duration serves every frame, since _read_tileset refuses animations whose frames differ.
    uint32_t duration_ms;
};

// One tileset with its own copy of the pixels, so it does not depend on the XML it was read from.
// Once _read_tileset returns, every id below tilecount lies inside the image, and _tile_pixels
// reads without further checks. margin and spacing are 64 bits wide so that sums and products with
// them do not wrap.
struct TiledSet {
    std::string name;
    uint32_t firstgid = 0, tilecount = 0, columns = 0;
    uint64_t margin = 0, spacing = 0;
    std::vector<uint32_t> pixels;  // RGBA8888 of the whole image
    uint32_t image_w = 0, image_h = 0;
    std::map<uint32_t, Anim> anims;
    std::map<uint32_t, std::map<std::string, std::string>> properties;
};

// Turns RRGGBB into a pixel word with red in the low byte and full alpha. "#ff8000" parses to
// 0xFF8000 and comes back as 0xFF0080FF: blue 00 moves up, green 80 stays, red FF moves down.
uint32_t _parse_colour_key(const std::string& hex) {
    std::string h = hex[0] == '#' ? hex.substr(1) : hex;
    uint32_t rgb = uint32_t(strtoul(h.c_str(), nullptr, 16));
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

void _read_image(const ReadFile& read, const std::string& path, const std::string& what, TiledSet* out) {
    std::string bytes;
    if (!read(path, &bytes))
        _refuse(what + ": cannot read its image " + path);
    // The engine's own dig format is no Tiled image.
    if (bytes.size() >= 2 && bytes[0] == 'D' && bytes[1] == 'I')
        _refuse(what + ": cannot read its image " + path);
    uint32_t w = 0, h = 0, format = 0;
    void* px = image_load_memory(bytes.data(), bytes.size(), &w, &h, &format);
    if (px && format == IMAGE_FORMAT_RGBA8888)
        out->pixels.assign(static_cast<uint32_t*>(px), static_cast<uint32_t*>(px) + size_t(w) * h);
    mem_free(px);
    // Empty pixels stand for each way to fail here: data that did not decode, a format other than
    // RGBA8888, or a picture of no size.
    if (out->pixels.empty())
        _refuse(what + ": cannot read its image " + path + " (a picture of at most " +
                std::to_string(IMAGE_MAX_SIDE) + " pixels a side)");
    out->image_w = w;
    out->image_h = h;
}

// How many tiles of `tile` pixels fit across `image` pixels.
uint64_t _fit(uint64_t image, uint64_t tile, uint64_t margin, uint64_t spacing) {
    // Adding one spacing to the room makes the last tile, which has none after it, count like the
    // others. An image 70 wide with tiles of 16, margin 1 and spacing 1 gives (70 - 2 + 1) / 17 =
    // 4. The first test keeps the unsigned subtraction from wrapping when the margins leave no
    // room.
    return image >= 2 * margin + tile ? (image - 2 * margin + spacing) / (tile + spacing) : 0;
}

void _read_tileset(const ReadFile& read, const tinyxml2::XMLElement* ts, const std::string& file, uint32_t tw,
                   uint32_t th, TiledSet* out) {
    out->name = _attr(ts, "name", "?");
    std::string what = "tileset \"" + out->name + "\"";
    uint32_t set_tw = _uint_attr(ts, "tilewidth", 0), set_th = _uint_attr(ts, "tileheight", 0);
    // Atlas slots all have the map's tile size, so a set with another one cannot be placed. This
    // is checked before the image is read.
    if (set_tw != tw || set_th != th)
        _refuse(what + " has " + std::to_string(set_tw) + "x" + std::to_string(set_th) + " tiles, the map " +
                std::to_string(tw) + "x" + std::to_string(th) + " (tiles of other sizes)");
    const tinyxml2::XMLElement* offset = ts->FirstChildElement("tileoffset");
    if (offset && (offset->DoubleAttribute("x", 0.0) != 0.0 || offset->DoubleAttribute("y", 0.0) != 0.0))
        _refuse(what + " has a tile offset (tile offsets)");
    const tinyxml2::XMLElement* image = ts->FirstChildElement("image");
    if (!image)
        _refuse(what + " is an image collection (image collection tilesets)");
    _read_image(read, _relative(file, _attr(image, "source")), what, out);
    if (image->Attribute("trans")) {
        // Matches whole words, so a pixel must be fully opaque and of exactly this colour to be
        // cleared. Clearing sets colour and alpha both to 0.
        uint32_t key = _parse_colour_key(_attr(image, "trans"));
        for (uint32_t& p : out->pixels)
            if (p == key)
                p = 0;
    }

    out->margin = _uint_attr(ts, "margin", 0);
    out->spacing = _uint_attr(ts, "spacing", 0);
    // Both at most the image's side: the products below stay far from 2^64.
    uint64_t fit_cols = _fit(out->image_w, tw, out->margin, out->spacing);
    uint64_t fit_rows = _fit(out->image_h, th, out->margin, out->spacing);
    uint64_t columns = _uint_attr(ts, "columns", uint32_t(fit_cols));
    // A column count of 0, or one larger than the image has room for, gives way to the count that
    // fits. A smaller one is kept, because it decides which row a tile id falls in.
    if (columns == 0 || columns > fit_cols)
        columns = fit_cols;
    out->columns = uint32_t(columns);
    // The declared count can lower the number of tiles but not raise it past what the image holds:
    // 8 columns and 4 rows cap it at 32 even if the file says 1000.
    out->tilecount = uint32_t(std::min<uint64_t>(_uint_attr(ts, "tilecount", uint32_t(fit_cols * fit_rows)),
                                                 columns * fit_rows));

    for (const tinyxml2::XMLElement* t = ts->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile")) {
        uint32_t id = _uint_attr(t, "id", 0);
        if (const tinyxml2::XMLElement* props = t->FirstChildElement("properties"))
            for (const tinyxml2::XMLElement* p = props->FirstChildElement("property"); p;
                 p = p->NextSiblingElement("property"))
                out->properties[id][_attr(p, "name")] = _attr(p, "value");
        const tinyxml2::XMLElement* anim = t->FirstChildElement("animation");
        if (!anim)
            continue;
        Anim a;
        a.duration_ms = 0;
        for (const tinyxml2::XMLElement* f = anim->FirstChildElement("frame"); f; f = f->NextSiblingElement("frame")) {
            uint32_t frame = _uint_attr(f, "tileid", 0), duration = _uint_attr(f, "duration", 0);
            // Has to come after tilecount is settled. Frame ids go straight to _tile_pixels later,
            // without passing through find_set.
            if (frame >= out->tilecount)
                _refuse(what + ": the animation of tile " + std::to_string(id) + " shows tile " +
                        std::to_string(frame) + ", which the tileset lacks");
            if (a.frames.empty())
                a.duration_ms = duration;
            else if (duration != a.duration_ms)
                _refuse(what + ": the animation of tile " + std::to_string(id) +
                        " has frames of different durations (irregular animations)");
            // An animation must fit one atlas in consecutive slots, and the first atlas gives up
            // slot 0. The limit of 1023 frames therefore means a fresh atlas can hold any
            // animation.
            if (a.frames.size() == ATLAS_TILES - 1)
                _refuse(what + ": the animation of tile " + std::to_string(id) + " has too many frames");
            a.frames.push_back(frame);
        }
        if (a.frames.empty())
            continue;
        if (a.duration_ms == 0)
            _refuse(what + ": the animation of tile " + std::to_string(id) + " has frames of 0 ms");
        out->anims[id] = a;
    }
}

// ---- Layers ----

struct TileLayer {
    std::string name;
    bool visible;
    std::vector<uint32_t> gids;  // with Tiled's flip bits
};

std::string _trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Collects six bits per character and emits a byte whenever eight are there. For "TW", 19 and 22
// make 19 * 64 + 22 = 1238 in 12 bits; shifting right by 4 gives 77, the byte 'M', and 4 bits stay
// for the next character. Leftover bits at the end are dropped, so padding needs no handling, and
// the caller checks the length.
std::string _base64_rfc(const std::string& text, const std::string& what) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        size_t v = alphabet.find(c);
        if (v == std::string::npos)
            _refuse(what + ": its base64 data holds a character outside the alphabet");
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char(acc >> bits & 0xFF));
        }
    }
    return out;
}

[[noreturn]] void _short_data(const std::string& what) {
    _refuse(what + ": its data does not hold one tile per cell");
}

// Reads one layer into exactly w * h cells or refuses it. Properties that change how a layer looks
// or where it lies are refused first, since the output has no place for them; visible is kept for
// convert to act on.
TileLayer _read_layer(const tinyxml2::XMLElement* l, uint32_t w, uint32_t h) {
    TileLayer layer;
    layer.name = _attr(l, "name");
    std::string what = "layer \"" + layer.name + "\"";
    layer.visible = _uint_attr(l, "visible", 1) != 0;
    if (l->FloatAttribute("opacity", 1.0f) != 1.0f)
        _refuse(what + " is translucent (layer opacity)");
    if (l->FloatAttribute("offsetx", 0.0f) != 0.0f || l->FloatAttribute("offsety", 0.0f) != 0.0f)
        _refuse(what + " is offset (layer offsets)");
    if (l->FloatAttribute("parallaxx", 1.0f) != 1.0f || l->FloatAttribute("parallaxy", 1.0f) != 1.0f)
        _refuse(what + " scrolls with parallax (parallax layers)");
    if (l->Attribute("tintcolor"))
        _refuse(what + " is tinted (layer tint colours)");
    if (_uint_attr(l, "width", w) != w || _uint_attr(l, "height", h) != h)
        _refuse(what + " is not the size of the map (layers of other sizes)");
    const tinyxml2::XMLElement* data = l->FirstChildElement("data");
    if (!data)
        _refuse(what + " has no data");
    if (data->FirstChildElement("chunk"))
        _refuse(what + " is stored in chunks (infinite maps)");
    std::string encoding = _attr(data, "encoding"), compression = _attr(data, "compression");
    // The map's size is checked against the data before anything is made
    // for its cells: a small file may declare billions of them.
    const uint64_t cells = uint64_t(w) * h;
    if (encoding == "csv") {
        const char* p = data->GetText() ? data->GetText() : "";
        // Numbers with a comma between them need 2n - 1 characters for n cells, so "1,2" with its
        // 3 characters allows 3 / 2 + 1 = 2. This bounds the reserve below by the size of the
        // text.
        if (cells > strlen(p) / 2 + 1)  // a digit and a comma a cell, at least
            _short_data(what);
        layer.gids.reserve(cells);
        while (*p) {
            // Commas and blanks are skipped in runs, so line ends and a trailing comma do no harm.
            // What they separate is counted instead, here and after the branches.
            while (*p == ',' || *p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
                ++p;
            if (!*p)
                break;
            if (!isdigit(uint8_t(*p)))
                _refuse(what + ": its CSV data holds something other than numbers");
            char* end = nullptr;
            errno = 0;
            unsigned long long v = strtoull(p, &end, 10);
            if (errno || v > UINT32_MAX)
                _refuse(what + ": its CSV data holds a number beyond 32 bits");
            // Checked before the push, so surplus numbers are refused without growing the vector
            // past its reserve.
            if (layer.gids.size() == cells)
                _short_data(what);
            layer.gids.push_back(uint32_t(v));
            p = end;
        }
    } else if (encoding == "base64") {
        if (!compression.empty() && compression != "zlib" && compression != "gzip")
            _refuse(what + " is compressed with " + compression + " (" + compression + " layer data)");
        std::string raw = _base64_rfc(data->GetText() ? _trim(data->GetText()) : "", what);
        if (!compression.empty()) {
            // A 1000x1000 layer needs 4,000,000 bytes. A stream of 3,875 bytes yields at most
            // 3,999,000, which the slack of 64 does not make up for, so it is refused before
            // inflating.
            if (cells * 4 > raw.size() * DEFLATE_MAX_RATIO + 64)
                _short_data(what);
            raw = _inflate(raw, compression == "gzip", size_t(cells * 4), what);
        }
        if (raw.size() != cells * 4)
            _short_data(what);
        layer.gids.resize(cells);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data());
        // Tiled stores each cell as four bytes, low byte first. Building the number from bytes
        // works for any host byte order and alignment.
        for (size_t i = 0; i < cells; ++i, b += 4)
            layer.gids[i] = b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    } else if (encoding.empty()) {
        uint64_t n = 0;
        for (const tinyxml2::XMLElement* t = data->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile"))
            ++n;
        // Counting the elements first means the reserve rests on cells that exist rather than on
        // the declared size.
        if (n != cells)
            _short_data(what);
        layer.gids.reserve(cells);
        for (const tinyxml2::XMLElement* t = data->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile"))
            layer.gids.push_back(_uint_attr(t, "gid", 0));
    } else {
        _refuse(what + " uses the encoding " + encoding + " (" + encoding + " layer data)");
    }
    // Catches CSV data that ends early; the other two encodings have matched the count exactly by
    // now.
    if (layer.gids.size() != cells)
        _short_data(what);
    return layer;
}

// ---- Atlases ----

struct Atlas {
    uint32_t set;                 // index of its Tiled tileset
    uint32_t slots = 0;           // tiles placed, slot 0 of the first atlas kept empty
    // Indexed by slot, so its length equals slots. convert pushes content first and then raises
    // slots, and the painting loop relies on the two agreeing.
    std::vector<std::pair<uint32_t, uint32_t>> content;  // (local id, flip bits) per slot
    std::vector<std::array<uint32_t, 2>> anims;          // first, last
    std::vector<uint32_t> anim_durations;
};

struct Placed {
    uint32_t atlas, slot;
};

// The pixels of one tile of a Tiled tileset, flipped as the editor draws it:
// the diagonal flip (a transpose) first, then horizontal, then vertical.
// The tileset's columns and tile count keep every tile inside its image.
void _tile_pixels(const TiledSet& s, uint32_t id, uint32_t flips, uint32_t tw, uint32_t th, uint32_t* out) {
    // Margin and spacing are stepped over here: with margin 1, spacing 1 and tiles of 16, id 9 in
    // a set of 8 columns starts at x = 1 + 1 * 17 = 18, and at the same y.
    uint64_t sx = s.margin + (id % s.columns) * (tw + s.spacing), sy = s.margin + (id / s.columns) * (th + s.spacing);
    for (uint32_t y = 0; y < th; ++y)
        for (uint32_t x = 0; x < tw; ++x) {
            // Works backwards from a target pixel to its source, so the flips are undone in
            // reverse order: vertical, horizontal, then the transpose. Swapping the steps would
            // turn rotated tiles the wrong way. The transpose needs square tiles, which find_set
            // makes sure of.
            uint32_t u = x, v = y;
            if (flips & FLIP_V)
                v = th - 1 - v;
            if (flips & FLIP_H)
                u = tw - 1 - u;
            if (flips & FLIP_D)
                std::swap(u, v);
            out[size_t(y) * tw + x] = s.pixels[size_t(sy + v) * s.image_w + sx + u];
        }
}

// The property's text decides, whatever its type: "true", "1" and "yes" count, while an absent
// value reads as empty and does not.
bool _truthy(const std::string& v) { return !v.empty() && v != "false" && v != "0"; }

// Low byte first on any host, so 258 becomes 02 01 00 00.
void _put32(std::string* s, uint32_t v) { s->append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); }

// The length written ahead is that of the compressed bytes, which is what a reader needs to step
// over the block. The compressor's buffer belongs to this function and is released here.
void _put_block(std::string* s, const std::string& raw) {
    uint32_t len = 0;
    uint8_t* c = lz_compress(raw.data(), uint32_t(raw.size()), &len);
    _put32(s, len);
    s->append(reinterpret_cast<char*>(c), len);
    mem_free(c);
}

// stb may hand over the PNG in several pieces, so each call appends to the string given as
// context.
void _append_png(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

Result convert(const Options& opt, const ReadFile& read) {
    std::string text;
    if (!_read_tiled_file(read, opt.map, &text))
        _refuse("cannot read " + opt.map);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        _refuse(opt.map + " is not a well-formed map file: " + doc.ErrorStr());
    const tinyxml2::XMLElement* map = doc.FirstChildElement("map");
    if (!map)
        _refuse(opt.map + " holds no map");
    std::string orientation = _attr(map, "orientation", "orthogonal");
    if (orientation != "orthogonal")
        _refuse("the map is " + orientation + " (" + orientation + " maps); only orthogonal maps convert");
    if (_uint_attr(map, "infinite", 0))
        _refuse("the map is infinite (infinite maps)");
    const uint32_t w = _uint_attr(map, "width", 0), h = _uint_attr(map, "height", 0);
    const uint32_t tw = _uint_attr(map, "tilewidth", 0), th = _uint_attr(map, "tileheight", 0);
    if (!w || !h || !tw || !th)
        _refuse("the map has no size or no tile size");
    if (!_pow2(tw) || !_pow2(th) || uint64_t(tw) * ATLAS_SIDE > MAX_ATLAS_PIXELS_SIDE ||
        uint64_t(th) * ATLAS_SIDE > MAX_ATLAS_PIXELS_SIDE)
        _refuse("the map's tiles are " + std::to_string(tw) + "x" + std::to_string(th) +
                " pixels, which no power-of-two atlas holds whole (tile sizes that are not powers of two, or "
                "above 512)");
    const uint64_t cells = uint64_t(w) * h;
    // The product of two 32-bit sizes is taken in 64 bits, so a huge map cannot wrap to a small
    // count. The caller's limit can tighten the built-in one but not loosen it.
    if (cells > std::min(MAX_CELLS, opt.max_cells))
        _refuse("the map is too large: " + std::to_string(w) + "x" + std::to_string(h) + " tiles, more than " +
                std::to_string(std::min(MAX_CELLS, opt.max_cells)) + " cells");

    // Tilesets, in gid order.
    std::vector<TiledSet> sets;
    for (const tinyxml2::XMLElement* ts = map->FirstChildElement("tileset"); ts; ts = ts->NextSiblingElement("tileset")) {
        TiledSet s;
        // firstgid comes from the map even for an external tileset, because the same file may be
        // used at another number in another map. Everything else is read from the tileset's own
        // element.
        s.firstgid = _uint_attr(ts, "firstgid", 1);
        if (ts->Attribute("source")) {
            std::string path = _relative(opt.map, _attr(ts, "source"));
            std::string tsx;
            if (!_read_tiled_file(read, path, &tsx))
                _refuse("missing external tileset " + path);
            tinyxml2::XMLDocument d;
            if (d.Parse(tsx.data(), tsx.size()) != tinyxml2::XML_SUCCESS || !d.FirstChildElement("tileset"))
                _refuse("the external tileset " + path + " is not a well-formed tileset file");
            // Passes the tileset's path instead of the map's, since its image is named relative to
            // the tileset file.
            _read_tileset(read, d.FirstChildElement("tileset"), path, tw, th, &s);
        } else {
            _read_tileset(read, ts, opt.map, tw, th, &s);
        }
        sets.push_back(std::move(s));
    }

    // Layers and objects, in file order.
    std::vector<TileLayer> layers;
    std::string objects;
    uint32_t object_count = 0;
    std::vector<std::string> notes;
    for (const tinyxml2::XMLElement* e = map->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string kind = e->Name();
        if (kind == "layer") {
            layers.push_back(_read_layer(e, w, h));
        } else if (kind == "objectgroup") {
            for (const tinyxml2::XMLElement* o = e->FirstChildElement("object"); o; o = o->NextSiblingElement("object")) {
                double x = o->DoubleAttribute("x", 0.0), y = o->DoubleAttribute("y", 0.0);
                // NaN would pass through the clamp and make the casts below undefined, so it stops
                // here. Infinities need no such test, as the clamp brings them to the map's edge.
                if (std::isnan(x) || std::isnan(y))
                    _refuse("object " + _attr(o, "id", "?") + " has a position that is not a number");
                // BTM0 places objects on whole tiles of the map.
                double cx = std::clamp(std::floor(x / tw), 0.0, double(w - 1));
                double cy = std::clamp(std::floor(y / th), 0.0, double(h - 1));
                // Comparing with the unclamped tile shows whether the object was moved. With tiles
                // of 16 on a map 10 wide, x = 40 gives tile 2 and no note, while x = 200 gives
                // tile 12, is placed on 9 and is noted.
                if (cx != std::floor(x / tw) || cy != std::floor(y / th)) {
                    char note[160];
                    snprintf(note, sizeof(note), "object %s at (%g, %g) lies outside the map; placed on tile (%g, %g)",
                             _attr(o, "id", "?").substr(0, 32).c_str(), x, y, cx, cy);
                    notes.push_back(note);
                }
                // Each object takes 12 bytes: id, column and row. They are gathered apart because
                // their count has to precede them in the output. An object without an id gets its
                // running number from 1.
                _put32(&objects, _uint_attr(o, "id", object_count + 1));
                _put32(&objects, uint32_t(cx));
                _put32(&objects, uint32_t(cy));
                ++object_count;
            }
        } else if (kind == "imagelayer") {
            _refuse("image layer \"" + _attr(e, "name") + "\" (image layers)");
        } else if (kind == "group") {
            _refuse("group layer \"" + _attr(e, "name") + "\" (group layers)");
        }
    }

    // Finds the set of a cell by walking back to the last one that starts at or below the number,
    // which relies on the sets standing in ascending order of firstgid. With sets starting at 1
    // and 101, tile 105 is local id 4 of the second. A number past that set's tiles is refused
    // rather than tried on earlier sets. Callers leave out empty cells, whose number is 0.
    auto find_set = [&](uint32_t gid, const std::string& where) -> uint32_t {
        if (gid & ROTATE_HEX)
            _refuse(where + " holds a tile rotated by 120 degrees (hexagonal rotation)");
        uint32_t bare = gid & GID_BITS;
        for (size_t i = sets.size(); i-- > 0;)
            if (bare >= sets[i].firstgid) {
                if (bare - sets[i].firstgid >= sets[i].tilecount)
                    break;
                if ((gid & FLIP_D) && tw != th)
                    _refuse(where + " holds a rotated tile, which non-square tiles cannot show (rotated "
                            "non-square tiles)");
                return uint32_t(i);
            }
        _refuse(where + " holds the tile " + std::to_string(bare) + ", which no tileset has");
    };

    // Collision from a layer or a tile property, one bit a cell as BTM0 has it.
    std::string solid_bits(size_t((cells + 7) / 8), '\0');
    // The first cell is the highest bit of its byte, so cell 10 sets 0x20 in byte 1. Setting a bit
    // twice changes nothing, so collision from a layer and from a property can add up.
    auto set_solid = [&](size_t i) { solid_bits[i / 8] = char(uint8_t(solid_bits[i / 8]) | 0x80 >> (i % 8)); };
    if (!opt.collision_layer.empty()) {
        bool found = false;
        // Goes through every layer of that name, hidden or not, and counts any filled cell as
        // solid whichever tile it holds. A collision layer can thus be kept hidden in the editor
        // and out of the drawn map.
        for (const TileLayer& l : layers)
            if (l.name == opt.collision_layer) {
                found = true;
                for (size_t i = 0; i < cells; ++i)
                    if (l.gids[i] != 0)
                        set_solid(i);
            }
        if (!found)
            _refuse("no tile layer is named " + opt.collision_layer);
    }

    // Drawn layers, and the atlas place of each (tile, flips) they show.
    std::vector<const TileLayer*> drawn;
    // These point into layers, which must not grow from here on, as a reallocation would leave
    // them dangling. The layer limit applies to the drawn ones alone.
    for (const TileLayer& l : layers)
        if (l.visible)
            drawn.push_back(&l);
    if (drawn.size() > MAX_LAYERS)
        _refuse("the map draws " + std::to_string(drawn.size()) + " tile layers (more than 16 layers)");

    std::vector<Atlas> atlases;
    // The newest atlas of each set, or -1 while it has none, so a tileset the map does not draw
    // gets no atlas. Earlier atlases are not looked at again.
    std::vector<int> last_atlas_of_set(sets.size(), -1);
    std::map<std::pair<uint32_t, uint32_t>, Placed> placed;  // (set, local id | flips) -> place
    std::vector<std::string> values(drawn.size());           // BTM0 cells, 16 bits each
    for (size_t li = 0; li < drawn.size(); ++li) {
        const TileLayer& l = *drawn[li];
        values[li].assign(size_t(cells) * 2, '\0');
        for (size_t i = 0; i < cells; ++i) {
            uint32_t gid = l.gids[i];
            if (!(gid & GID_BITS))
                continue;
            uint32_t si = find_set(gid, "layer \"" + l.name + "\"");
            const TiledSet& s = sets[si];
            uint32_t local = (gid & GID_BITS) - s.firstgid;
            uint32_t flips = gid & FLIP_BITS;
            // The flips are part of the key, so a tile drawn plain and mirrored takes two slots,
            // while repeats of either reuse theirs.
            auto key = std::make_pair(si, local | flips);
            auto it = placed.find(key);
            if (it == placed.end()) {
                auto anim = s.anims.find(local);
                uint32_t need = anim == s.anims.end() ? 1 : uint32_t(anim->second.frames.size());
                int ai = last_atlas_of_set[si];
                // An animation goes in whole or not at all: with 1020 slots taken, one of 8 frames
                // starts a new atlas, because its slots must be consecutive.
                if (ai < 0 || atlases[size_t(ai)].slots + need > ATLAS_TILES) {
                    if (atlases.size() == MAX_ATLASES)
                        _refuse("the map needs more than 64 atlases (more than 64 tilesets)");
                    Atlas a;
                    a.set = si;
                    // Without this reserved slot the first tile placed would get value 0 and
                    // vanish from the map. Other atlases need none, since their number makes each
                    // value nonzero. The id 0xFFFFFFFF marks the slot for the painting loop to
                    // skip.
                    if (atlases.empty()) {
                        a.slots = 1;  // value 0 is "no tile"
                        a.content.push_back({0xFFFFFFFFu, 0});
                    }
                    atlases.push_back(a);
                    ai = int(atlases.size() - 1);
                    last_atlas_of_set[si] = ai;
                }
                Atlas& a = atlases[size_t(ai)];
                Placed p = {uint32_t(ai), a.slots};
                if (anim == s.anims.end()) {
                    a.content.push_back({local, flips});
                } else {
                    for (uint32_t f : anim->second.frames)
                        a.content.push_back({f, flips});
                    // First and last slot, both included: four frames placed at slot 5 give 5 and
                    // 8. The cell itself refers to the first one.
                    a.anims.push_back({a.slots, a.slots + need - 1});
                    a.anim_durations.push_back(anim->second.duration_ms);
                }
                a.slots += need;
                it = placed.emplace(key, p).first;
            }
            // Atlas 2, slot 5 gives 2 * 1024 + 5 = 2053, or 0x0805, stored as the bytes 05 08.
            uint32_t v = it->second.atlas << 10 | it->second.slot;
            values[li][2 * i] = char(v);
            values[li][2 * i + 1] = char(v >> 8);
        }
    }
    // Property collision looks at every tile layer, hidden ones included.
    if (!opt.collision_property.empty())
        for (const TileLayer& l : layers)
            for (size_t i = 0; i < cells; ++i) {
                if (!(l.gids[i] & GID_BITS))
                    continue;
                // Goes through find_set like the drawn layers, so a hidden layer with a tile that
                // no set has is refused as well when a collision property is asked for.
                uint32_t si = find_set(l.gids[i], "layer \"" + l.name + "\"");
                uint32_t local = (l.gids[i] & GID_BITS) - sets[si].firstgid;
                auto props = sets[si].properties.find(local);
                if (props == sets[si].properties.end())
                    continue;
                auto p = props->second.find(opt.collision_property);
                if (p != props->second.end() && _truthy(p->second))
                    set_solid(i);
            }

    // Everything is known to fit: the atlases, then the map.
    Result result;
    result.notes = std::move(notes);
    std::string stem = opt.out;
    // The ending is dropped for the names of the companion files, so maps/town.btm goes with
    // maps/town_0.png. The map itself keeps the name as given.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".btm") == 0)
        stem.resize(stem.size() - 4);
    std::string btm = "BTM0";
    // Two bytes per side are enough, as tiles above 512 pixels were refused earlier.
    btm.append({char(tw), char(tw >> 8), char(th), char(th >> 8)});
    _put32(&btm, w);
    _put32(&btm, h);
    _put32(&btm, uint32_t(atlases.size()));
    for (size_t ai = 0; ai < atlases.size(); ++ai) {
        const Atlas& a = atlases[ai];
        // Up to 32 tiles make one row, widened to a power of two: 20 slots give 32 by 1. Beyond
        // that the width stays 32 and the rows grow: 70 slots need 3 rows and get 4. With
        // power-of-two tiles both sides in pixels are powers of two as well.
        uint32_t cols = a.slots > ATLAS_SIDE ? ATLAS_SIDE : _next_pow2(a.slots);
        uint32_t rows = _next_pow2((a.slots + cols - 1) / cols);
        uint32_t aw = cols * tw, ah = rows * th;  // at most 16384 each
        // Starts out transparent, which is what the reserved slot and the unused slots at the end
        // keep.
        std::vector<uint32_t> px(size_t(aw) * ah, 0);
        std::vector<uint32_t> tile(size_t(tw) * th);
        for (uint32_t slot = 0; slot < a.slots; ++slot) {
            if (a.content[slot].first == 0xFFFFFFFFu)
                continue;
            _tile_pixels(sets[a.set], a.content[slot].first, a.content[slot].second, tw, th, tile.data());
            size_t ox = (slot % cols) * tw, oy = (slot / cols) * th;
            for (uint32_t y = 0; y < th; ++y)
                memcpy(&px[(oy + y) * aw + ox], &tile[size_t(y) * tw], size_t(tw) * 4);
        }
        OutputFile png{stem + "_" + std::to_string(ai) + ".png", ""};
        if (!stbi_write_png_to_func(_append_png, &png.bytes, int(aw), int(ah), 4, px.data(), int(aw * 4)))
            _refuse("cannot encode " + png.path);
        // The map names its texture by the prefix and the bare file name, so the folder it is
        // written to does not end up in the map.
        std::string name = opt.texture_prefix + png.path.substr(_folder(png.path).size());
        _put32(&btm, uint32_t(name.size()));
        btm += name;
        _put32(&btm, uint32_t(a.anims.size()));
        for (size_t k = 0; k < a.anims.size(); ++k) {
            _put32(&btm, a.anim_durations[k]);
            _put32(&btm, a.anims[k][0]);
            _put32(&btm, a.anims[k][1]);
        }
        result.files.push_back(std::move(png));
    }
    _put32(&btm, object_count);
    btm += objects;
    size_t slash = opt.map.find_last_of('/');
    // Reads the XML tree again, which is why doc has to stay alive until here.
    result.files.push_back({stem + "_objects.mml",
                            objects_mml(map, slash == std::string::npos ? opt.map : opt.map.substr(slash + 1))});
    // Drawn layers go out in file order, each as a name with its length and then its block of
    // cells. Hidden ones leave no trace but their collision.
    _put32(&btm, uint32_t(drawn.size()));
    for (size_t li = 0; li < drawn.size(); ++li) {
        _put32(&btm, uint32_t(drawn[li]->name.size()));
        btm += drawn[li]->name;
        _put_block(&btm, values[li]);
    }
    _put_block(&btm, solid_bits);
    // The map goes last in the list, after the atlases and the object text that belong to it.
    result.files.push_back({opt.out, std::move(btm)});

    result.summary = opt.out + ": " + std::to_string(w) + "x" + std::to_string(h) + " tiles of " +
                     std::to_string(tw) + "x" + std::to_string(th) + ", " + std::to_string(drawn.size()) +
                     " layers, " + std::to_string(atlases.size()) + " atlases, " + std::to_string(object_count) +
                     " objects";
    return result;
}

}  // namespace tmx2btm
