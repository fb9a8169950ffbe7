// Parses a BTM0 file into one heap-owned Tilemap, draws the cells its camera sees, and answers
// collision queries. Loading moves a bounds-checked cursor through the bytes in file order and
// refuses bad tileset numbers and zero animation durations there, so drawing can use them
// unchecked; textures are loaded after the parse. Rendering and freeing compare the stored texture
// generation with the video system's before they touch a texture handle. Sweeps are built on the
// ray walk and box tests on the point test, and all end in one solidity lookup, whose solid
// outside also stops rays that leave the map.
#define MEM_FILE "src\\tilemap"

#include "tilemap.h"

#include <cmath>
#include <cstring>

#include "lz.h"
#include "memory.h"
#include "utils.h"

namespace {

// A 16-bit tile value keeps the tile in its low 10 bits and the tileset in the 6 above: 0x0C05 is
// tile 5 of tileset 3. Since 0 means empty, tile 0 of tileset 0 cannot be placed.
constexpr uint32_t TILE_INDEX_BITS = 10;
constexpr uint32_t TILE_INDEX_MASK = (1u << TILE_INDEX_BITS) - 1;
constexpr Color WHITE = 0xFFFFFFFFu;

// Callers carry on without a return after a failed check, so this relies on LOG_ERROR not coming
// back.
[[noreturn]] void _invalid() { LOG_ERROR("Invalid btm file"); }

// The file's bytes, read front to back; running past the end is damage.
struct Reader {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;

    // take() keeps at <= size, so the subtraction cannot wrap.
    uint32_t left() const { return size - at; }

    const uint8_t* take(uint32_t n) {
        // Comparing with what is left, rather than testing at + n > size, avoids a 32-bit sum that
        // a huge n could wrap.
        if (n > left())
            _invalid();
        // The result points into the file buffer and is valid only until tilemap_load frees it.
        const uint8_t* p = data + at;
        at += n;
        return p;
    }

