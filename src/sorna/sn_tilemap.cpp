// Gives scripts a `tilemap` table for loading, drawing and querying tile maps. A map reaches the
// script as a handle that wraps a Tilemap pointer and is marked with one metatable name; bindings
// turn it back into the pointer through sorna_tilemap_check, while free takes the pointer out.
// Points and rects are copied into C values, passed to the engine's tilemap functions, and the
// results are pushed as new script values. The metatable has to exist before the first handle is
// pushed, which sorna_open_tilemap sees to.
#define MEM_FILE "src\\sorna\\sn_tilemap"

#include "sorna/sn_tilemap.h"

#include "sorna/sn_rect.h"
#include "sorna/sn_vec2.h"
#include "sorna/sn_video.h"
#include "sys_misc_sdl.h"

namespace {

// Push, check and take have to use this same name, as it is what marks a handle as a tilemap.
constexpr const char* TILEMAP_MT = "_TilemapHandle.mt";

// luaL_error does not return, so callers get a filled rect or do not continue at all.
RectF _viewport(lua_State* l, int index) {
    RectF r;
    if (!sorna_rect_read(l, index, &r))
        luaL_error(l, "bad viewport");
    return r;
}

// tilemap.load(path)
int sn_tilemap_load(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    sorna_video_require(l);  // the tilesets' textures load with the map
    sorna_tilemap_push(l, tilemap_load(path));
    return 1;
}

// tilemap.free(tm)
int sn_tilemap_free(lua_State* l) {
    // A null pointer is passed over without an error.
    if (Tilemap* tm = static_cast<Tilemap*>(sorna_take_ptr(l, 1, TILEMAP_MT)))
        tilemap_free(tm);
    return 0;
}

// tilemap.camera(tm) -> pos, zoom, rotation
int sn_tilemap_camera(lua_State* l) {
    Tilemap* tm = sorna_tilemap_check(l, 1, "tilemap.camera");
    sorna_vec2_push(l, tm->camera_pos.x, tm->camera_pos.y);
    lua_pushnumber(l, tm->camera_zoom);
    lua_pushnumber(l, tm->camera_rotation);
    return 3;
}

// tilemap.set_camera(tm, pos [, zoom [, rotation]])
int sn_tilemap_set_camera(lua_State* l) {
    const char* fname = "tilemap.set_camera";
    int n = sorna_check_nargs(l, 2, 4, fname);
    Tilemap* tm = sorna_tilemap_check(l, 1, fname);
    Vector2 pos;
    if (!sorna_vec2_read(l, 2, &pos))
        return luaL_error(l, "bad pos");
    // Omitted values fall back to the camera's present ones. All arguments are read before the
    // first assignment, so a bad zoom or rotation raises its error with the camera still
    // unchanged.
    float zoom = n >= 3 ? sorna_check_float(l, 3) : tm->camera_zoom;
    float rotation = n >= 4 ? sorna_check_float(l, 4) : tm->camera_rotation;
    tm->camera_pos = pos;
    tm->camera_zoom = zoom;
    tm->camera_rotation = rotation;
    return 0;
}

// tilemap.objects(tm) -> {{pos = vec2, id = integer}, ...}
int sn_tilemap_objects(lua_State* l) {
    Tilemap* tm = sorna_tilemap_check(l, 1, "tilemap.objects");
    lua_createtable(l, static_cast<int>(tm->object_count), 0);
    for (uint32_t i = 0; i < tm->object_count; ++i) {
        lua_createtable(l, 0, 2);
        sorna_vec2_push(l, tm->objects[i].pos.x, tm->objects[i].pos.y);
        lua_setfield(l, -2, "pos");
        lua_pushnumber(l, tm->objects[i].id);
        lua_setfield(l, -2, "id");
        // Lua arrays start at 1, so objects[0] lands under key 1. lua_rawseti also pops the entry,
        // leaving the outer table on top for the next round.
        lua_rawseti(l, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// tilemap.render(tm, viewport [, time]); time defaults to the frame clock in seconds
int sn_tilemap_render(lua_State* l) {
    const char* fname = "tilemap.render";
    int n = sorna_check_nargs(l, 2, 3, fname);
    Tilemap* tm = sorna_tilemap_check(l, 1, fname);
    RectF viewport = _viewport(l, 2);
    float time = n == 3 ? sorna_check_float(l, 3) : time_ms() / 1000.0f;
    if (!tilemap_render(tm, viewport, time))
        return luaL_error(l, "tilemap.render: the tilemap was loaded under a closed window");
    return 0;
}

// tilemap.collide(tm, point|rect) -> boolean
int sn_tilemap_collide(lua_State* l) {
    Tilemap* tm = sorna_tilemap_check(l, 1, "tilemap.collide");
    // The argument is tried as a point first and as a rect only if that fails.
    Vector2 p;
    RectF r;
    if (sorna_vec2_read(l, 2, &p))
        lua_pushboolean(l, tilemap_collide_point(tm, p));
    else if (sorna_rect_read(l, 2, &r))
        lua_pushboolean(l, tilemap_collide(tm, r));
    else
        return luaL_error(l, "bad point/rect");
    return 1;
}

// tilemap.raycast(tm, start, end) -> vec2
int sn_tilemap_raycast(lua_State* l) {
    Tilemap* tm = sorna_tilemap_check(l, 1, "tilemap.raycast");
    Vector2 start, end;
    if (!sorna_vec2_read(l, 2, &start) || !sorna_vec2_read(l, 3, &end))
        return luaL_error(l, "bad start/end");
    // The result is passed on as a vec2 in every case; there is no nil for a ray that meets
    // nothing.
    Vector2 hit = tilemap_raycast(tm, start, end);
    sorna_vec2_push(l, hit.x, hit.y);
    return 1;
}

// tilemap.collide_swept(tm, rect, offset) -> vec2
int sn_tilemap_collide_swept(lua_State* l) {
    Tilemap* tm = sorna_tilemap_check(l, 1, "tilemap.collide_swept");
    RectF r;
    Vector2 offset;
    if (!sorna_rect_read(l, 2, &r) || !sorna_vec2_read(l, 3, &offset))
        return luaL_error(l, "bad rect/offset");
    // r is a copy of the script's rect, so nothing moves here: the script has to apply the
    // returned vector itself.
    Vector2 allowed = tilemap_collide_swept_rectf(tm, r, offset);
    sorna_vec2_push(l, allowed.x, allowed.y);
    return 1;
}

// world2screen and screen2world: a vec2 gives a vec2, a rect a rect.
int _convert(lua_State* l, const char* fname, Vector2 (*point)(const Tilemap*, RectF, Vector2),
             RectF (*rect)(const Tilemap*, RectF, RectF)) {
    // Both directions share these checks and differ in the pair of functions passed in. point and
    // rect must belong to the same direction, or points and rects would convert differently under
    // one script name.
    Tilemap* tm = sorna_tilemap_check(l, 1, fname);
    RectF viewport = _viewport(l, 2);
    Vector2 p;
    RectF r;
    if (sorna_vec2_read(l, 3, &p)) {
        Vector2 q = point(tm, viewport, p);
        sorna_vec2_push(l, q.x, q.y);
    } else if (sorna_rect_read(l, 3, &r)) {
        RectF s = rect(tm, viewport, r);
        sorna_rect_push(l, s.left, s.top, s.right, s.bottom);
    } else {
        return luaL_error(l, "bad rect/point");
    }
    return 1;
}

int sn_tilemap_world2screen(lua_State* l) {
    return _convert(l, "tilemap.world2screen", tilemap_world2screen_point, tilemap_world2screen);
}

int sn_tilemap_screen2world(lua_State* l) {
    return _convert(l, "tilemap.screen2world", tilemap_screen2world_point, tilemap_screen2world);
}

// The error texts in the bindings spell these names again as "tilemap.<name>", so a renamed entry
// needs its text changed too.
const luaL_Reg tilemap_fns[] = {
    {"load", sn_tilemap_load},
    {"free", sn_tilemap_free},
    {"camera", sn_tilemap_camera},
    {"set_camera", sn_tilemap_set_camera},
    {"objects", sn_tilemap_objects},
    {"render", sn_tilemap_render},
    {"collide", sn_tilemap_collide},
    {"raycast", sn_tilemap_raycast},
    {"collide_swept", sn_tilemap_collide_swept},
    {"world2screen", sn_tilemap_world2screen},
    {"screen2world", sn_tilemap_screen2world},
    {nullptr, nullptr},
};

}  // namespace

// Handles made by other modules come through here as well, and so carry the metatable that
// sorna_tilemap_check asks for.
extern "C" void sorna_tilemap_push(lua_State* l, Tilemap* tm) { sorna_push_ptr(l, TILEMAP_MT, tm); }

extern "C" Tilemap* sorna_tilemap_check(lua_State* l, int index, const char* fname) {
    return static_cast<Tilemap*>(sorna_check_ptr(l, index, TILEMAP_MT, fname));
}

extern "C" int sorna_open_tilemap(lua_State* l) {
    // Created before the functions are registered, so tilemap.load cannot run without it.
    sorna_new_handle_mt(l, TILEMAP_MT);
    sorna_register_table(l, "tilemap", tilemap_fns);
    return 0;
}
