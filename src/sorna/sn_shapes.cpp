// Adds drawing functions for rectangles, circles, polygons and lines to the scripts' `video`
// table. A call checks its argument count, then turns the layer, mode, geometry and colour into
// engine values through the shared readers, and only then makes a single shape call, so a bad
// argument raises an error before anything is drawn. No state is kept between calls.
#define MEM_FILE "src\\sorna\\sn_shapes"

#include "sorna/sn_shapes.h"

#include <cmath>
#include <vector>

#include "shapes.h"
#include "sorna/sn_color.h"
#include "sorna/sn_rect.h"
#include "sorna/sn_vec2.h"
#include "sorna/sn_video.h"

namespace {

// Shapes are "fill" or "line" (an outline of a width, 1 unless given).
bool _check_filled(lua_State* l, int index) {
    static const char* const modes[] = {"fill", "line", nullptr};
    // The order of `modes` matters: comparing with 0 makes the first entry, "fill", the true case.
    return sorna_check_option(l, index, modes, "bad shape mode (\"fill\" or \"line\")") == 0;
}

Color _check_color(lua_State* l, int index, const char* fname) {
    Color c;
    sorna_argcheck(l, sorna_color_read(l, index, &c), SORNA_BADARG, fname);
    return c;
}

float _check_width(lua_State* l, int index, const char* fname) {
    if (lua_isnoneornil(l, index))
        return 1.0f;
    float w = sorna_check_float(l, index);
    // NaN fails the first comparison and infinity the second; zero is refused too.
    sorna_argcheck(l, w > 0.0f && std::isfinite(w), SORNA_BADARG, fname);
    return w;
}

int sn_video_rectangle(lua_State* l) {
    const char* fname = "video.rectangle";
    sorna_check_nargs(l, 4, 5, fname);
    uint32_t layer = sorna_video_check_layer(l, 1, fname);
    bool filled = _check_filled(l, 2);
    RectF r;
    sorna_argcheck(l, sorna_rect_read(l, 3, &r), SORNA_BADARG, fname);
    Color c = _check_color(l, 4, fname);
    // The width is read only for an outline, so a fifth argument given with "fill" is ignored
    // unchecked.
    if (filled)
        shape_fill_rect(layer, &r, c);
    else
        shape_outline_rect(layer, &r, _check_width(l, 5, fname), c);
    return 0;
}

int sn_video_circle(lua_State* l) {
    const char* fname = "video.circle";
    sorna_check_nargs(l, 5, 7, fname);
    uint32_t layer = sorna_video_check_layer(l, 1, fname);
    bool filled = _check_filled(l, 2);
    Vector2 center;
    sorna_argcheck(l, sorna_vec2_read(l, 3, &center), SORNA_BADARG, fname);
    float radius = sorna_check_float(l, 4);
    // Unlike a width, a radius of 0 is accepted.
    sorna_argcheck(l, radius >= 0.0f && std::isfinite(radius), SORNA_BADARG, fname);
    Color c = _check_color(l, 5, fname);
    // A filled circle ignores argument 6, but the slot still counts: a script must pass nil or
    // some value there to reach the segment count in argument 7.
    float width = filled ? 1.0f : _check_width(l, 6, fname);
    // Stays 0 when the script gives no count; a given count is at least 3, so the two cases cannot
    // be confused.
    uint32_t segments = 0;
    if (!lua_isnoneornil(l, 7)) {
        lua_Integer n = luaL_checkinteger(l, 7);
        sorna_argcheck(l, n >= 3 && n <= SHAPE_MAX_POINTS, SORNA_BADARG, fname);
        segments = static_cast<uint32_t>(n);
    }
    if (filled)
        shape_fill_circle(layer, &center, radius, segments, c);
    else
        shape_outline_circle(layer, &center, radius, segments, width, c);
    return 0;
}

int sn_video_polygon(lua_State* l) {
    const char* fname = "video.polygon";
    sorna_check_nargs(l, 4, 5, fname);
    uint32_t layer = sorna_video_check_layer(l, 1, fname);
    bool filled = _check_filled(l, 2);
    luaL_checktype(l, 3, LUA_TTABLE);
    size_t count = lua_objlen(l, 3);
    // Bounding the count here keeps the allocation below limited and the later casts to uint32_t
    // lossless.
    sorna_argcheck(l, count >= 3 && count <= SHAPE_MAX_POINTS, SORNA_BADARG, fname);
    Color c = _check_color(l, 4, fname);
    float width = filled ? 1.0f : _check_width(l, 5, fname);
    std::vector<Vector2> points(count);
    for (size_t i = 0; i < count; ++i) {
        // Lua entries start at 1, so entry 1 fills points[0]; the pop below keeps the stack level
        // however many points there are.
        lua_rawgeti(l, 3, static_cast<int>(i + 1));
        sorna_argcheck(l, sorna_vec2_read(l, -1, &points[i]), SORNA_BADARG, fname);
        lua_pop(l, 1);
    }
    if (filled)
        shape_fill_polygon(layer, points.data(), static_cast<uint32_t>(count), c);
    else
        shape_outline_polygon(layer, points.data(), static_cast<uint32_t>(count), width, c);
    return 0;
}

int sn_video_line(lua_State* l) {
    const char* fname = "video.line";
    sorna_check_nargs(l, 4, 5, fname);
    uint32_t layer = sorna_video_check_layer(l, 1, fname);
    Vector2 a, b;
    sorna_argcheck(l, sorna_vec2_read(l, 2, &a) && sorna_vec2_read(l, 3, &b), SORNA_BADARG, fname);
    Color c = _check_color(l, 4, fname);
    shape_line(layer, &a, &b, _check_width(l, 5, fname), c);
    return 0;
}

const luaL_Reg shape_fns[] = {
    {"rectangle", sn_video_rectangle},
    {"circle", sn_video_circle},
    {"polygon", sn_video_polygon},
    {"line", sn_video_line},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_shapes(lua_State* l) {
    sorna_register_table(l, "video", shape_fns);
    return 0;
}