    uint16_t u16() {
        const uint8_t* p = take(2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }

    uint32_t u32() {
        const uint8_t* p = take(4);
        // The upper bytes are widened before shifting; a byte of 0x80 or more shifted by 24 as a
        // signed int would run into the sign bit.
        return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }

    // A count of records of at least `record_size` bytes each, all of which
    // must fit in what is left of the file.
    uint32_t count(uint32_t record_size) {
        uint32_t n = u32();
        // Dividing avoids an overflowing product: 0x40000000 records of 8 bytes would multiply to
        // 0 in 32 bits and pass. The check also bounds the allocations made from the count by the
        // size of the file.
        if (n > left() / record_size)
            _invalid();
        return n;
    }

    char* string() {
        uint32_t n = count(1);
        const uint8_t* p = take(n);
        // The copy belongs to the caller and outlives the file buffer; the extra byte holds the
        // terminator, which the file does not store.
        char* s = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
        memcpy(s, p, n);
        s[n] = '\0';
        return s;
    }

    // A compressed block that must decompress to exactly `expected` bytes.
    uint8_t* block(uint32_t expected) {
        uint32_t n = count(1);
        const uint8_t* p = take(n);
        uint32_t out_len = 0;
        // The output is a separate heap buffer that the caller releases with mem_free.
        uint8_t* out = lz_decompress_ex(p, n, expected, &out_len);
        if (!out)
            _invalid();
        return out;
    }
};

// Reads one tileset record. The path goes to the caller's array instead of the Tileset, because it
// is needed only until the textures are loaded; the caller frees it.
void _read_tileset(Reader* r, Tileset* ts, char** texture_path) {
    *texture_path = r->string();
    // strlen, not the stored length, decides: a path whose first byte is zero is refused as well.
    if (strlen(*texture_path) == 0)
        _invalid();
    ts->anim_count = r->count(12);
    ts->anims = nullptr;
    if (ts->anim_count)
        ts->anims = static_cast<TileAnim*>(MEM_ALLOC(sizeof(TileAnim) * ts->anim_count));
    for (uint32_t i = 0; i < ts->anim_count; ++i) {
        // The file puts the duration before the tile range, so it has to be read first although
        // the struct holds it last.
        uint32_t duration = r->u32();
        TileAnim* a = &ts->anims[i];
        a->first = r->u32();
        a->last = r->u32();
        a->frame_duration = static_cast<float>(duration);
        // _anim_frame divides by the duration, so zero must not get past loading.
        if (duration == 0)
            _invalid();
    }
}

void _load_textures(Tilemap* tm, char** texture_paths) {
    tm->texture_generation = video_generation();
    for (uint32_t i = 0; i < tm->tileset_count; ++i) {
        Tileset* ts = &tm->tilesets[i];
        ts->texture = tex_load(texture_paths[i]);
        uint32_t w = 0, h = 0;
        tex_size(ts->texture, &w, &h);
        // Tiles are located by whole columns and rows, so a partial tile at the edge is refused. A
        // 320 x 160 texture with 16 x 16 tiles gives 20 columns and 10 rows.
        if (w % tm->tile_width != 0 || h % tm->tile_height != 0)
            LOG_ERROR("Tileset texture size should be divisable by tile size");
        ts->cols = w / tm->tile_width;
        ts->rows = h / tm->tile_height;
        // 32 x 32 is 1024 tiles, exactly what the 10-bit tile index can reach.
        if (ts->cols > TILEMAP_MAX_TILESET_SIDE || ts->rows > TILEMAP_MAX_TILESET_SIDE)
            LOG_ERROR("Too many tiles in tileset %u", i);
    }
}

bool _is_solid(const Tilemap* tm, int64_t x, int64_t y) {
    // This test comes before the lookup and keeps the bit index inside the grid.
    if (x < 0 || y < 0 || x >= tm->width || y >= tm->height)
        return true;
    uint64_t i = static_cast<uint64_t>(y) * tm->width + static_cast<uint64_t>(x);
    // The highest bit of a byte is its first cell: in a map 10 wide, cell (3, 2) has i = 23, which
    // is byte 2 shifted by 0, its lowest bit.
    return (tm->collision[i / 8] >> (7 - i % 8)) & 1;
}

// Truncation toward zero, with values beyond any map kept finite.
int64_t _cell(float v, uint32_t size) {
    // Truncation widens cell 0 to the left and upward: with 16-pixel tiles, -5 still gives cell 0,
    // and -16 is the first value to give -1.
    double c = std::trunc(static_cast<double>(v) / size);
    // The negated comparison is true for NaN too, so no NaN or far negative value reaches the
    // integer cast. The limit of 1e12 lies beyond any 32-bit map size.
    if (!(c > -1e12))
        return -1;  // NaN lands outside the map as well
    return c < 1e12 ? static_cast<int64_t>(c) : static_cast<int64_t>(1e12);
}

bool _finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Samples across a side of `extent` pixels (the side length less one), no
// farther apart than one tile: the number of steps and their length. The
// count is taken in double, where any float fits (an infinite side counts
// as UINT64_MAX steps).
uint64_t _steps(float extent, uint32_t tile, float* step) {
    // Rounding up keeps the spacing within one tile: an extent of 39 over 16-pixel tiles gives
    // 2.44, so 3 steps of 13 and samples at 0, 13, 26 and 39.
    double n = std::ceil(static_cast<double>(extent / static_cast<float>(tile)));
    // A zero, negative or NaN extent ends here as one step of length 0, so the caller samples the
    // same place twice.
    if (!(n >= 1.0)) {
        *step = 0.0f;
        return 1;
    }
    *step = extent / static_cast<float>(n);
    // 1.8e19 is just under 2^64; casting a larger double to uint64_t would be undefined.
    return n < 1.8e19 ? static_cast<uint64_t>(n) : UINT64_MAX;
}

// Steps across more tiles than the map has plus two: the samples span more
// than the map, so one of them lies outside it.
bool _leaves_map(uint64_t steps, uint32_t tiles) { return steps > uint64_t{tiles} + 2; }

// Maps a tile to the one shown at `time`, using the first range that contains it. Each tile starts
// at its own place in the loop: in range 4..7 with duration 100, tile 6 at time 250 has advanced 2
// frames, and (2 + 2) % 4 = 0 gives tile 4.
uint32_t _anim_frame(const Tileset* ts, uint32_t t, float time) {
    for (uint32_t i = 0; i < ts->anim_count; ++i) {
        const TileAnim* a = &ts->anims[i];
        // An inverted range fails this test for every t, so n below is at least 1.
        if (t < a->first || t > a->last)
            continue;
        uint64_t n = uint64_t{a->last} + 1 - a->first;  // 2^32 for the whole range
        double frames = std::trunc(static_cast<double>(time) / a->frame_duration);
        uint32_t k = 0;
        // NaN and values too large for int64_t leave k at 0, which shows the tile itself.
        if (std::fabs(frames) < 9.0e18)
            k = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(frames)));
        return a->first + static_cast<uint32_t>(((t - a->first) + k % n) % n);
    }
    return t;
}

