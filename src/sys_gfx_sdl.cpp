// Draws the game's 2D frames through SDL and OpenGL in batches: draw calls append rectangles,
// lines and triangles to numbered layers, and video_present later turns each layer into vertices,
// draws the layers in order, swaps the buffers and empties the batches. Images live in a table of
// reference-counted textures, where a handle is the index of a slot. video_init_ex opens the
// window and creates that table, so it must run before a texture is loaded; video_close frees it.
// Rectangles are regrouped by texture to save binds, so overlapping rectangles of different
// textures keep their order only where a triangle separates them.
#define MEM_FILE "src\\sys_gfx_sdl"

#include "sys_gfx_sdl.h"

#include <SDL.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image.h"
#include "memory.h"
#include "sys_misc_sdl.h"
#include "utils.h"

// The counters are rewritten by each video_present with a window open, so between frames they
// describe the last frame drawn. The two per-layer arrays are owned here: allocated in
// video_init_ex, freed in video_close.
VideoStats v_stats;
// View units per window pixel, set by video_init_ex: a 320 wide view in a 640 wide window gives
// 0.5.
float x_size_factor = 1.0f;
float y_size_factor = 1.0f;
bool draw_gfx_debug = false;

namespace {

// What video_present hands to OpenGL: one interleaved vertex per corner of a
// rectangle or end of a line (lines leave s and t unused).
struct Vertex {
    float x, y;
    float s, t;
    // Handed to OpenGL as four unsigned bytes, red first. video_clear_color takes red from the low
    // byte, which is the same order on a little-endian machine.
    Color color;
};

// One layer's requests for the current frame. The batches are emptied by video_present but keep
// their memory; the blend mode and transform stay from frame to frame until they are set again.
struct Layer {
    DArray rects;  // TexturedRectDesc, created by the first rectangle
    DArray lines;  // LineDesc, created by the first line
    DArray triangles;  // TriangleDesc, created by the first triangle
    uint32_t blend_mode;
    // Borrowed from the caller and read only while video_present draws; null means no transform.
    const float* transform;
};

// Matches no real handle, so the first rectangle of a frame is sure to bind its texture.
// video_init_ex also uses it as a frame number for "no warning logged yet".
constexpr uint32_t NO_TEXTURE = 0xFFFFFFFFu;

enum Refusal { REFUSE_RECT, REFUSE_LINE, REFUSE_TRIANGLE, REFUSE_BLEND, REFUSE_TRANSFORM, REFUSE_TEXTURE, REFUSALS };

bool sdl_initialized;
bool window_open;
// Counts window openings and is not reset by video_close, so a caller can compare values to learn
// that its OpenGL objects belong to an earlier context.
uint32_t window_generation;
bool retro;
// Desktop size, read by _init_sdl before a window exists; once a video mode is set, SDL reports
// the window's size in the same fields.
uint32_t native_width, native_height;
uint32_t window_width, window_height;
Color clear_color;
// Mirrors the blend factors OpenGL currently holds. Whoever changes them must keep the two in
// step, or video_present will skip a switch it needs.
uint32_t last_blend_mode;
uint32_t frame_counter;

// Slots are never removed, only marked inactive and reused, because removing one would shift the
// handles after it.
DArray textures;  // Texture
uint32_t last_texture_serial;
DArray scratch;   // TexturedRectDesc, for the counting sort
Layer layers[VIDEO_LAYERS];

Vertex* vertices;
uint32_t vertices_reserved;

// A broken caller tends to repeat its bad request every frame, many times;
// one warning per kind and frame says enough.
uint32_t last_refusal_frame[REFUSALS];

// Says whether a warning of this kind may be logged now and marks the current frame as used.
// video_present advances frame_counter, which allows the next one.
bool _refuse(Refusal kind) {
    if (last_refusal_frame[kind] == frame_counter)
        return false;
    last_refusal_frame[kind] = frame_counter;
    return true;
}

// No range check: callers test the handle first. The pointer holds only until _free_slot appends
// to the table, which may move it.
Texture* _tex(TexHandle tex) {
    return static_cast<Texture*>(textures.data) + tex;
}

bool _tex_live(TexHandle tex) {
    return tex < textures.size && _tex(tex)->active;
}

bool _check_tex(TexHandle tex, const char* fn) {
    if (_tex_live(tex))
        return true;
    if (_refuse(REFUSE_TEXTURE))
        LOG_WARNING("%s: texture handle %u is not a live texture, request ignored", fn, tex);
    return false;
}

bool _check_layer(uint32_t layer, Refusal kind, const char* fn) {
    if (layer < VIDEO_LAYERS)
        return true;
    if (_refuse(kind))
        LOG_WARNING("%s: layer %u is out of range 0-15, request ignored", fn, layer);
    return false;
}

// A power of two has a single bit set, so clearing its lowest bit leaves 0: 64 & 63 is 0, while 96
// & 95 is 64. Zero is excluded by hand because it would pass that test.
bool _is_pow2(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

void _init_sdl() {
    if (sdl_initialized)
        return;
#ifndef __EMSCRIPTEN__
    // Without an X display SDL would fall back to a text-mode driver; a
    // driver chosen by SDL_VIDEODRIVER is left to the user. (A page always
    // has its canvas.)
    const char* display = getenv("DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    if ((!display || !*display) && (!driver || !*driver))
        LOG_ERROR("no display: set DISPLAY, or run under xvfb-run");
#endif
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0)
        LOG_ERROR("Unable to initialize SDL");
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    native_width = info ? static_cast<uint32_t>(info->current_w) : 0;
    native_height = info ? static_cast<uint32_t>(info->current_h) : 0;
    sdl_initialized = true;
}

// Textures live in the table that video_init makes and video_close frees.
TexHandle _free_slot(const char* what) {
    if (!window_open)
        LOG_ERROR("%s: video is not initialized", what);
    Texture* t = static_cast<Texture*>(textures.data);
    // The first inactive slot is reused before the table grows. The slot is not marked here: it
    // counts as taken only once the caller sets active, so two calls in a row without that return
    // the same index.
    for (uint32_t i = 0; i < textures.size; ++i)
        if (!t[i].active)
            return i;
    Texture blank = {};
    darray_append(&textures, &blank);
    return textures.size - 1;
}

uint32_t _make_gl_texture(const void* pixels, uint32_t width, uint32_t height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The minifying filter has to be set: OpenGL's default expects mipmaps, and as none are
    // uploaded the texture would be incomplete and not be sampled.
    GLint filter = retro ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // OpenGL keeps an error until it is asked for, so one raised by an earlier call can also
    // surface here.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        LOG_ERROR("OpenGL error while loading texture, id %u", static_cast<unsigned>(error));
    return id;
}

Vertex* _reserve_vertices(uint32_t count) {
    // Grows to double the size or to the request, whichever is larger: with 100 reserved, 150
    // gives 200 and 500 gives 500. The returned array is shared by all drawing here, so it must be
    // filled and drawn before the next call, which may free or overwrite it.
    if (count > vertices_reserved) {
        uint32_t n = vertices_reserved * 2 > count ? vertices_reserved * 2 : count;
        // The contents are rebuilt for every layer: nothing to keep.
        mem_free(vertices);
        vertices = static_cast<Vertex*>(MEM_ALLOC(static_cast<size_t>(n) * sizeof(Vertex)));
        vertices_reserved = n;
    }
    return vertices;
}

void _apply_blend_mode(uint32_t mode) {
    switch (mode) {
    case BM_NORMAL:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BM_ADD:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case BM_MULTIPLY:
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    default:
        break;
    }
}

// Fills one vertex. The matrix is two rows of three, with the translation in m[2] and m[5]:
// {2,0,10, 0,2,20} takes (3, 4) to (16, 28). Position alone is transformed; texture coordinates
// and colour pass through.
inline void _corner(Vertex* v, float x, float y, float s, float t, Color c, const float* m) {
    if (m) {
        v->x = m[0] * x + m[1] * y + m[2];
        v->y = m[3] * x + m[4] * y + m[5];
    } else {
        v->x = x;
        v->y = y;
    }
    v->s = s;
    v->t = t;
    v->color = c;
}

// The four corners of a rectangle, rotated about its centre:
// top-left, top-right, bottom-right, bottom-left.
void _rect_corners(const TexturedRectDesc* r, float out[8]) {
    out[0] = r->left;
    out[1] = r->top;
    out[2] = r->right;
    out[3] = r->top;
    out[4] = r->right;
    out[5] = r->bottom;
    out[6] = r->left;
    out[7] = r->bottom;
    // As y grows downwards in the view, a positive angle turns clockwise on screen. For the
    // rectangle 0,0,4,2 and a quarter turn, the centre is (2, 1) and the top-left corner goes from
    // (0, 0) to (3, -1), which is the top-right of the turned shape.
    if (r->rotation != 0.0f) {
        float cx = (r->left + r->right) * 0.5f;
        float cy = (r->top + r->bottom) * 0.5f;
        float c = cosf(r->rotation);
        float s = sinf(r->rotation);
        for (int i = 0; i < 8; i += 2) {
            float dx = out[i] - cx;
            float dy = out[i + 1] - cy;
            out[i] = cx + dx * c - dy * s;
            out[i + 1] = cy + dx * s + dy * c;
        }
    }
}

void _emit_rect(Vertex* v, const TexturedRectDesc* r, const float* m) {
    Color c = r->tint;
    // Unrotated rectangles skip the corner array and the trigonometry. Both paths emit the same
    // corner order and pair each corner with the same texture coordinates, so the image turns with
    // its rectangle.
    if (r->rotation == 0.0f) {
        _corner(v + 0, r->left, r->top, r->s0, r->t0, c, m);
        _corner(v + 1, r->right, r->top, r->s1, r->t0, c, m);
        _corner(v + 2, r->right, r->bottom, r->s1, r->t1, c, m);
        _corner(v + 3, r->left, r->bottom, r->s0, r->t1, c, m);
        return;
    }
    float p[8];
    _rect_corners(r, p);
    _corner(v + 0, p[0], p[1], r->s0, r->t0, c, m);
    _corner(v + 1, p[2], p[3], r->s1, r->t0, c, m);
    _corner(v + 2, p[4], p[5], r->s1, r->t1, c, m);
    _corner(v + 3, p[6], p[7], r->s0, r->t1, c, m);
}

// OpenGL keeps these addresses and reads the vertices during glDrawArrays, so this must be called
// again after each _reserve_vertices, which may have moved the array.
void _set_pointers(const Vertex* v) {
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &v->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v->s);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), &v->color);
}

