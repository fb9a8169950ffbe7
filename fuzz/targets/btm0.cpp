// "BTM0" tilemap files: header, tilesets and their animations, objects,
// layers and the collision grid are all read before the first tileset
// texture loads. Fuzzing runs without video, so a map with tilesets ends at
// that load, refused like any fatal error; a map without tilesets (all its
// tiles empty) loads whole and is queried: camera, points, rectangles, rays
// and swept rectangles against its collision grid, then freed, leaving
// nothing allocated.
// fuzz-args: -detect_leaks=0 -rss_limit_mb=8192
// (Most inputs end in a fatal error, which leaves the blocks of the
// abandoned load behind; the leak checker would scan the whole heap after
// each of them. The engine's own accounting checks the other inputs.)
#include <cmath>

#include "fuzz_support.h"
#include "tilemap.h"

namespace {

void check(bool ok) {
    if (!ok)
        abort();
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void query(const Tilemap* tm, const uint8_t* file) {
    const double map_w = double(tm->tile_width) * tm->width, map_h = double(tm->tile_height) * tm->height;
    check(tm->tileset_count == 0 && tm->layer_count <= TILEMAP_MAX_LAYERS);
    check(std::fabs(tm->camera_pos.x - map_w / 2) <= map_w * 1e-6 &&
          std::fabs(tm->camera_pos.y - map_h / 2) <= map_h * 1e-6);
    for (uint32_t l = 0; l < tm->layer_count; ++l) {
        check(tm->layers[l].name && tm->layers[l].index == l);
        for (uint64_t k = 0; k < uint64_t(tm->width) * tm->height; ++k)
            check(tm->layers[l].tiles[k] == 0);  // no tileset to draw them from
    }
    // Without tilesets the objects follow the header: count, then id, x, y.
    check(tm->object_count == le32(file + 20));
    for (uint32_t i = 0; i < tm->object_count; ++i) {
        const uint8_t* o = file + 24 + 12 * size_t(i);
        check(tm->objects[i].id == le32(o));
        check(tm->objects[i].pos.x == float(uint64_t(le32(o + 4)) * tm->tile_width));
        check(tm->objects[i].pos.y == float(uint64_t(le32(o + 8)) * tm->tile_height));
    }

    const float w = float(map_w), h = float(map_h), tw = float(tm->tile_width), th = float(tm->tile_height);
    const Vector2 centre = tm->camera_pos;
    const Vector2 points[] = {{0, 0}, {w - 1, h - 1}, centre, {tw * 1.5f, th * 2.5f}, {-tw - 1, 0}, {w, h}};
    for (const Vector2& p : points) {
        bool solid = tilemap_collide_point(tm, p);
        // Outside the map is solid; coordinates truncate toward zero, so a
        // point less than a tile left of or above the map is in its first tile.
        if (p.x <= -tw || p.y <= -th || p.x >= map_w || p.y >= map_h)
            check(solid);
        tilemap_collide(tm, RectF{p.x, p.y, p.x + tw * 1.5f, p.y + th * 0.5f});
        Vector2 hit = tilemap_raycast(tm, p, centre);
        check(solid ? hit.x == p.x && hit.y == p.y : std::isfinite(hit.x) && std::isfinite(hit.y));
        Vector2 free = tilemap_collide_swept_rectf(tm, RectF{p.x, p.y, p.x + tw, p.y + th},
                                                   Vector2{centre.x - p.x, 3 * th});
        check(std::isfinite(free.x) && std::isfinite(free.y));
    }
    // Rays across the whole map, corner to corner and along both axes.
    tilemap_raycast(tm, Vector2{0.5f, 0.5f}, Vector2{w + 10, h + 10});
    tilemap_raycast(tm, Vector2{w - 0.5f, centre.y}, Vector2{-10, centre.y});
    tilemap_raycast(tm, Vector2{centre.x, 0.5f}, Vector2{centre.x, h + 10});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".btm");
    uint32_t before = fuzz::bytes_in_use();
    Tilemap* tm = nullptr;
    if (!fuzz::run([&] { tm = tilemap_load(path); }))
        return 0;
    query(tm, data);
    tilemap_free(tm);
    fuzz::expect_no_growth(before);
    return 0;
}