// Texture handles belong to the window generation they were loaded under, so an open window is not
// enough: it must be the same one.
bool _textures_current(const Tilemap* tm) {
    return video_is_open() && tm->texture_generation == video_generation();
}

}  // namespace

extern "C" Tilemap* tilemap_load(const char* path) {
    LOG_INFO("Loading tilemap from file %s", path);
    FILE* f = file_open(path);
    int32_t size = file_size(f);
    // At least one byte is requested, so an empty file does not ask for a zero-sized allocation.
    uint8_t* bytes = static_cast<uint8_t*>(MEM_ALLOC(size > 0 ? static_cast<size_t>(size) : 1));
    file_read(f, bytes, static_cast<size_t>(size));
    file_close(f);

    Reader r = {bytes, static_cast<uint32_t>(size), 0};
    if (memcmp(r.take(4), "BTM0", 4) != 0)
        _invalid();

    // Zeroed memory leaves the tileset and object pointers null when their counts are 0.
    Tilemap* tm = static_cast<Tilemap*>(MEM_CALLOC(1, sizeof(Tilemap)));
    tm->tile_width = r.u16();
    tm->tile_height = r.u16();
    tm->width = r.u32();
    tm->height = r.u32();
    // Layer sizes are passed to block() as 32-bit byte counts, hence the limit on cells * 2: 65536
    // x 32768 tiles need 2^32 bytes and are refused. Refusing zero cells also lets rendering use
    // width - 1 and height - 1 without wrapping.
    uint64_t cells = static_cast<uint64_t>(tm->width) * tm->height;
    if (tm->tile_width == 0 || tm->tile_height == 0 || cells == 0 || cells * 2 > UINT32_MAX)
        _invalid();

    // The smallest tileset record is 8 bytes: a path length and an animation count, both possibly
    // zero.
    tm->tileset_count = r.count(8);  // tile values reach the first 64 only
    char** texture_paths = nullptr;
    if (tm->tileset_count) {
        tm->tilesets = static_cast<Tileset*>(MEM_CALLOC(tm->tileset_count, sizeof(Tileset)));
        texture_paths = static_cast<char**>(MEM_CALLOC(tm->tileset_count, sizeof(char*)));
    }
    for (uint32_t i = 0; i < tm->tileset_count; ++i)
        _read_tileset(&r, &tm->tilesets[i], &texture_paths[i]);

    tm->object_count = r.count(12);
    if (tm->object_count)
        tm->objects = static_cast<TilemapObject*>(MEM_ALLOC(sizeof(TilemapObject) * tm->object_count));
    for (uint32_t i = 0; i < tm->object_count; ++i) {
        TilemapObject* o = &tm->objects[i];
        o->id = r.u32();
        // The two declarators are evaluated left to right, which matches x before y in the file.
        uint64_t x = r.u32(), y = r.u32();  // pixels can pass 2^32
        o->pos.x = static_cast<float>(x * tm->tile_width);
        o->pos.y = static_cast<float>(y * tm->tile_height);
    }

    tm->layer_count = r.count(8);
    if (tm->layer_count > TILEMAP_MAX_LAYERS)
        _invalid();
    // Room for one layer is allocated even when the map has none, so the request is never zero
    // bytes.
    tm->layers = static_cast<TilemapLayer*>(MEM_CALLOC(tm->layer_count ? tm->layer_count : 1, sizeof(TilemapLayer)));
    for (uint32_t i = 0; i < tm->layer_count; ++i) {
        TilemapLayer* l = &tm->layers[i];
        l->name = r.string();
        l->index = i;
        uint8_t* raw = r.block(static_cast<uint32_t>(cells * 2));
        l->tiles = static_cast<uint16_t*>(MEM_ALLOC(cells * 2));
        for (uint64_t k = 0; k < cells; ++k) {
            // Assembling the value from bytes keeps the file's little-endian order on any host.
            uint16_t v = static_cast<uint16_t>(raw[2 * k] | raw[2 * k + 1] << 8);
            // Rendering indexes tilesets by these bits without a check of its own: 0x0C05 needs at
            // least 4 tilesets. Zero is exempt, so an empty layer loads even in a map with no
            // tilesets.
            if (v != 0 && (v >> TILE_INDEX_BITS) >= tm->tileset_count)
                _invalid();
            l->tiles[k] = v;
        }
        mem_free(raw);
    }
    // Rounded up to whole bytes: 30 cells take 4 bytes.
    tm->collision = r.block(static_cast<uint32_t>((cells + 7) / 8));
    // Strings, tiles and collision bits are copies by now, so nothing points into the file buffer
    // any more.
    mem_free(bytes);

    _load_textures(tm, texture_paths);
    for (uint32_t i = 0; i < tm->tileset_count; ++i)
        mem_free(texture_paths[i]);
    mem_free(texture_paths);

    tm->camera_pos.x = static_cast<float>(uint64_t{tm->tile_width} * tm->width) * 0.5f;
    tm->camera_pos.y = static_cast<float>(uint64_t{tm->tile_height} * tm->height) * 0.5f;
    tm->camera_zoom = 1.0f;
    tm->camera_rotation = 0.0f;
    return tm;
}