#ifdef __EMSCRIPTEN__
// The browser's emulation of client-side arrays copies each draw into a
// buffer of at most 2 MiB and numbers a quad's corners with 16 bits: a layer
// with more rectangles is drawn in parts.
constexpr uint32_t MAX_RECTS_PER_DRAW = 16384;
#endif

void _draw_layer_rects(const TexturedRectDesc* rects, uint32_t n, const float* m, uint32_t* bound) {
#ifdef __EMSCRIPTEN__
    // 16384 rectangles have 65536 corners, exactly what 16-bit numbers can address, and at 20
    // bytes a corner they take 1.25 MiB. The second part continues with the same bound texture, so
    // the split adds a draw but no extra bind.
    if (n > MAX_RECTS_PER_DRAW) {
        _draw_layer_rects(rects, MAX_RECTS_PER_DRAW, m, bound);
        _draw_layer_rects(rects + MAX_RECTS_PER_DRAW, n - MAX_RECTS_PER_DRAW, m, bound);
        return;
    }
#endif
    // n must be at least 1, because the last run is drawn without a test. All vertices are written
    // first; the loop below only cuts them into runs of one texture.
    Vertex* v = _reserve_vertices(n * 4);
    for (uint32_t i = 0; i < n; ++i)
        _emit_rect(v + i * 4, rects + i, m);
    _set_pointers(v);

    const Texture* table = static_cast<const Texture*>(textures.data);
    uint32_t run_start = 0;
    // With textures 3, 3, 5 and nothing bound, i = 0 binds 3 without drawing as the run is still
    // empty, i = 1 extends the run, and i = 2 draws vertices 0 to 7 and binds 5. The call after
    // the loop draws vertices 8 to 11.
    for (uint32_t i = 0; i < n; ++i) {
        TexHandle tex = rects[i].tex;
        if (tex == *bound)
            continue;
        if (i > run_start) {
            glDrawArrays(GL_QUADS, static_cast<GLint>(run_start * 4), static_cast<GLsizei>((i - run_start) * 4));
            v_stats.batches++;
        }
        // Handles were live when drawn; one freed since then binds nothing.
        const Texture* t = table + tex;
        glBindTexture(GL_TEXTURE_2D, t->active ? t->gl_id : 0);
        v_stats.texture_binds++;
        *bound = tex;
        run_start = i;
    }
    glDrawArrays(GL_QUADS, static_cast<GLint>(run_start * 4), static_cast<GLsizei>((n - run_start) * 4));
    v_stats.batches++;
}

