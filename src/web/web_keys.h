/* Keys in the browser build. Emscripten's SDL declares SDL 2's key codes in
   its headers; the page's key events reach the engine in SDL 1.2's numbering
   instead (web/library_trevan.js translates them), the one the engine's key
   state, key names and bindings are made for. Included after <SDL.h>, by
   the engine's input code only. */
#ifndef TREVAN_WEB_KEYS_H
#define TREVAN_WEB_KEYS_H

#include <SDL.h>

#define SDLK_UP 273
#define SDLK_DOWN 274
#define SDLK_RIGHT 275
#define SDLK_LEFT 276
#define SDLK_LAST 323
#define SDL_GetKeyName web_key_name

#ifdef __cplusplus
extern "C" {
#endif

/* SDL 1.2's name of a key ("up", "left shift", "a", "[4]"), or "unknown key". */
const char* web_key_name(int sym);
/* The pressed keys, indexed by key; Emscripten's SDL has it, its headers do
   not declare it. */
Uint8* SDL_GetKeyState(int* numkeys);

#ifdef __cplusplus
}
#endif

#endif
