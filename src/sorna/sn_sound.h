/* The `sound` script table: sounds and their plays as handles. */
#ifndef TREVAN_SN_SOUND_H
#define TREVAN_SN_SOUND_H

#include "sorna/sorna.h"
#include "sys_snd_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates "_SoundHandle.mt" and "_SourceHandle.mt", then the table. Called
   by sorna_open_system after the video tables. */
int sorna_open_sound(lua_State* l);

/* Sound handles: serial handles (sound_serial), dead once sound.free or
   sound.init (which empties the table) has released their sound. Source
   handles are never freed: a play that ended leaves a stale handle the
   engine ignores. */
void sorna_sound_push(lua_State* l, SoundHandle sound);
SoundHandle sorna_sound_check(lua_State* l, int index, const char* fname);
void sorna_source_push(lua_State* l, SourceHandle source);
SourceHandle sorna_source_check(lua_State* l, int index, const char* fname);

#ifdef __cplusplus
}
#endif

#endif