void _draw_triangles(const TriangleDesc* tris, uint32_t n, const float* m) {
    Vertex* v = _reserve_vertices(n * 3);
    for (uint32_t i = 0; i < n; ++i) {
        const TriangleDesc& t = tris[i];
        _corner(v + i * 3, t.x0, t.y0, 0.0f, 0.0f, t.color, m);
        _corner(v + i * 3 + 1, t.x1, t.y1, 0.0f, 0.0f, t.color, m);
        _corner(v + i * 3 + 2, t.x2, t.y2, 0.0f, 0.0f, t.color, m);
    }
    _set_pointers(v);
    // Texturing is switched off so that the vertex colour alone counts. The texture itself stays
    // bound, which keeps the caller's record of the bound handle true.
    glDisable(GL_TEXTURE_2D);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n * 3));
    glEnable(GL_TEXTURE_2D);
    v_stats.batches++;
    v_stats.triangles += n;
}

// A layer with shapes: its rectangles are sorted and drawn in the runs
// between the shapes, so nothing moves across a shape.
void _draw_layer_with_triangles(Layer& layer, uint32_t* bound) {
    TexturedRectDesc* rects = static_cast<TexturedRectDesc*>(layer.rects.data);
    const TriangleDesc* tris = static_cast<const TriangleDesc*>(layer.triangles.data);
    uint32_t n = layer.rects.size, n_tris = layer.triangles.size;
    uint32_t r = 0, t = 0;
    // With 5 rectangles and one triangle queued after the second, the first pass draws rectangles
    // 0 and 1 and then the triangle; the second finds no triangle left, takes run_end = 5 and
    // draws rectangles 2 to 4. This relies on after_rects never falling along the array, which
    // holds because video_draw_triangle records the growing rectangle count.
    while (r < n || t < n_tris) {
        uint32_t run_end = t < n_tris ? tris[t].after_rects : n;
        if (run_end > r) {
            _draw_layer_rects(video_sort_rects(rects + r, run_end - r, &scratch), run_end - r, layer.transform,
                              bound);
            r = run_end;
        }
        uint32_t t_end = t;
        // Triangles queued with no rectangle between them share the same after_rects and go out in
        // one draw, in the order they were queued.
        while (t_end < n_tris && tris[t_end].after_rects == run_end)
            ++t_end;
        if (t_end > t) {
            _draw_triangles(tris + t, t_end - t, layer.transform);
            t = t_end;
        }
    }
}