extern "C" void tilemap_free(Tilemap* tm) {
    // Decided once, before anything is released. When the window has changed, the handles are
    // skipped but the map's own memory is still freed.
    bool current = _textures_current(tm);
    for (uint32_t i = 0; i < tm->tileset_count; ++i) {
        if (current)
            tex_free(tm->tilesets[i].texture);
        mem_free(tm->tilesets[i].anims);
    }
    mem_free(tm->tilesets);
    mem_free(tm->objects);
    for (uint32_t i = 0; i < tm->layer_count; ++i) {
        mem_free(tm->layers[i].name);
        mem_free(tm->layers[i].tiles);
    }
    mem_free(tm->layers);
    mem_free(tm->collision);
    mem_free(tm);
}

/* ---- Camera ---- */

extern "C" Vector2 tilemap_world2screen_point(const Tilemap* tm, RectF viewport, Vector2 p) {
    // Shifts the point relative to the camera, rotates, scales by the zoom and moves the origin to
    // the viewport's centre. With no rotation, zoom 2, camera (100, 100) and an 800 x 600
    // viewport, (110, 100) becomes (420, 300).
    float s = static_cast<float>(sin(static_cast<double>(tm->camera_rotation)));
    float c = static_cast<float>(cos(static_cast<double>(tm->camera_rotation)));
    float dx = p.x - tm->camera_pos.x, dy = p.y - tm->camera_pos.y;
    float z = tm->camera_zoom;
    return Vector2{z * (c * dx - s * dy) + rectf_width(&viewport) * 0.5f,
                   z * (s * dx + c * dy) + rectf_height(&viewport) * 0.5f};
}

extern "C" Vector2 tilemap_screen2world_point(const Tilemap* tm, RectF viewport, Vector2 p) {
    // Undoes tilemap_world2screen_point in reverse order, with the angle negated: (420, 300) in
    // that example returns to (110, 100). The zoom must not be 0.
    float s = static_cast<float>(sin(-static_cast<double>(tm->camera_rotation)));
    float c = static_cast<float>(cos(-static_cast<double>(tm->camera_rotation)));
    float ax = (p.x - rectf_width(&viewport) * 0.5f) / tm->camera_zoom;
    float ay = (p.y - rectf_height(&viewport) * 0.5f) / tm->camera_zoom;
    return Vector2{c * ax - s * ay + tm->camera_pos.x, s * ax + c * ay + tm->camera_pos.y};
}

extern "C" RectF tilemap_world2screen(const Tilemap* tm, RectF viewport, RectF r) {
    Vector2 centre = tilemap_world2screen_point(tm, viewport, rectf_center(&r));
    float hw = rectf_width(&r) * 0.5f * tm->camera_zoom;
    float hh = rectf_height(&r) * 0.5f * tm->camera_zoom;
    return rectf(centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh);
}

