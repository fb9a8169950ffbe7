// Exposes the sound engine to scripts as a table of functions that pass opaque handles instead of
// raw engine values. Loading returns a sound handle, and playing one returns a separate source
// handle, so volume can be set per sound or per play. Arguments go through the check functions
// near the end before the engine is called, and results return through the matching push
// functions. One flag records whether the device is open; init, close and sample loading depend on
// it.
#define MEM_FILE "src\\sorna\\sn_sound"

#include "sorna/sn_sound.h"

namespace {

constexpr const char* SOUND_MT = "_SoundHandle.mt";
constexpr const char* SOURCE_MT = "_SourceHandle.mt";

// Set after sound_init and cleared after sound_close, so a repeated init or close becomes a script
// error and does not reach the engine.
bool sound_initialized;

int sn_sound_init(lua_State* l) {
    if (sound_initialized)
        return luaL_error(l, "sound already initialized");
    sound_init();
    sound_initialized = true;
    return 0;
}

int sn_sound_close(lua_State* l) {
    if (!sound_initialized)
        return luaL_error(l, "sound not initialized");
    sound_close();
    sound_initialized = false;
    return 0;
}

int sn_sound_update(lua_State*) {
    sound_update();
    return 0;
}

int sn_sound_load_stream(lua_State* l) {
    sorna_sound_push(l, sound_load_stream(luaL_checkstring(l, 1)));
    return 1;
}

// A sample goes into the device's memory, so it needs sound.init first (a
// stream is only opened here; its plays need the device).
int sn_sound_load_sample(lua_State* l) {
    // The path is read before the device test, so a bad argument is reported first even when sound
    // is not initialized.
    const char* path = luaL_checkstring(l, 1);
    if (!sound_initialized)
        return luaL_error(l, "sound not initialized");
    sorna_sound_push(l, sound_load_sample(path));
    return 1;
}

// A second free raises, like any use of a freed handle: it never reaches
// the engine, whose slot may belong to another sound by then.
int sn_sound_free(lua_State* l) {
    // The check raises for a stale or foreign handle, so the take below only sees a live one.
    sorna_sound_check(l, 1, "sound.free");
    SoundHandle sound;
    sorna_take_handle(l, 1, SOUND_MT, &sound);
    sound_free(sound);
    return 0;
}

int sn_sound_set_volume(lua_State* l) {
    SoundHandle sound = sorna_sound_check(l, 1, "sound.set_volume");
    sound_set_volume(sound, sorna_check_float(l, 2));
    return 0;
}

int sn_sound_volume(lua_State* l) {
    lua_pushnumber(l, sound_get_volume(sorna_sound_check(l, 1, "sound.volume")));
    return 1;
}

int sn_sound_length(lua_State* l) {
    lua_pushnumber(l, sound_get_length(sorna_sound_check(l, 1, "sound.length")));
    return 1;
}

// sound.play(snd [, loop]): nothing loops unless asked, streams included.
int sn_sound_play(lua_State* l) {
    const char* fname = "sound.play";
    const int n = sorna_check_nargs(l, 1, 2, fname);
    SoundHandle sound = sorna_sound_check(l, 1, fname);
    // The loop flag is read only when a second argument was passed, and any Lua value but nil and
    // false turns it on, the number 0 included.
    SourceHandle source = sound_play_ex(sound, n == 2 && lua_toboolean(l, 2));
    // Zero means no play was started. Scripts get nil for it, so they should test the result
    // before passing it to a source function.
    if (source == 0)
        lua_pushnil(l);
    else
        sorna_source_push(l, source);
    return 1;
}

int sn_sound_pause(lua_State* l) {
    sound_pause_ex(sorna_source_check(l, 1, "sound.pause"));
    return 0;
}

int sn_sound_resume(lua_State* l) {
    sound_resume_ex(sorna_source_check(l, 1, "sound.resume"));
    return 0;
}

int sn_sound_stop(lua_State* l) {
    sound_stop_ex(sorna_source_check(l, 1, "sound.stop"));
    return 0;
}

int sn_sound_set_src_volume(lua_State* l) {
    SourceHandle source = sorna_source_check(l, 1, "sound.set_src_volume");
    sound_set_volume_ex(source, sorna_check_float(l, 2));
    return 0;
}

int sn_sound_src_volume(lua_State* l) {
    lua_pushnumber(l, sound_get_volume_ex(sorna_source_check(l, 1, "sound.src_volume")));
    return 1;
}

int sn_sound_set_pos(lua_State* l) {
    SourceHandle source = sorna_source_check(l, 1, "sound.set_pos");
    sound_set_pos_ex(source, sorna_check_float(l, 2));
    return 0;
}

int sn_sound_pos(lua_State* l) {
    lua_pushnumber(l, sound_get_pos_ex(sorna_source_check(l, 1, "sound.pos")));
    return 1;
}

// The null pair at the end marks the end of the list for registration; new entries go above it.
const luaL_Reg sound_fns[] = {
    {"init", sn_sound_init},
    {"close", sn_sound_close},
    {"update", sn_sound_update},
    {"load_stream", sn_sound_load_stream},
    {"load_sample", sn_sound_load_sample},
    {"free", sn_sound_free},
    {"set_volume", sn_sound_set_volume},
    {"volume", sn_sound_volume},
    {"length", sn_sound_length},
    {"play", sn_sound_play},
    {"pause", sn_sound_pause},
    {"resume", sn_sound_resume},
    {"stop", sn_sound_stop},
    {"set_src_volume", sn_sound_set_src_volume},
    {"src_volume", sn_sound_src_volume},
    {"set_pos", sn_sound_set_pos},
    {"pos", sn_sound_pos},
    {nullptr, nullptr},
};

}  // namespace

// The serial is read at the moment of the push and stored with the handle, so push a sound while
// it is still loaded.
extern "C" void sorna_sound_push(lua_State* l, SoundHandle sound) {
    sorna_push_serial_handle(l, SOUND_MT, sound, sound_serial(sound));
}

// Passing sound_serial lets the helper compare the serial kept in the handle with the slot's
// current one, which tells a reused slot from the original sound.
extern "C" SoundHandle sorna_sound_check(lua_State* l, int index, const char* fname) {
    return sorna_check_serial_handle(l, index, SOUND_MT, fname, sound_serial);
}

extern "C" void sorna_source_push(lua_State* l, SourceHandle source) { sorna_push_handle(l, SOURCE_MT, source); }

// Only the handle's type is checked here, with no serial, so the source of a finished play still
// passes.
extern "C" SourceHandle sorna_source_check(lua_State* l, int index, const char* fname) {
    return sorna_check_handle(l, index, SOURCE_MT, fname);
}

// The metatables are made before the table is registered because the push and check functions look
// handles up by those names.
extern "C" int sorna_open_sound(lua_State* l) {
    sorna_new_handle_mt(l, SOUND_MT);
    sorna_new_handle_mt(l, SOURCE_MT);
    sorna_register_table(l, "sound", sound_fns);
    return 0;
}