// Runs after the layer's rectangles and triangles, so lines lie on top of them whatever the order
// of the calls. rects may be null when n_rects is 0.
void _draw_layer_lines(const Layer* layer, const TexturedRectDesc* rects, uint32_t n_rects) {
    const float* m = layer->transform;
    uint32_t n_lines = layer->lines.size;
    glDisable(GL_TEXTURE_2D);
    if (draw_gfx_debug && n_rects) {
        // Four edges with two ends each make 8 vertices per rectangle, and the fourth edge wraps
        // round to corner 0.
        Vertex* v = _reserve_vertices(n_rects * 8);
        for (uint32_t i = 0; i < n_rects; ++i) {
            float p[8];
            _rect_corners(rects + i, p);
            for (int k = 0; k < 4; ++k) {
                int next = (k + 1) % 4;
                _corner(v + i * 8 + k * 2, p[k * 2], p[k * 2 + 1], 0.0f, 0.0f, 0, nullptr);
                _corner(v + i * 8 + k * 2 + 1, p[next * 2], p[next * 2 + 1], 0.0f, 0.0f, 0, nullptr);
            }
        }
        _set_pointers(v);
        // With the colour array off, the one colour set by glColor4f applies to every outline and
        // the 0 stored in the vertices is ignored. The array must be on again for the layer's own
        // lines, which carry their colours.
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(n_rects * 8));
        glEnableClientState(GL_COLOR_ARRAY);
    }
    if (n_lines) {
        Vertex* v = _reserve_vertices(n_lines * 2);
        const LineDesc* lines = static_cast<const LineDesc*>(layer->lines.data);
        for (uint32_t i = 0; i < n_lines; ++i) {
            _corner(v + i * 2, lines[i].x0, lines[i].y0, 0.0f, 0.0f, lines[i].color, m);
            _corner(v + i * 2 + 1, lines[i].x1, lines[i].y1, 0.0f, 0.0f, lines[i].color, m);
        }
        _set_pointers(v);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(n_lines * 2));
    }
    glEnable(GL_TEXTURE_2D);
}

}  // namespace

/* ---- Window and frame ---- */

extern "C" void video_init(uint32_t width, uint32_t height, const char* name) {
    video_init_ex(width, height, width, height, name, false);
}

extern "C" void video_init_exr(uint32_t width, uint32_t height, uint32_t virtual_width,
                               uint32_t virtual_height, const char* name, bool fullscreen) {
    // Makes _make_gl_texture choose nearest-neighbour filtering, so enlarged texels keep hard
    // edges.
    retro = true;
    video_init_ex(width, height, virtual_width, virtual_height, name, fullscreen);
}

extern "C" void video_init_ex(uint32_t width, uint32_t height, uint32_t virtual_width,
                              uint32_t virtual_height, const char* name, bool fullscreen) {
    // Sizes scale the pointer and the view; 0 would divide by zero.
    if (width < 1 || height < 1 || virtual_width < 1 || virtual_height < 1)
        LOG_ERROR("Window size %ux%u with view %ux%u: sizes must be at least 1", width, height, virtual_width,
                  virtual_height);
    _init_sdl();
    SDL_WM_SetCaption(name, nullptr);

    // These are requests for the context that SDL_SetVideoMode creates, so they have to come
    // before it; the gl calls further down need that context and have to come after it.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Uint32 flags = SDL_OPENGL | SDL_DOUBLEBUF;
    if (fullscreen)
        flags |= SDL_FULLSCREEN;
    if (!SDL_SetVideoMode(static_cast<int>(width), static_cast<int>(height), 32, flags))
        LOG_ERROR("Unable to set video mode");
    input_window_opened();
    window_open = true;
    window_generation++;
    window_width = width;
    window_height = height;

    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glClearDepth(1.0);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    last_blend_mode = BM_NORMAL;
    // Applies a colour that may have been chosen before the window opened, when video_clear_color
    // could only store it.
    video_clear_color(clear_color);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts (0, 0) at the top left with y growing downwards. Drawing uses view units whatever the
    // window's size, as the viewport stretches the view over the window.
    glOrtho(0.0, static_cast<double>(virtual_width), static_cast<double>(virtual_height), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    frame_counter = 0;
    // frame_counter has just gone back to 0, so an entry left at 0 would silence the warnings of
    // the first frame.
    for (uint32_t& f : last_refusal_frame)
        f = NO_TEXTURE;
    x_size_factor = static_cast<float>(virtual_width) / static_cast<float>(width);
    y_size_factor = static_cast<float>(virtual_height) / static_cast<float>(height);

    // Arrays of an earlier opening have to go before memset wipes the pointers to them.
    mem_free(v_stats.layer_rects);
    mem_free(v_stats.layer_lines);
    memset(&v_stats, 0, sizeof(v_stats));
    v_stats.layer_count = VIDEO_LAYERS;
    v_stats.layer_rects = static_cast<uint32_t*>(MEM_CALLOC(VIDEO_LAYERS, sizeof(uint32_t)));
    v_stats.layer_lines = static_cast<uint32_t*>(MEM_CALLOC(VIDEO_LAYERS, sizeof(uint32_t)));
    scratch = darray_create(sizeof(TexturedRectDesc), 32);
    textures = darray_create(sizeof(Texture), 16);
    for (Layer& layer : layers) {
        layer.rects.size = 0;
        layer.lines.size = 0;
        layer.triangles.size = 0;
        layer.blend_mode = BM_NORMAL;
        layer.transform = nullptr;
    }

    LOG_INFO("Video initialized");
}

extern "C" void video_get_native_resolution(uint32_t* width, uint32_t* height) {
    // The size is stored when SDL starts, so this works without a window and still gives the
    // desktop size once one is open.
    _init_sdl();
    *width = native_width;
    *height = native_height;
}

extern "C" uint32_t video_generation(void) { return window_generation; }

extern "C" bool video_is_open(void) { return window_open; }

extern "C" bool video_is_fullscreen(void) {
    const SDL_Surface* screen = window_open ? SDL_GetVideoSurface() : nullptr;
    return screen && (screen->flags & SDL_FULLSCREEN);
}

extern "C" bool video_set_fullscreen(bool fullscreen) {
    if (!window_open) {
        LOG_WARNING("video_set_fullscreen: video is not initialized");
        return false;
    }
    // SDL offers only a toggle, so the state is compared first; otherwise asking twice for
    // fullscreen would lead back to a window.
    if (video_is_fullscreen() == fullscreen)
        return true;
    // Toggling keeps the context; setting a new mode would not on every
    // platform, and would take the textures with it.
    if (!SDL_WM_ToggleFullScreen(SDL_GetVideoSurface())) {
        LOG_WARNING("video_set_fullscreen: this platform cannot switch a running window");
        return false;
    }
    return true;
}

extern "C" void video_close(void) {
    // Comes before SDL_Quit so that the input side can still use SDL while it lets go of the
    // window.
    input_window_closing();
    SDL_Quit();
    // SDL is shut down as a whole, so a later video_init starts it again.
    sdl_initialized = false;
    window_open = false;

    mem_free(v_stats.layer_rects);
    mem_free(v_stats.layer_lines);
    v_stats.layer_rects = nullptr;
    v_stats.layer_lines = nullptr;

    // Reports textures whose users never released them. The table must still exist at this point,
    // and no OpenGL delete is needed as the context went with SDL_Quit.
    const Texture* t = static_cast<const Texture*>(textures.data);
    for (uint32_t i = 0; i < textures.size; ++i)
        if (t[i].active)
            LOG_WARNING("Texture %s still unfreed!", t[i].file ? t[i].file : "(created)");
    darray_free(&textures);
    darray_free(&scratch);
    for (Layer& layer : layers) {
        darray_free(&layer.rects);
        darray_free(&layer.lines);
        darray_free(&layer.triangles);
    }
    mem_free(vertices);
    vertices = nullptr;
    // Must fall to 0 together with the pointer, or _reserve_vertices would hand out null after the
    // next opening.
    vertices_reserved = 0;

    LOG_INFO("Video closed");
}

// 0xFF804020 means red 0x20, green 0x40, blue 0x80 and full alpha, passed on as about 0.13, 0.25,
// 0.5 and 1.
extern "C" void video_clear_color(Color c) {
    clear_color = c;
    if (window_open)
        glClearColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f,
                     (c >> 24) / 255.0f);
}

