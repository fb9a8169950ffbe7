#define MEM_FILE "src\\sorna\\sn_coldet"

#include "sorna/sn_coldet.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "coldet.h"
#include "memory.h"
#include "mempool.h"
#include "sorna/sn_rect.h"
#include "sorna/sn_vec2.h"

namespace {

constexpr const char* WORLD_MT = "_CDWorld.mt";
constexpr const char* OBJ_MT = "_CDObj.mt";
constexpr uint32_t ALL_BITS = 0xFFFFFFFFu;

// One handle per object, so that removing it (or closing its world) nulls
// every script value that refers to it: a table of object pointer -> handle,
// whose values are weak (a handle no script holds may go; the next one made
// for the object replaces it).
int handles_ref = LUA_NOREF;

// The script call whose world is calling back. Callbacks run protected: the
// first error stops further callbacks of the call and is raised once the
// world has returned, so the world is never left in the middle of a call.
struct Calling {
    lua_State* l;
    int fn;         // stack index of the callback
    int error_ref;  // the error, LUA_NOREF while there is none
};
Calling* calling;
lua_State* forgetting;  // the state of coldet.close while it visits the objects

/* ---- Handles ---- */

CDWorld* _check_world(lua_State* l, int index, const char* fname) {
    return static_cast<CDWorld*>(sorna_check_ptr(l, index, WORLD_MT, fname));
}

CDObj* _check_obj(lua_State* l, int index, const char* fname) {
    return static_cast<CDObj*>(sorna_check_ptr(l, index, OBJ_MT, fname));
}

void _push_obj(lua_State* l, CDObj* o) {
    lua_rawgeti(l, LUA_REGISTRYINDEX, handles_ref);
    lua_pushlightuserdata(l, o);
    lua_rawget(l, -2);
    if (lua_isnil(l, -1)) {
        lua_pop(l, 1);
        sorna_push_ptr(l, OBJ_MT, o);
        lua_pushlightuserdata(l, o);
        lua_pushvalue(l, -2);
        lua_rawset(l, -4);
    }
    lua_remove(l, -2);
}

int _userdata_ref(const CDObj* o) {
    return static_cast<int>(reinterpret_cast<intptr_t>(o->userdata));
}

// Stores a reference to the value at `index` (nil stores none), releasing
// the one held before.
void _set_userdata(lua_State* l, CDObj* o, int index) {
    if (_userdata_ref(o) > 0)
        luaL_unref(l, LUA_REGISTRYINDEX, _userdata_ref(o));
    o->userdata = nullptr;
    if (lua_isnil(l, index))
        return;
    lua_pushvalue(l, index);
    o->userdata = reinterpret_cast<void*>(static_cast<intptr_t>(luaL_ref(l, LUA_REGISTRYINDEX)));
}

// The object is going: its handle reads as freed from now on and its
// userdata reference is released.
void _forget_obj(lua_State* l, CDObj* o) {
    lua_pushnil(l);
    _set_userdata(l, o, lua_gettop(l));
    lua_pop(l, 1);
    lua_rawgeti(l, LUA_REGISTRYINDEX, handles_ref);
    lua_pushlightuserdata(l, o);
    lua_rawget(l, -2);
    if (!lua_isnil(l, -1))
        sorna_take_ptr(l, -1, OBJ_MT);
    lua_pop(l, 1);
    lua_pushlightuserdata(l, o);
    lua_pushnil(l);
    lua_rawset(l, -3);
    lua_pop(l, 1);
}

void _forget_each(CDObj* o) {
    _forget_obj(forgetting, o);
}

/* ---- Calling back ---- */

void _call(lua_State* l, int nargs) {
    if (lua_pcall(l, nargs, 0, 0) != 0)
        calling->error_ref = luaL_ref(l, LUA_REGISTRYINDEX);
}

void _on_found(CDObj* o) {
    if (calling->error_ref != LUA_NOREF)
        return;
    lua_State* l = calling->l;
    lua_pushvalue(l, calling->fn);
    _push_obj(l, o);
    _call(l, 1);
}

void _on_pair(CDObj* a, CDObj* b) {
    if (calling->error_ref != LUA_NOREF)
        return;
    lua_State* l = calling->l;
    lua_pushvalue(l, calling->fn);
    _push_obj(l, a);
    _push_obj(l, b);
    _call(l, 2);
}

// Runs a world call with `fn` (a stack index, 0 for none) as its callback,
// then frees a world that a callback closed, and raises a callback's error.
template <class WorldCall>
void _calling_back(lua_State* l, CDWorld* w, int fn, WorldCall&& world_call) {
    Calling call{l, fn, LUA_NOREF};
    Calling* outer = calling;
    calling = &call;
    world_call(fn != 0);
    calling = outer;
    if (!w->table && !coldet_in_callback(w))
        mem_free(w);
    if (call.error_ref != LUA_NOREF) {
        lua_rawgeti(l, LUA_REGISTRYINDEX, call.error_ref);
        luaL_unref(l, LUA_REGISTRYINDEX, call.error_ref);
        lua_error(l);
    }
}

// A callback argument: nil stands for none.
int _callback_index(lua_State* l, int index) {
    return lua_isnil(l, index) ? 0 : index;
}

uint32_t _check_mask(lua_State* l, int index) {
    return static_cast<uint32_t>(luaL_checkinteger(l, index));
}

/* ---- coldet ---- */

// coldet.init(cell_size) or coldet.init(cell_size, width, height): a width
// or height other than 0 makes the world wrap on that axis.
int sn_coldet_init(lua_State* l) {
    const char* fname = "coldet.init";
    float cell_size = sorna_check_float(l, 1);
    int n = lua_gettop(l);
    sorna_argcheck(l, n == 1 || n == 3, SORNA_BADARGS_SHORT, fname);
    float width = n == 3 ? sorna_check_float(l, 2) : 0.0f;
    float height = n == 3 ? sorna_check_float(l, 3) : 0.0f;
    CDWorld* w = static_cast<CDWorld*>(MEM_ALLOC(sizeof(CDWorld)));
    if (!coldet_init_ex(w, cell_size, width, height, width != 0.0f, height != 0.0f)) {
        mem_free(w);
        return sorna_error(l, SORNA_BADARGS_SHORT, fname);
    }
    sorna_push_ptr(l, WORLD_MT, w);
    return 1;
}

int sn_coldet_close(lua_State* l) {
    CDWorld* w = static_cast<CDWorld*>(sorna_take_ptr(l, 1, WORLD_MT));
    if (!w)
        return 0;
    lua_State* outer = forgetting;
    forgetting = l;
    coldet_for_each(w, _forget_each);
    forgetting = outer;
    coldet_close(w);
    // Closed from one of its own callbacks: the world call frees it on return.
    if (!coldet_in_callback(w))
        mem_free(w);
    return 0;
}

int _push_new(lua_State* l, CDObj* o, const char* fname) {
    sorna_argcheck(l, o != nullptr, SORNA_BADARGS_SHORT, fname);
    _push_obj(l, o);
    return 1;
}

// The leading arguments the new_ and query_ functions of one shape share:
// world, then the shape, then up to two optional ones. Returns their count.
int _circle_args(lua_State* l, const char* fname, CDWorld** w, Vector2* centre, float* radius) {
    int n = lua_gettop(l);
    sorna_argcheck(l, n >= 3 && n <= 5, SORNA_BADARGS_SHORT, fname);
    *w = _check_world(l, 1, fname);
    sorna_argcheck(l, sorna_vec2_read(l, 2, centre), SORNA_BADARGS_SHORT, fname);
    *radius = sorna_check_float(l, 3);
    return n;
}

int _aabb_args(lua_State* l, const char* fname, CDWorld** w, RectF* r) {
    int n = lua_gettop(l);
    sorna_argcheck(l, n >= 2 && n <= 4, SORNA_BADARGS_SHORT, fname);
    *w = _check_world(l, 1, fname);
    sorna_argcheck(l, sorna_rect_read(l, 2, r), SORNA_BADARGS_SHORT, fname);
    return n;
}

// coldet.new_circle(world, centre, radius [, mask [, userdata]])
int sn_coldet_new_circle(lua_State* l) {
    const char* fname = "coldet.new_circle";
    CDWorld* w;
    Vector2 centre;
    float radius;
    int n = _circle_args(l, fname, &w, &centre, &radius);
    uint32_t mask = n >= 4 ? _check_mask(l, 4) : ALL_BITS;
    CDObj* o = coldet_new_circle(w, centre, radius, mask, nullptr);
    if (o && n == 5)
        _set_userdata(l, o, 5);
    return _push_new(l, o, fname);
}

// coldet.new_aabb(world, rect [, mask [, userdata]])
int sn_coldet_new_aabb(lua_State* l) {
    const char* fname = "coldet.new_aabb";
    CDWorld* w;
    RectF r;
    int n = _aabb_args(l, fname, &w, &r);
    uint32_t mask = n >= 3 ? _check_mask(l, 3) : ALL_BITS;
    CDObj* o = coldet_new_aabb(w, &r, mask, nullptr);
    if (o && n == 4)
        _set_userdata(l, o, 4);
    return _push_new(l, o, fname);
}

// Removing an object twice does nothing, like a second free; an object of
// another world is refused. Arguments after the object are ignored.
int sn_coldet_remove(lua_State* l) {
    const char* fname = "coldet.remove";
    CDWorld* w = _check_world(l, 1, fname);
    CDObj* o;
    memcpy(&o, luaL_checkudata(l, 2, OBJ_MT), sizeof(o));  // a pointer handle's block
    if (!o)
        return 0;
    sorna_argcheck(l, mempool_owner(&w->objects, o), SORNA_BADARGS_SHORT, fname);
    _forget_obj(l, o);
    coldet_remove_obj(w, o);
    return 0;
}

// The optional tail of a query: [mask] [callback], where a number in the
// last place is the mask.
void _query_tail(lua_State* l, int first, int n, uint32_t* mask, int* fn) {
    *mask = ALL_BITS;
    *fn = 0;
    if (n >= first && sorna_is_number(l, first))
        *mask = _check_mask(l, first);
    else if (n == first)
        *fn = _callback_index(l, first);
    if (n == first + 1)
        *fn = _callback_index(l, first + 1);
}

// coldet.query_circle(world, centre, radius [, mask] [, callback]) -> count
int sn_coldet_query_circle(lua_State* l) {
    const char* fname = "coldet.query_circle";
    CDWorld* w;
    Vector2 centre;
    float radius;
    int n = _circle_args(l, fname, &w, &centre, &radius);
    uint32_t mask;
    int fn;
    _query_tail(l, 4, n, &mask, &fn);
    uint32_t count = 0;
    _calling_back(l, w, fn, [&](bool with_callback) {
        count = coldet_query_circle(w, centre, radius, mask, with_callback ? _on_found : nullptr);
    });
    lua_pushnumber(l, count);
    return 1;
}

// coldet.query_aabb(world, rect [, mask] [, callback]) -> count
int sn_coldet_query_aabb(lua_State* l) {
    const char* fname = "coldet.query_aabb";
    CDWorld* w;
    RectF r;
    int n = _aabb_args(l, fname, &w, &r);
    uint32_t mask;
    int fn;
    _query_tail(l, 3, n, &mask, &fn);
    uint32_t count = 0;
    _calling_back(l, w, fn, [&](bool with_callback) {
        count = coldet_query_aabb(w, &r, mask, with_callback ? _on_found : nullptr);
    });
    lua_pushnumber(l, count);
    return 1;
}

bool _finite(Vector2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// coldet.cast_segment(world, start, end [, mask]) -> hit point, object; or
// the end point alone when nothing is hit
int sn_coldet_cast_segment(lua_State* l) {
    const char* fname = "coldet.cast_segment";
    int n = lua_gettop(l);
    sorna_argcheck(l, n == 3 || n == 4, SORNA_BADARGS_SHORT, fname);
    CDWorld* w = _check_world(l, 1, fname);
    Vector2 start, end;
    sorna_argcheck(l, sorna_vec2_read(l, 2, &start) && sorna_vec2_read(l, 3, &end) && _finite(start) &&
                          _finite(end),
                   SORNA_BADARGS_SHORT, fname);
    uint32_t mask = n == 4 ? _check_mask(l, 4) : ALL_BITS;
    Vector2 hit;
    CDObj* o = coldet_cast_segment(w, start, end, mask, &hit);
    if (!o) {
        sorna_vec2_push(l, end.x, end.y);
        return 1;
    }
    sorna_vec2_push(l, hit.x, hit.y);
    _push_obj(l, o);
    return 2;
}

// coldet.process(world [, callback])
int sn_coldet_process(lua_State* l) {
    const char* fname = "coldet.process";
    int n = lua_gettop(l);
    sorna_argcheck(l, n == 1 || n == 2, SORNA_BADARGS_SHORT, fname);
    CDWorld* w = _check_world(l, 1, fname);
    if (coldet_in_callback(w))
        return luaL_error(l, "coldet.process called from a callback of the same world");
    int fn = n == 2 ? _callback_index(l, 2) : 0;
    _calling_back(l, w, fn, [&](bool with_callback) {
        coldet_process(w, with_callback ? _on_pair : nullptr);
    });
    return 0;
}

const luaL_Reg coldet_fns[] = {
    {"init", sn_coldet_init},
    {"close", sn_coldet_close},
    {"new_circle", sn_coldet_new_circle},
    {"new_aabb", sn_coldet_new_aabb},
    {"remove", sn_coldet_remove},
    {"query_circle", sn_coldet_query_circle},
    {"query_aabb", sn_coldet_query_aabb},
    {"cast_segment", sn_coldet_cast_segment},
    {"process", sn_coldet_process},
    {nullptr, nullptr},
};

/* ---- cdobj ---- */

int sn_cdobj_is_circle(lua_State* l) {
    lua_pushboolean(l, _check_obj(l, 1, "cdobj.is_circle")->type == CDOBJ_CIRCLE);
    return 1;
}

int sn_cdobj_is_aabb(lua_State* l) {
    lua_pushboolean(l, _check_obj(l, 1, "cdobj.is_aabb")->type == CDOBJ_AABB);
    return 1;
}

int sn_cdobj_pos(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.pos");
    sorna_vec2_push(l, o->pos.x, o->pos.y);
    return 1;
}

int sn_cdobj_set_pos(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.set_pos");
    Vector2 p;
    if (!sorna_vec2_read(l, 2, &p))
        return luaL_error(l, "bad second arg to cdobj.set_pos");
    o->pos = p;
    o->dirty = 1;
    coldet_obj_changed(o);
    return 0;
}

int sn_cdobj_move(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.move");
    Vector2 d;
    if (!sorna_vec2_read(l, 2, &d))
        return luaL_error(l, "bad second arg to cdobj.move");
    o->offset = d;
    return 0;
}

int sn_cdobj_size(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.size");
    lua_pushnumber(l, o->size);
    if (o->type == CDOBJ_CIRCLE)
        return 1;
    lua_pushnumber(l, o->height);
    return 2;
}

// cdobj.set_size(obj, radius_or_width) or cdobj.set_size(obj, width, height)
int sn_cdobj_set_size(lua_State* l) {
    const char* fname = "cdobj.set_size";
    CDObj* o = _check_obj(l, 1, fname);
    int n = lua_gettop(l);
    sorna_argcheck(l, n == 2 || n == 3, SORNA_BADARGS_SHORT, fname);
    o->size = sorna_check_float(l, 2);
    if (n == 3)
        o->height = sorna_check_float(l, 3);
    o->dirty = 1;
    coldet_obj_changed(o);
    return 0;
}

// A box's rectangle; for a circle the square around it (half side: the radius).
int sn_cdobj_rect(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.rect");
    if (o->type == CDOBJ_CIRCLE)
        sorna_rect_push(l, o->pos.x - o->size, o->pos.y - o->size, o->pos.x + o->size, o->pos.y + o->size);
    else
        sorna_rect_push(l, o->pos.x, o->pos.y, o->pos.x + o->size, o->pos.y + o->height);
    return 1;
}

int sn_cdobj_userdata(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.userdata");
    if (_userdata_ref(o) > 0)
        lua_rawgeti(l, LUA_REGISTRYINDEX, _userdata_ref(o));
    else
        lua_pushnil(l);
    return 1;
}

int sn_cdobj_set_userdata(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.set_userdata");
    luaL_checkany(l, 2);
    _set_userdata(l, o, 2);
    return 0;
}

// Masks read back as signed 32-bit integers, as the `bit` library makes them.
int sn_cdobj_mask(lua_State* l) {
    lua_pushinteger(l, static_cast<int32_t>(_check_obj(l, 1, "cdobj.mask")->mask));
    return 1;
}

int sn_cdobj_set_mask(lua_State* l) {
    CDObj* o = _check_obj(l, 1, "cdobj.set_mask");
    o->mask = _check_mask(l, 2);
    coldet_obj_changed(o);
    return 0;
}

const luaL_Reg cdobj_fns[] = {
    {"is_circle", sn_cdobj_is_circle},
    {"is_aabb", sn_cdobj_is_aabb},
    {"pos", sn_cdobj_pos},
    {"set_pos", sn_cdobj_set_pos},
    {"move", sn_cdobj_move},
    {"size", sn_cdobj_size},
    {"set_size", sn_cdobj_set_size},
    {"rect", sn_cdobj_rect},
    {"userdata", sn_cdobj_userdata},
    {"set_userdata", sn_cdobj_set_userdata},
    {"mask", sn_cdobj_mask},
    {"set_mask", sn_cdobj_set_mask},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_coldet(lua_State* l) {
    sorna_new_handle_mt(l, WORLD_MT);
    sorna_register_table(l, "coldet", coldet_fns);
    sorna_new_handle_mt(l, OBJ_MT);
    sorna_register_table(l, "cdobj", cdobj_fns);
    lua_newtable(l);
    lua_newtable(l);
    lua_pushliteral(l, "v");
    lua_setfield(l, -2, "__mode");
    lua_setmetatable(l, -2);
    handles_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    return 0;
}