extern "C" RectF tilemap_screen2world(const Tilemap* tm, RectF viewport, RectF r) {
    Vector2 centre = tilemap_screen2world_point(tm, viewport, rectf_center(&r));
    float hw = rectf_width(&r) * 0.5f / tm->camera_zoom;
    float hh = rectf_height(&r) * 0.5f / tm->camera_zoom;
    return rectf(centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh);
}

/* ---- Rendering ---- */

extern "C" bool tilemap_render(Tilemap* tm, RectF viewport, float time) {
    if (!_textures_current(tm))
        return false;
    const float tw = static_cast<float>(tm->tile_width), th = static_cast<float>(tm->tile_height);
    const float map_w = tw * static_cast<float>(tm->width), map_h = th * static_cast<float>(tm->height);
    const float z = tm->camera_zoom;

    // Half the visible area in world pixels: 800 screen pixels at zoom 2 show 400, so hw is 200.
    float hw = rectf_width(&viewport) / (2.0f * z), hh = rectf_height(&viewport) / (2.0f * z);
    Vector2 corners[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    // The corners are symmetric about the camera, so the upright box around them is the same for
    // either direction of rotation. It may take in cells outside a turned view, but misses none
    // inside.
    gfx_transform(corners, 4, &tm->camera_pos, tm->camera_rotation, 1.0f);
    float min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
    for (const Vector2& c : corners) {
        min_x = fminf(min_x, c.x);
        max_x = fmaxf(max_x, c.x);
        min_y = fminf(min_y, c.y);
        max_y = fmaxf(max_y, c.y);
    }
    // A zoom of 0 makes the extents infinite or NaN. That is not a texture failure, so the result
    // is still true, with nothing drawn.
    if (!std::isfinite(min_x + max_x + min_y + max_y))
        return true;
    // A map's pixel size can pass 2^32: the tile ranges are found in 64 bits.
    auto first = [](float v, float size, uint32_t tile) {
        // Clamping comes before the cast because a negative float has no defined unsigned value.
        return static_cast<uint64_t>(clamp(0.0f, size, v)) / tile;
    };
    uint64_t x0 = first(min_x, map_w, tm->tile_width), x1 = first(max_x, map_w, tm->tile_width);
    uint64_t y0 = first(min_y, map_h, tm->tile_height), y1 = first(max_y, map_h, tm->tile_height);
    // The map's far edge divides to one past the last tile. With 20 columns of 16 pixels, a view
    // wholly to the right gets x0 = 20 and x1 = 19, and the loop draws nothing.
    if (x1 >= tm->width)
        x1 = tm->width - 1;
    if (y1 >= tm->height)
        y1 = tm->height - 1;

    const float half_w = z * tw * 0.5f, half_h = z * th * 0.5f;
    // Zero matches no drawn tile, so the first one always works out its source.
    uint32_t last_value = 0;
    TexHandle tex = 0;
    RectF source = rectf_null();
    for (uint64_t y = y0; y <= y1; ++y) {
        for (uint64_t x = x0; x <= x1; ++x) {
            size_t cell = static_cast<size_t>(y * tm->width + x);
            // Cells empty on all layers are skipped before the cost of transforming their centre.
            bool any = false;
            for (uint32_t l = 0; l < tm->layer_count && !any; ++l)
                any = tm->layers[l].tiles[cell] != 0;
            if (!any)
                continue;
            Vector2 centre = {(2.0f * static_cast<float>(x) + 1.0f) * tw * 0.5f,
                              (2.0f * static_cast<float>(y) + 1.0f) * th * 0.5f};
            Vector2 sc = tilemap_world2screen_point(tm, viewport, centre);
            RectF dest = rectf(sc.x - half_w, sc.y - half_h, sc.x + half_w, sc.y + half_h);
            for (uint32_t l = 0; l < tm->layer_count; ++l) {
                uint16_t v = tm->layers[l].tiles[cell];
                if (v == 0)
                    continue;
                const Tileset* ts = &tm->tilesets[v >> TILE_INDEX_BITS];
                // Animated tiles change with time: only a still tile's
                // source can be kept from the previous one.
                if (v != last_value || ts->anim_count) {
                    // Tiles run row by row: tile 37 in a texture 20 tiles wide is column 17, row
                    // 1, so with 16-pixel tiles its source starts at (272, 16).
                    uint32_t t = _anim_frame(ts, v & TILE_INDEX_MASK, time);
                    float sx = static_cast<float>(t % ts->cols) * tw, sy = static_cast<float>(t / ts->cols) * th;
                    source = rectf(sx, sy, sx + tw, sy + th);
                    tex = ts->texture;
                    // An animated tileset overwrites source, so the remembered value is reset.
                    // Left alone, a still tile drawn again after an animated one would use the
                    // animated tile's source.
                    last_value = ts->anim_count ? 0 : v;
                }
                video_draw_rect_rotated(tex, tm->layers[l].index, &source, &dest, tm->camera_rotation, WHITE);
            }
        }
    }
    return true;
}

/* ---- Collision ---- */

extern "C" bool tilemap_collide_point(const Tilemap* tm, Vector2 p) {
    return _is_solid(tm, _cell(p.x, tm->tile_width), _cell(p.y, tm->tile_height));
}

extern "C" bool tilemap_collide(const Tilemap* tm, RectF r) {
    // One sum tests all four edges, as infinity and NaN both carry through it. Such a rectangle
    // counts as blocked.
    if (!std::isfinite(r.left + r.top + r.right + r.bottom))
        return true;
    float step_x, step_y;
    // The right and bottom edges are exclusive: a 16-pixel box at x = 0 is sampled at 0 and 15 and
    // does not touch the next tile.
    uint64_t nx = _steps(rectf_width(&r) - 1.0f, tm->tile_width, &step_x);
    uint64_t ny = _steps(rectf_height(&r) - 1.0f, tm->tile_height, &step_y);
    // A sample outside the map is solid: the answer without sampling.
    if (_leaves_map(nx, tm->width) || _leaves_map(ny, tm->height))
        return true;
    float y = r.top;
    // ny steps have ny + 1 samples, so the loop includes both ends; the inner loop does the same.
    for (uint64_t j = 0; j <= ny; ++j, y += step_y) {
        float x = r.left;
        for (uint64_t i = 0; i <= nx; ++i, x += step_x)
            if (tilemap_collide_point(tm, Vector2{x, y}))
                return true;
    }
    return false;
}

extern "C" Vector2 tilemap_raycast(const Tilemap* tm, Vector2 start, Vector2 end) {
    const double tw = tm->tile_width, th = tm->tile_height;
    // The walk keeps its cell as integers and does not derive it from q again: q lies on a grid
    // line after each step, where the cell would be ambiguous.
    int64_t cx = _cell(start.x, tm->tile_width), cy = _cell(start.y, tm->tile_height);
    if (_is_solid(tm, cx, cy) || !_finite(start) || !_finite(end))
        return start;
    float dx = end.x - start.x, dy = end.y - start.y;
    float len = sqrtf(dx * dx + dy * dy);
    if (!(len > 0.0f))
        return end;
    float ux = dx / len, uy = dy / len;
    // Along an axis this is 0 or infinite, and the coordinate that should stay put then changes by
    // m * 0 or m / infinity, which is 0.
    float slope = ux / uy;

    // Ray length between grid lines and to the first of each; a ray along
    // an axis never reaches the lines parallel to it.
    float delta_x = INFINITY, delta_y = INFINITY, side_x = INFINITY, side_y = INFINITY;
    int ix = ux > 0 ? 1 : -1, iy = uy > 0 ? 1 : -1;
    if (ux != 0.0f) {
        // For a unit direction this equals tw / |ux|: direction (0.6, 0.8) over 16-pixel tiles
        // crosses a vertical line each 26.67 pixels of ray.
        delta_x = static_cast<float>(tw * sqrt(1.0 + static_cast<double>(uy * uy) / (ux * ux)));
        // Distance to the first vertical line ahead. From x = 20 in cell 1 moving right it is 32 -
        // 20 = 12, and 12 * 26.67 / 16 puts side_x at 20 along the ray.
        double gap = ux > 0 ? (cx + 1) * tw - start.x : start.x - cx * tw;
        side_x = static_cast<float>(gap * delta_x / tw);
    }
    if (uy != 0.0f) {
        delta_y = static_cast<float>(th * sqrt(1.0 + static_cast<double>(ux * ux) / (uy * uy)));
        double gap = uy > 0 ? (cy + 1) * th - start.y : start.y - cy * th;
        side_y = static_cast<float>(gap * delta_y / th);
    }

    Vector2 q = start;
    for (;;) {
        // q is where the ray entered this cell, so it is the hit point. A ray that leaves the map
        // stops here too, as the outside is solid.
        if (_is_solid(tm, cx, cy))
            return q;
        // Crosses whichever grid line comes first along the ray; a tie at a tile corner crosses
        // the horizontal line first.
        if (side_y > side_x) {
            // The line ahead is the cell's far edge when moving right and its near edge when
            // moving left. Setting q.x to it exactly keeps rounding errors from building up on
            // that axis.
            float e = static_cast<float>((ix > 0 ? cx + 1 : cx) * tw);
            float m = e - q.x;
            q.x = e;
            q.y += m / slope;
            side_x += delta_x;
            cx += ix;
        } else {
            float e = static_cast<float>((iy > 0 ? cy + 1 : cy) * th);
            float m = e - q.y;
            q.x += m * slope;
            q.y = e;
            side_y += delta_y;
            cy += iy;
        }
        // Tested before the new cell's solidity, so a solid tile beyond the end is not reported.
        // The comparisons are strict: a q exactly at the end still has its cell checked.
        if ((ux > 0 && q.x > end.x) || (ux < 0 && q.x < end.x) || (uy > 0 && q.y > end.y) ||
            (uy < 0 && q.y < end.y))
            return end;
    }
}

extern "C" Vector2 tilemap_collide_swept_rectf(const Tilemap* tm, RectF r, Vector2 offset) {
    if (offset.x == 0.0f && offset.y == 0.0f)
        return Vector2{0.0f, 0.0f};
    // A rectangle or offset that is not finite gets no movement at all.
    if (!std::isfinite(r.left + r.top + r.right + r.bottom) || !_finite(offset))
        return Vector2{0.0f, 0.0f};
    float step_x, step_y;
    uint64_t nx = _steps(rectf_width(&r) - 1.0f, tm->tile_width, &step_x);
    uint64_t ny = _steps(rectf_height(&r) - 1.0f, tm->tile_height, &step_y);

    // Squared length of the shortest travel so far. It starts at the full offset, and cast()
    // replaces it only with something shorter, so with no hit the offset is returned unchanged.
    float best = offset.x * offset.x + offset.y * offset.y;
    Vector2 result = offset;
    auto cast = [&](float x, float y) {
        Vector2 hit = tilemap_raycast(tm, Vector2{x, y}, Vector2{x + offset.x, y + offset.y});
        Vector2 v = {hit.x - x, hit.y - y};
        float d = v.x * v.x + v.y * v.y;
        if (d < best) {
            best = d;
            // The whole vector of the shortest ray is kept, so both axes are cut together and
            // nothing slides along a wall: offset (8, 8) stopped after (3, 3) gives (3, 3).
            result = v;
        }
    };
    // The rays of one side, the first at `from`. Once a ray has started in
    // a solid cell (best 0) no later one can change the answer. A side that
    // spans more than the map has such a ray: its walk stops at the map's
    // size, and the answer is that ray's, (0, 0).
    auto side = [&](Vector2 from, Vector2 step, uint64_t steps, uint32_t map_tiles) {
        uint64_t last = _leaves_map(steps, map_tiles) ? uint64_t{map_tiles} + 2 : steps;
        for (uint64_t i = 0; i <= last && best != 0.0f; ++i, from.x += step.x, from.y += step.y)
            cast(from.x, from.y);
        if (last < steps && best != 0.0f) {
            best = 0.0f;
            result = Vector2{0.0f, 0.0f};
        }
    };
    // Rays start on the edge itself, without the 1 taken off the side's length. A box with right =
    // 32 beside a solid tile that begins at 32 starts its ray inside that tile and cannot move
    // right. A diagonal offset casts from both leading sides.
    if (offset.x != 0.0f)
        side(Vector2{offset.x > 0 ? r.right : r.left, r.top}, Vector2{0.0f, step_y}, ny, tm->height);
    // Every column of the leading side, both corners included.
    if (offset.y != 0.0f)
        side(Vector2{r.left, offset.y > 0 ? r.bottom : r.top}, Vector2{step_x, 0.0f}, nx, tm->width);
    return result;
}