extern "C" uint32_t video_get_frame(void) {
    return frame_counter;
}

extern "C" VideoStats* video_stats(void) {
    return &v_stats;
}

// Blending is looked up when video_present draws, so the last mode set before it applies to
// everything the layer holds, including what was queued earlier.
extern "C" void video_set_blendmode(uint32_t layer, BlendMode mode) {
    if (_check_layer(layer, REFUSE_BLEND, "video_set_blendmode"))
        layers[layer].blend_mode = static_cast<uint32_t>(mode);
}

// Keeps the pointer and not a copy: the six floats must stay valid through each video_present
// until another matrix or null is set, and changing them in place changes the next frame.
extern "C" void video_set_transform(uint32_t layer, const float* matrix) {
    if (_check_layer(layer, REFUSE_TRANSFORM, "video_set_transform"))
        layers[layer].transform = matrix;
}

// Returns either rects, possibly reordered in place, or the data of scratch_array, which the next
// sort may overwrite. The scratch array must hold TexturedRectDesc elements. Up to 2 rectangles
// come back untouched.
extern "C" const TexturedRectDesc* video_sort_rects(TexturedRectDesc* rects, uint32_t count,
                                                    DArray* scratch_array) {
    if (count <= 2)
        return rects;
    if (count <= 8) {
        // Insertion sort by the whole handle; stable.
        for (uint32_t i = 1; i < count; ++i) {
            // The strict comparison in the loop below leaves equal handles in place: 5, 3, 5, 3
            // becomes 3, 3, 5, 5 with each pair in its queued order.
            if (rects[i].tex >= rects[i - 1].tex)
                continue;
            TexturedRectDesc r = rects[i];
            uint32_t j = i;
            while (j > 0 && rects[j - 1].tex > r.tex) {
                rects[j] = rects[j - 1];
                --j;
            }
            rects[j] = r;
        }
        return rects;
    }

    // Counting sort on the handle's low byte, skipped when at most two
    // distinct bytes occur or when the texture changes equal the distinct
    // bytes (the layer is already as grouped as sorting would make it, or
    // sorting cannot reduce the binds enough to pay).
    uint32_t counts[256] = {};
    uint32_t changes = 0;
    counts[rects[0].tex & 0xFF]++;
    for (uint32_t i = 1; i < count; ++i) {
        counts[rects[i].tex & 0xFF]++;
        changes += rects[i].tex != rects[i - 1].tex;
    }
    uint32_t distinct = 0;
    for (uint32_t c : counts)
        distinct += c != 0;
    if (distinct <= 2 || changes == distinct)
        return rects;

    if (scratch_array->reserved < count)
        darray_reserve(scratch_array, scratch_array->reserved * 2 > count ? scratch_array->reserved * 2 : count);
    scratch_array->size = count;
    uint32_t pos = 0;
    // Turns counts into starting positions: 3, 5 and 4 rectangles for three bytes become starts 0,
    // 3 and 8.
    for (uint32_t& c : counts) {
        uint32_t n = c;
        c = pos;
        pos += n;
    }
    TexturedRectDesc* out = static_cast<TexturedRectDesc*>(scratch_array->data);
    // Walking forwards and advancing each start keeps the queued order within a byte. Handles 1
    // and 257 share a byte and stay mixed, which costs binds but not correctness, because
    // _draw_layer_rects compares whole handles.
    for (uint32_t i = 0; i < count; ++i)
        out[counts[rects[i].tex & 0xFF]++] = rects[i];
    return out;
}

