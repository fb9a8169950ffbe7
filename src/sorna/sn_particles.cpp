// Lets scripts load particle systems, spawn them at a position, then advance and draw them. init
// has to run with video available because textures load there, and draw raises an error if the
// window they were loaded under has closed. Simulation and drawing are separate calls, so a script
// can draw without advancing time.
#define MEM_FILE "src\\sorna\\sn_particles"

#include "sorna/sn_particles.h"

#include "particles.h"
#include "sorna/sn_vec2.h"
#include "sorna/sn_video.h"
#include "sys_misc_sdl.h"

namespace {

// particles.init(prefix, layer)
int sn_particles_init(lua_State* l) {
    const char* prefix = luaL_checklstring(l, 1, nullptr);
    lua_Integer layer = luaL_checkinteger(l, 2);
    // The range is tested on the signed value, so the cast below cannot wrap, and a bad layer is
    // refused before anything loads.
    if (layer < 0 || layer >= VIDEO_LAYERS)
        return luaL_error(l, "bad layer");
    sorna_video_require(l);  // every system's texture loads with the file
    particles_init(prefix, static_cast<uint32_t>(layer));
    return 0;
}

int sn_particles_close(lua_State*) {
    particles_close();
    return 0;
}

// particles.spawn(name, pos [, dir])
int sn_particles_spawn(lua_State* l) {
    int n = sorna_check_nargs(l, 2, 3, "particles.spawn");
    const char* name = luaL_checklstring(l, 1, nullptr);
    // A spawn without a direction uses 0.
    float dir = n == 3 ? sorna_check_float(l, 3) : 0.0f;
    Vector2 pos;
    if (!sorna_vec2_read(l, 2, &pos))
        return luaL_error(l, "bad pos");
    particles_spawn(name, pos, dir);
    return 0;
}

// particles.update([t]): t defaults to the frame time in seconds.
int sn_particles_update(lua_State* l) {
    int n = sorna_check_nargs(l, 0, 1, "particles.update");
    // The float divisor keeps the fraction: a 16 ms frame gives 0.016.
    particles_update(n == 1 ? sorna_check_float(l, 1) : time_ms() / 1000.0f);
    return 0;
}

int sn_particles_draw(lua_State* l) {
    if (!particles_draw())
        return luaL_error(l, "particles.draw: the particles were loaded under a closed window");
    return 0;
}

const luaL_Reg particles_fns[] = {
    {"init", sn_particles_init},
    {"close", sn_particles_close},
    {"spawn", sn_particles_spawn},
    {"update", sn_particles_update},
    {"draw", sn_particles_draw},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_particles(lua_State* l) {
    sorna_register_table(l, "particles", particles_fns);
    return 0;
}
