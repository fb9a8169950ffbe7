// Requests parsed from the environment go into a fixed table; after a frame is presented, its
// number is looked up there and each match is read back from the window and written as PNG.
// Parsing has to come before the first present, since an unfilled table asks for nothing.
#define MEM_FILE "src\\screenshot"

#include "screenshot.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image.h"
#include "memory.h"
#include "sys_gfx_sdl.h"

namespace {

struct Shot {
    char path[256];
    uint32_t frame;
};
Shot shots[8];
uint32_t n_shots;
uint32_t quit_after;

}  // namespace

extern "C" void screenshot_requests_init(void) {
    const char* quit = getenv("TREVAN_QUIT_AFTER");
    quit_after = quit ? static_cast<uint32_t>(strtoul(quit, nullptr, 10)) : 0;
    n_shots = 0;
    const char* request = getenv("TREVAN_SCREENSHOT");
    while (request && *request && n_shots < 8) {
        const char* end = strchr(request, ',');
        size_t len = end ? static_cast<size_t>(end - request) : strlen(request);
        // The last colon splits the entry, so a path may hold colons itself: "C:/a.png:30" gives
        // "C:/a.png" and frame 30. An entry without a colon, or whose path does not fit with its
        // terminator, takes no slot.
        const char* colon = static_cast<const char*>(memrchr(request, ':', len));
        if (colon && static_cast<size_t>(colon - request) < sizeof(shots[0].path)) {
            Shot& s = shots[n_shots++];
            memcpy(s.path, request, static_cast<size_t>(colon - request));
            s.path[colon - request] = '\0';
            s.frame = static_cast<uint32_t>(strtoul(colon + 1, nullptr, 10));
        }
        request = end ? end + 1 : nullptr;
    }
}

extern "C" bool screenshot_after_present(void) {
    uint32_t frame = video_get_frame();
    // Zero means no limit; otherwise this stays true for later frames too.
    bool quit = quit_after && frame >= quit_after;
    SDL_Surface* screen = n_shots ? SDL_GetVideoSurface() : nullptr;
    if (!screen)
        return quit;
    for (uint32_t i = 0; i < n_shots; ++i) {
        if (shots[i].frame != frame)
            continue;
        uint32_t w = static_cast<uint32_t>(screen->w), h = static_cast<uint32_t>(screen->h);
        // Widening to size_t first keeps the product from wrapping at 32 bits.
        uint8_t* pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t{w} * h * 4));
        video_read_pixels(0, 0, w, h, pixels);
        image_write_png(shots[i].path, w, h, pixels);
        mem_free(pixels);
    }
    return quit;
}