extern "C" void video_present(void) {
    // A game may run its states without ever opening a window.
    if (!window_open) {
        // Lines and triangles are accepted without a window, so the batches are emptied here too
        // or they would grow without end. The frame counter stands still in this case.
        for (Layer& layer : layers) {
            layer.rects.size = 0;
            layer.lines.size = 0;
            layer.triangles.size = 0;
        }
        return;
    }
    v_stats.frame = frame_counter + 1;
    v_stats.texture_slots = textures.size;
    v_stats.sorted_layers = 0;
    v_stats.batches = 0;
    v_stats.rects = 0;
    v_stats.lines = 0;
    v_stats.texture_binds = 0;
    v_stats.triangles = 0;

    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        uint32_t n = layers[i].rects.size;
        v_stats.layer_rects[i] = n;
        v_stats.layer_lines[i] = layers[i].lines.size;
        // Counts layers with more than two rectangles, the size from which video_sort_rects looks
        // at them at all; it does not tell whether the order changed.
        if (n > 2)
            v_stats.sorted_layers++;
    }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Nothing is assumed about the texture left bound, since loads and blits between frames bind
    // their own.
    uint32_t bound = NO_TEXTURE;
    for (uint32_t i = 0; i < VIDEO_LAYERS; ++i) {
        Layer& layer = layers[i];
        uint32_t n = layer.rects.size;
        // A layer sorted into the scratch array is drawn from it before the
        // next layer reuses it.
        const TexturedRectDesc* ordered = nullptr;
        if (n || layer.triangles.size) {
            if (layer.blend_mode != last_blend_mode) {
                _apply_blend_mode(layer.blend_mode);
                last_blend_mode = layer.blend_mode;
            }
        }
        if (layer.triangles.size) {
            _draw_layer_with_triangles(layer, &bound);
            // The sorted runs may have passed through scratch one after another, so the layer's
            // own array is the one place that still holds all its rectangles for the debug
            // outlines.
            ordered = static_cast<const TexturedRectDesc*>(layer.rects.data);
        } else if (n) {
            ordered = video_sort_rects(static_cast<TexturedRectDesc*>(layer.rects.data), n, &scratch);
            _draw_layer_rects(ordered, n, layer.transform, &bound);
        }
        if (layer.lines.size || draw_gfx_debug)
            _draw_layer_lines(&layer, ordered, n);
        v_stats.batches++;
        v_stats.rects += n;
        v_stats.lines += layer.lines.size;
    }

    SDL_GL_SwapBuffers();
    // Advanced only after the swap, so requests made before video_present and problems found while
    // drawing belong to the same frame.
    frame_counter++;
    // Only the sizes are reset; the memory stays, so later frames mostly take the quick path of
    // _batch_push.
    for (Layer& layer : layers) {
        layer.rects.size = 0;
        layer.lines.size = 0;
        layer.triangles.size = 0;
    }
}

// Works in window pixels, not view units, and needs width * height * 4 bytes at out.
extern "C" void video_read_pixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                  uint8_t* out) {
    if (!window_open || !width || !height)
        return;
    // The context is double-buffered: reads come from the back buffer, the
    // frame just drawn (and WebGL has no other).
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    size_t row = static_cast<size_t>(width) * 4;
    // OpenGL counts rows from the bottom; the caller's buffer starts at the top.
    GLint gl_y = static_cast<GLint>(window_height) - static_cast<GLint>(y) - static_cast<GLint>(height);
    glReadPixels(static_cast<GLint>(x), gl_y, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                 GL_RGBA, GL_UNSIGNED_BYTE, out);
    // Swaps rows from the outside in, and the middle row of an odd height stays put. The early
    // return for a height of 0 matters here, as height - 1 would wrap round.
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = out + top * row;
        uint8_t* b = out + bottom * row;
        for (size_t i = 0; i < row; ++i) {
            uint8_t c = a[i];
            a[i] = b[i];
            b[i] = c;
        }
    }
}

/* ---- Drawing ---- */

namespace {

// Appends to a layer batch; the common case, room left, is a plain store.
template <typename Item>
void _batch_push(DArray* batch, const Item& item) {
    // The store casts without a check, so Item must be the type the batch was created with.
    if (batch->size < batch->reserved) {
        static_cast<Item*>(batch->data)[batch->size++] = item;
        return;
    }
    if (!batch->data)
        *batch = darray_create(sizeof(Item), 32);
    darray_append(batch, &item);
}

}  // namespace

extern "C" void video_draw_rect_rotated(TexHandle tex, uint32_t layer, const RectF* source,
                                        const RectF* dest, float rotation, Color tint) {
    if (!_check_layer(layer, REFUSE_RECT, "video_draw_rect_rotated") ||
        !_check_tex(tex, "video_draw_rect_rotated"))
        return;
    const Texture* t = _tex(tex);
    RectF src;
    if (source)
        src = *source;
    else
        src = RectF{0.0f, 0.0f, static_cast<float>(t->width), static_cast<float>(t->height)};

    TexturedRectDesc r;
    r.tex = tex;
    r.left = dest->left;
    r.top = dest->top;
    // Both values being 0 marks a point: a 16x16 source at (100, 50) then fills 100,50 to 116,66.
    // A real rectangle that ends exactly at (0, 0) is therefore taken as a point too.
    if (dest->right == 0.0f && dest->bottom == 0.0f) {
        r.right = dest->left + (src.right - src.left);
        r.bottom = dest->top + (src.bottom - src.top);
    } else {
        r.right = dest->right;
        r.bottom = dest->bottom;
    }
    // The scale lets source rectangles be given in units other than texels: for a 128 wide texture
    // with scale 2, w is 256, so a source from 0 to 64 covers the first quarter, 32 texels. The
    // result is stored in the rectangle, so a later tex_scale leaves queued ones alone.
    float w = static_cast<float>(t->width) * t->scale;
    float h = static_cast<float>(t->height) * t->scale;
    r.s0 = src.left / w;
    r.t0 = src.top / h;
    r.s1 = src.right / w;
    r.t1 = src.bottom / h;
    r.tint = tint;
    r.rotation = rotation;

    _batch_push(&layers[layer].rects, r);
}

extern "C" void video_draw_rect(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                                Color tint) {
    video_draw_rect_rotated(tex, layer, source, dest, 0.0f, tint);
}

extern "C" void video_draw_line(uint32_t layer, const Vector2* start, const Vector2* end, Color color) {
    if (!_check_layer(layer, REFUSE_LINE, "video_draw_line"))
        return;
    LineDesc l = {start->x, start->y, end->x, end->y, color};
    _batch_push(&layers[layer].lines, l);
}

extern "C" void video_draw_triangle(uint32_t layer, const Vector2* a, const Vector2* b, const Vector2* c,
                                    Color color) {
    if (!_check_layer(layer, REFUSE_TRIANGLE, "video_draw_triangle"))
        return;
    // Stores how many rectangles the layer holds now. This is what lets video_present draw the
    // triangle over those and under the ones queued later.
    TriangleDesc t = {a->x, a->y, b->x, b->y, c->x, c->y, color, layers[layer].rects.size};
    _batch_push(&layers[layer].triangles, t);
}

/* ---- Textures ---- */

extern "C" TexHandle tex_load(const char* path) {
    return tex_load_filter(path, nullptr);
}

namespace {

// The RGBA pixels of an image file ready for a texture, or null with the
// reason in *why.
void* _decode(const char* path, TexFilter filter, uint32_t* width, uint32_t* height, const char** why) {
    uint32_t format = 0;
    void* pixels = image_load(path, width, height, &format);
    *why = !pixels                                  ? "Unable to decode texture image"
           : !_is_pow2(*width) || !_is_pow2(*height) ? "Texture dimensions is not power of 2"
           : format != IMAGE_FORMAT_RGBA8888        ? "Only RGBA8888 pixel format is supported"
                                                    : nullptr;
    // The reasons are tested in order with the null check first, so the size and format are looked
    // at only for a decoded image. The caller owns the returned pixels and frees them with
    // mem_free.
    if (*why) {
        mem_free(pixels);
        return nullptr;
    }
    // Runs after the checks, changes the pixels in place, and also runs on each tex_reload.
    if (filter)
        filter(static_cast<Color*>(pixels), *width, *height);
    return pixels;
}

}  // namespace

extern "C" TexHandle tex_load_filter(const char* path, TexFilter filter) {
    uint32_t start = time_ms_current();

    Texture* t = static_cast<Texture*>(textures.data);
    for (uint32_t i = 0; i < textures.size; ++i) {
        // Paths are compared as text, so two spellings of one file give two textures. A match
        // returns the existing texture as it is, without running filter, and each such load needs
        // its own tex_free.
        if (t[i].active && t[i].file && strcmp(t[i].file, path) == 0) {
            t[i].retain_count++;
            return i;
        }
    }

    TexHandle handle = _free_slot(path);
    uint32_t width = 0, height = 0;
    const char* why;
    void* pixels = _decode(path, filter, &width, &height, &why);
    if (!pixels)
        LOG_ERROR("%s: %s", path, why);

    uint32_t gl_id = _make_gl_texture(pixels, width, height);
    // OpenGL took its own copy during the upload, so the decoded pixels are no longer needed.
    mem_free(pixels);

    Texture* slot = _tex(handle);
    slot->file = strclone(path);
    slot->filter = filter;
    slot->retain_count = 1;
    slot->width = width;
    slot->height = height;
    slot->gl_id = gl_id;
    slot->scale = 1.0f;
    // A freed slot's index is handed out again, so equal handles may stand for different textures
    // over time; the serial tells them apart.
    slot->serial = serial_next(&last_texture_serial);
    slot->active = true;

    LOG_INFO("Loaded texture from file %s in %ums", path, time_ms_current() - start);
    return handle;
}

// Replaces the image of each texture loaded from this file and returns how many were replaced, 0
// if the path does not resolve. Handles, retain counts, scales and serials stay, so users of the
// texture notice nothing but the new picture.
extern "C" uint32_t tex_reload(const char* path) {
    char* changed = realpath(path, nullptr);
    if (!changed)
        return 0;
    uint32_t replaced = 0;
    for (uint32_t i = 0; i < textures.size; ++i) {
        Texture* t = _tex(i);
        // Resolving both sides makes gfx/a.png and ./gfx/a.png match. Textures from tex_create
        // have no file and are passed over. realpath allocates with malloc, hence free and not
        // mem_free.
        char* own = t->active && t->file ? realpath(t->file, nullptr) : nullptr;
        bool same = own && strcmp(own, changed) == 0;
        free(own);
        if (!same)
            continue;
        uint32_t width = 0, height = 0;
        const char* why;
        void* pixels = _decode(t->file, t->filter, &width, &height, &why);
        if (!pixels) {
            LOG_WARNING("%s: %s; the texture keeps its old image", t->file, why);
            continue;
        }
        GLuint old_id = t->gl_id;
        // The old OpenGL texture is deleted only once the new one exists, and a failed decode has
        // already moved on, so the slot always refers to a usable image.
        t->gl_id = _make_gl_texture(pixels, width, height);
        glDeleteTextures(1, &old_id);
        mem_free(pixels);
        t->width = width;
        t->height = height;
        ++replaced;
    }
    free(changed);
    return replaced;
}

extern "C" void video_show_pixels(const uint8_t* rgba, uint32_t width, uint32_t height) {
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!window_open || !screen)
        return;
    // The texture is padded to powers of two and only its top-left part is filled: a 640x480
    // picture goes into 1024x512, and the quad below uses s up to 0.625 and t up to 0.9375.
    uint32_t tw = 1, th = 1;
    while (tw < width)
        tw *= 2;
    while (th < height)
        th *= 2;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(tw), static_cast<GLsizei>(th), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Window pixels, whatever view the game had set.
    glViewport(0, 0, screen->w, screen->h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, screen->w, screen->h, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // This quad is sent corner by corner with one white colour, so the arrays set up for batches
    // must not take part.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    float s = static_cast<float>(width) / static_cast<float>(tw);
    float t = static_cast<float>(height) / static_cast<float>(th);
    float w = static_cast<float>(width), h = static_cast<float>(height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(w, 0.0f);
    glTexCoord2f(s, t);
    glVertex2f(w, h);
    glTexCoord2f(0.0f, t);
    glVertex2f(0.0f, h);
    glEnd();
    SDL_GL_SwapBuffers();
    glDeleteTextures(1, &id);
}

extern "C" TexHandle tex_create(uint32_t width, uint32_t height) {
    TexHandle handle = _free_slot("tex_create");
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width > static_cast<uint32_t>(max_size) || height > static_cast<uint32_t>(max_size))
        LOG_ERROR("Can't create texture so large!");
    if (!_is_pow2(width) || !_is_pow2(height))
        LOG_ERROR("Texture dimensions must be power of 2");

    // Uploading zeros makes the new texture transparent black; with a null pointer OpenGL would
    // leave its contents undefined.
    void* zeros = MEM_CALLOC(static_cast<size_t>(width) * height, 4);
    uint32_t gl_id = _make_gl_texture(zeros, width, height);
    mem_free(zeros);

    Texture* slot = _tex(handle);
    // Without a path the texture is never shared by tex_load_filter nor touched by tex_reload.
    slot->file = nullptr;
    slot->filter = nullptr;
    slot->retain_count = 1;
    slot->width = width;
    slot->height = height;
    slot->gl_id = gl_id;
    slot->scale = 1.0f;
    slot->serial = serial_next(&last_texture_serial);
    slot->active = true;
    return handle;
}

// The region must lie within the texture, as OpenGL rejects one that does not and changes nothing.
// Rectangles already queued this frame show the new pixels too, because they are drawn only in
// video_present.
extern "C" void tex_blit(TexHandle tex, const Color* pixels, uint32_t x, uint32_t y, uint32_t width,
                         uint32_t height) {
    if (!_check_tex(tex, "tex_blit"))
        return;
    glBindTexture(GL_TEXTURE_2D, _tex(tex)->gl_id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// Gives the real size in texels, whatever tex_scale has set.
extern "C" void tex_size(TexHandle tex, uint32_t* width, uint32_t* height) {
    if (!_check_tex(tex, "tex_size")) {
        *width = 0;
        *height = 0;
        return;
    }
    *width = _tex(tex)->width;
    *height = _tex(tex)->height;
}

extern "C" void tex_scale(TexHandle tex, float scale) {
    if (_check_tex(tex, "tex_scale"))
        _tex(tex)->scale = scale;
}

extern "C" void tex_free(TexHandle tex) {
    if (!_check_tex(tex, "tex_free"))
        return;
    Texture* t = _tex(tex);
    // Only the release that matches the last outstanding load deletes the image. The slot stays in
    // the table, inactive, for _free_slot to reuse.
    if (--t->retain_count)
        return;
    GLuint id = t->gl_id;
    glDeleteTextures(1, &id);
    mem_free(t->file);
    t->file = nullptr;
    t->active = false;
}

// A caller that stored the serial along with its handle can compare the two later; a handle that
// is not live gives 0.
extern "C" uint32_t tex_serial(TexHandle tex) {
    return _tex_live(tex) ? _tex(tex)->serial : 0;
}

/* ---- Point transforms ---- */

extern "C" void gfx_matmul(Vector2* points, uint32_t count, const float* m) {
    for (uint32_t i = 0; i < count; ++i) {
        // Both coordinates are copied first, since the new x is stored before y is worked out from
        // the old one. The matrix has the same layout as a layer transform.
        float x = points[i].x;
        float y = points[i].y;
        points[i].x = m[0] * x + m[1] * y + m[2];
        points[i].y = m[3] * x + m[4] * y + m[5];
    }
}

extern "C" void gfx_transform(Vector2* points, uint32_t count, const Vector2* offset, float rotation,
                              float scale) {
    float c = static_cast<float>(cos(static_cast<double>(rotation)));
    float s = static_cast<float>(sin(static_cast<double>(rotation)));
    for (uint32_t i = 0; i < count; ++i) {
        // Scales first, then rotates about the origin, then moves: with scale 2, a quarter turn
        // and offset (10, 10), the point (1, 0) becomes (2, 0), then (0, 2), then (10, 12).
        float x = points[i].x * scale;
        float y = points[i].y * scale;
        points[i].x = offset->x + (x * c - y * s);
        points[i].y = offset->y + (x * s + y * c);
    }
}
