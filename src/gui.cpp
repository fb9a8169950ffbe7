// Runs widgets that exist only as calls: each call looks up its slot through _widget, tests the
// pointer against the widget's rectangle, moves the highlight and sends image and text requests.
// The style in gui_style and the slots in gui_state are shared by these calls, and gui_init sets
// up both, so it comes before any widget. gui_default_style merely fills a description, which the
// caller then passes to gui_init. The gui_draw functions use the style alone and touch neither
// slots nor mouse.
#define MEM_FILE "src\\gui"

#include "gui.h"

#include <cmath>
#include <cstring>

#include "gfx_utils.h"
#include "memory.h"
#include "sys_misc_sdl.h"
#include "utils.h"

extern "C" {
// Open-addressed hash table: a key starts at slot key % GUI_SLOTS and moves on to the next slot on
// a collision. Slots stay taken until gui_init clears them all.
WidgetState gui_state[GUI_SLOTS];
// Has to agree with the nonzero keys in gui_state: _alloc_widget raises it and gui_init resets it
// with the table.
uint32_t unique_widgets;
}

namespace {

GuiDesc gui_style;
// What the last gui_default_style loaded, for gui_close to free: the texture only
// while the window it was loaded under (video_generation) is the current
// one, since a later window may have put another texture in its slot.
bool default_style_loaded;
TexHandle default_texture;
FontHandle default_font;
uint32_t default_generation;

// Highlight units gained and lost per second.
constexpr float gui_widget_fadein_speed = 5.0f;
// At these speeds a full fade in takes 200 ms and a full fade out 500 ms.
constexpr float gui_widget_fadeout_speed = 2.0f;

constexpr Color WHITE = 0xFFFFFFFFu;

// Positions that are small whole numbers differ mainly in the upper bits of their float form. A
// multiplication carries changes only upwards, so the upper half is folded down before it, and the
// product's upper bits are folded down again for the modulo that picks the slot.
uint32_t _hash(uint32_t v) {
    uint32_t h = ((v ^ 61u) ^ (v >> 16)) * 1719420053u;
    return h ^ (h >> 15);
}

// Copies the representation, since a cast to integer would drop fractions. The comparison is
// therefore by bits: 0.0f and -0.0f are equal as floats but hash differently.
uint32_t _float_bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Key 0 marks a free slot, so a widget whose hash comes out 0 takes this
// key instead: its slot is never taken for free by another widget.
constexpr uint32_t KEY_FOR_ZERO_HASH = 1;

uint32_t _hash_widget(uint32_t type, const Vector2* pos) {
    uint32_t key = _hash(type) ^ _hash(_float_bits(pos->x)) ^ _hash(_float_bits(pos->y)) ^ 0x4A55F113u;
    return key ? key : KEY_FOR_ZERO_HASH;
}

WidgetState* _alloc_widget(uint32_t key, uint32_t type) {
    // 99 taken slots of 131 are 75.6%, so the warning starts with the 100th widget and repeats for
    // each one after it.
    if (unique_widgets > 98)
        LOG_WARNING("More than 75%% of gui_state is being used");
    for (uint32_t i = 0; i < GUI_SLOTS; ++i) {
        // The same probe sequence as in _widget, which is what lets a later lookup reach the slot
        // chosen here. Key 263 tries slot 1 first, then slot 2.
        WidgetState* w = &gui_state[(key + i) % GUI_SLOTS];
        if (w->key == 0) {
            w->key = key;
            w->type = type;
            w->fade = 0.0f;
            // An untouched slider stands in the middle and an untouched switch is off.
            w->state = type == GUI_SLIDER ? 0.5f : 0.0f;
            unique_widgets++;
            return w;
        }
    }
    LOG_ERROR("GUI hash map overflow");
    return nullptr;
}

// The widget's slot, taken on first use. Probing goes on past free slots:
// nothing is ever released, so a match can sit beyond one.
WidgetState* _widget(uint32_t type, const Vector2* pos) {
    uint32_t key = _hash_widget(type, pos);
    for (uint32_t i = 0; i < GUI_SLOTS; ++i) {
        WidgetState* w = &gui_state[(key + i) % GUI_SLOTS];
        // Keys are never 0, so a free slot cannot match. The type is already mixed into the key
        // and is not compared separately.
        if (w->key == key)
            return w;
    }
    return _alloc_widget(key, type);
}

float _width(const RectF& r) { return r.right - r.left; }
float _height(const RectF& r) { return r.bottom - r.top; }

bool _hovered(const RectF& area) {
    uint32_t x = 0, y = 0;
    mouse_pos(&x, &y);
    Vector2 p = {static_cast<float>(x), static_cast<float>(y)};
    return rectf_contains_point(&area, &p);
}

void _image(const RectF& src, const RectF& dest, uint32_t layer, Color tint) {
    video_draw_rect(gui_style.texture, layer, &src, &dest, tint);
}

// Moves the widget's highlight one frame towards hovered or not, then draws
// the up and down images by it: the up image alone at rest, the down image
// alone when fully lit, and between the two the down image blended over the
// up one by the highlight.
void _highlight(WidgetState* w, bool hovered, const RectF& up, const RectF& down, const RectF& dest) {
    float t = w->fade;
    bool full = false, none = false;
    if (hovered) {
        // time_delta counts in milliseconds here: a 16 ms frame adds 16 * 5 / 1000 = 0.08, so the
        // 13th frame passes 1 and is clamped.
        t += time_delta() * gui_widget_fadein_speed / 1000.0f;
        if (t > 1.0f) {
            t = 1.0f;
            full = true;
        }
    } else {
        t -= time_delta() * gui_widget_fadeout_speed / 1000.0f;
        if (t < 0.0f) {
            t = 0.0f;
            none = true;
        }
    }
    // Stored before the early returns below, so that the next frame continues from the clamped
    // value.
    w->fade = t;
    if (full) {
        _image(down, dest, gui_style.second_layer, WHITE);
        return;
    }
    if (none) {
        _image(up, dest, gui_style.first_layer, WHITE);
        return;
    }
    // The fraction is dropped: 0.5 gives 127, and a highlight under 1/255 gives 0 and shows the up
    // image alone. A highlight of exactly 0 or 1, which sets neither flag above, is caught by the
    // tests on a.
    uint32_t a = static_cast<uint32_t>(t * 255.0f) & 0xFF;
    if (a == 0) {
        _image(up, dest, gui_style.first_layer, WHITE);
    } else if (a == 255) {
        _image(down, dest, gui_style.second_layer, WHITE);
    } else {
        _image(up, dest, gui_style.first_layer, WHITE);
        // The highlight goes into the tint's alpha, bits 24-31, with the colours left at full. The
        // up image stays opaque beneath, so the widget does not turn transparent halfway through a
        // fade.
        _image(down, dest, gui_style.second_layer, 0x00FFFFFFu | (a << 24));
    }
}

// The destination that keeps the source's size with its top-left at pos.
RectF _at(const Vector2* pos) { return RectF{pos->x, pos->y, 0.0f, 0.0f}; }

// Centring often yields fractions; rounding down puts the text on whole coordinates. A 15 high
// font in a 24 high button starts 4 below its top, not 4.5.
void _text(const char* text, float x, float y) {
    Vector2 at = {floorf(x), floorf(y)};
    font_draw(gui_style.font, text, gui_style.text_layer, &at, gui_style.text_color);
}

// The result is a new block that the caller releases with mem_free. Copying b + 1 bytes brings the
// terminator along.
char* _join(const char* prefix, const char* name) {
    size_t a = strlen(prefix), b = strlen(name);
    char* path = static_cast<char*>(MEM_ALLOC(a + b + 1));
    memcpy(path, prefix, a);
    memcpy(path + a, name, b + 1);
    return path;
}

void _free_default_style() {
    if (!default_style_loaded)
        return;
    if (default_generation == video_generation())
        tex_free(default_texture);
    font_free(default_font);
    // Clearing the flag makes a second gui_close harmless to handles already freed.
    default_style_loaded = false;
}

}  // namespace

extern "C" uint32_t gui_widget_key(uint32_t type, const Vector2* pos) {
    return _hash_widget(type, pos);
}

// A second default style leaves the first one loaded, so a game can switch
// between two skins; gui_close frees the last one.
extern "C" void gui_default_style(GuiDesc* out, const char* prefix) {
    if (!prefix)
        prefix = "";
    char* skin = _join(prefix, "gui.png");
    char* font = _join(prefix, "nova.bft");
    out->texture = tex_load(skin);
    out->font = font_load(font);
    mem_free(skin);
    mem_free(font);
    out->text_color = WHITE;
    out->first_layer = 1;
    out->second_layer = 2;
    out->text_layer = 3;
    // These rectangles satisfy gui_validate_desc: button and switch images are all 128x24, the
    // knobs 32x16 and the track 196x16. At 128 wide, the switches carry their label inside.
    out->src_button_down = RectF{1, 26, 129, 50};
    out->src_button_up = RectF{1, 1, 129, 25};
    out->src_switch_on_up = RectF{1, 26, 129, 50};
    out->src_switch_on_down = RectF{1, 164, 129, 188};
    out->src_switch_off_up = RectF{1, 1, 129, 25};
    out->src_switch_off_down = RectF{1, 139, 129, 163};
    out->src_slider = RectF{1, 51, 197, 67};
    out->src_slider_knob_down = RectF{34, 68, 66, 84};
    out->src_slider_knob_up = RectF{1, 68, 33, 84};
    default_texture = out->texture;
    default_font = out->font;
    default_generation = video_generation();
    default_style_loaded = true;
}

// Copies the handles, not the texture or font behind them, so those must stay loaded while widgets
// are drawn. Clearing the table also forgets every switch and slider value.
extern "C" void gui_init(const GuiDesc* desc) {
    gui_style = *desc;
    memset(gui_state, 0, sizeof(gui_state));
    unique_widgets = 0;
}

extern "C" void gui_close(void) {
    _free_default_style();
}

extern "C" bool gui_validate_desc(const GuiDesc* d) {
    // The strict chain also bounds the two image layers, so testing text_layer against 15 is
    // enough.
    if (d->text_layer > 15 || !(d->first_layer < d->second_layer && d->second_layer < d->text_layer))
        return false;
    auto same_size = [](const RectF& a, const RectF& b) {
        return feql(_width(a), _width(b)) && feql(_height(a), _height(b));
    };
    // The widget calls measure one image and use its size for the others: gui_switch takes all its
    // sizes from src_switch_on_up. The track and knob must be equally high because both are drawn
    // from the same top edge.
    return same_size(d->src_button_up, d->src_button_down) &&
           same_size(d->src_switch_on_up, d->src_switch_on_down) &&
           same_size(d->src_switch_on_up, d->src_switch_off_up) &&
           same_size(d->src_switch_on_up, d->src_switch_off_down) &&
           same_size(d->src_slider_knob_up, d->src_slider_knob_down) &&
           feql(_height(d->src_slider), _height(d->src_slider_knob_up));
}

extern "C" void gui_label(const Vector2* pos, const char* text) {
    _text(text, pos->x, pos->y);
}

extern "C" bool gui_button(const Vector2* pos, const char* text) {
    WidgetState* w = _widget(GUI_BUTTON, pos);
    const RectF& up = gui_style.src_button_up;
    float width = _width(up), height = _height(up);
    bool hovered = _hovered(RectF{pos->x, pos->y, pos->x + width, pos->y + height});
    _highlight(w, hovered, up, gui_style.src_button_down, _at(pos));
    FontHandle f = gui_style.font;
    // Half of the spare room goes before the text: a 60 wide label in a 128 wide button starts 34
    // from its left edge.
    _text(text, pos->x + (width - font_width(f, text)) * 0.5f, pos->y + (height - font_height(f)) * 0.5f);
    return hovered && mouse_down(MOUSE_PRIMARY);
}

extern "C" bool gui_switch(const Vector2* pos, const char* text) {
    WidgetState* w = _widget(GUI_SWITCH, pos);
    float width = _width(gui_style.src_switch_on_up), height = _height(gui_style.src_switch_on_up);
    // A narrow image is a toggle with its label beside it, which takes
    // clicks as well; a wide one carries its label inside.
    bool wide = width > 80.0f;
    FontHandle f = gui_style.font;
    float text_width = font_width(f, text);
    // A 40 wide image with a 50 wide label reacts over 90 units; the label itself starts at 38,
    // overlapping the image's edge by 2.
    RectF area = {pos->x, pos->y, pos->x + width + (wide ? 0.0f : text_width), pos->y + height};
    bool hovered = _hovered(area);
    bool on = w->state != 0.0f;
    _highlight(w, hovered, on ? gui_style.src_switch_on_up : gui_style.src_switch_off_up,
               on ? gui_style.src_switch_on_down : gui_style.src_switch_off_down, _at(pos));
    float text_x = wide ? pos->x + (width - text_width) * 0.5f : pos->x + width - 2.0f;
    _text(text, text_x, pos->y + (height - font_height(f)) * 0.5f);
    // The flip comes after drawing, so the caller gets the new state at once while the image
    // follows on the next frame.
    if (hovered && mouse_down(MOUSE_PRIMARY)) {
        on = !on;
        w->state = on ? 1.0f : 0.0f;
    }
    return on;
}

extern "C" float gui_slider(const Vector2* pos) {
    WidgetState* w = _widget(GUI_SLIDER, pos);
    const RectF& track = gui_style.src_slider;
    float width = _width(track);
    bool hovered = _hovered(RectF{pos->x, pos->y, pos->x + width, pos->y + _height(track)});
    if (hovered && mouse_pressed(MOUSE_PRIMARY)) {
        uint32_t x = 0, y = 0;
        mouse_pos(&x, &y);
        // The hover test keeps the pointer within the track, which holds the result to 0 to 1: 49
        // into a 196 wide track gives 0.25. Dragging off the track leaves the last value in place.
        w->state = (static_cast<float>(x) - pos->x) / width;
    }
    _image(track, _at(pos), gui_style.first_layer, WHITE);
    const RectF& knob = gui_style.src_slider_knob_up;
    float knob_w = _width(knob);
    // The knob travels the track's width less its own, so it stays inside at both ends. At 0.25
    // with widths 196 and 32 its left edge is 41 from the track's.
    float x = pos->x + (width - knob_w) * w->state;
    RectF dest = {x, pos->y, x + knob_w, pos->y + _height(knob)};
    _highlight(w, hovered, knob, gui_style.src_slider_knob_down, dest);
    return w->state;
}

extern "C" bool gui_getstate_switch(const Vector2* pos) {
    return _widget(GUI_SWITCH, pos)->state != 0.0f;
}

extern "C" void gui_setstate_switch(const Vector2* pos, bool on) {
    // Calling this before the first gui_switch at the same position makes the switch start on, as
    // both find the same slot.
    _widget(GUI_SWITCH, pos)->state = on ? 1.0f : 0.0f;
}

extern "C" float gui_getstate_slider(const Vector2* pos) {
    return _widget(GUI_SLIDER, pos)->state;
}

extern "C" void gui_setstate_slider(const Vector2* pos, float value) {
    // Stored as given, without clamping; a value outside 0 to 1 would draw the knob beyond the
    // track.
    _widget(GUI_SLIDER, pos)->state = value;
}

extern "C" void gui_draw_label(const Vector2* pos, float scale, const char* text, Color color) {
    font_draw_ex(gui_style.font, text, gui_style.text_layer, pos, scale, color);
}

extern "C" void gui_draw_button(const Vector2* pos, float scale, const char* text, bool down, Color color) {
    const RectF* src = down ? &gui_style.src_button_down : &gui_style.src_button_up;
    gfx_draw_textured_rect(gui_style.texture, gui_style.first_layer, src, pos, 0.0f, scale, color);
    font_draw_ex(gui_style.font, text, gui_style.text_layer, pos, scale, color);
}

extern "C" void gui_draw_switch(const Vector2* pos, float scale, const char* text, bool on, Color color) {
    const RectF* src = on ? &gui_style.src_switch_on_up : &gui_style.src_switch_off_up;
    float width = _width(gui_style.src_switch_on_up);
    Vector2 image = *pos, label = *pos;
    // Image and label move apart so that the pair is centred on pos. With a 40 wide image, a 50
    // wide label and scale 1, the image's centre goes to -25 and the label's to +19.
    if (width <= 80.0f) {
        image.x -= font_width(gui_style.font, text) * scale * 0.5f;
        label.x = pos->x + (width - 2.0f) * scale * 0.5f;
    }
    gfx_draw_textured_rect(gui_style.texture, gui_style.first_layer, src, &image, 0.0f, scale, color);
    font_draw_ex(gui_style.font, text, gui_style.text_layer, &label, scale, color);
}

extern "C" void gui_draw_slider(const Vector2* pos, float scale, float value, Color color) {
    const RectF& track = gui_style.src_slider;
    const RectF& knob = gui_style.src_slider_knob_up;
    float sw = _width(track), kw = _width(knob);
    gfx_draw_textured_rect(gui_style.texture, gui_style.first_layer, &track, pos, 0.0f, scale, color);
    // The knob is placed by its centre, measured from the track's centre. With widths 196 and 32,
    // value 0.5 gives 82 + 16 - 98 = 0 and value 0 gives -82, both then scaled.
    Vector2 at = {pos->x + ((sw - kw) * value + kw * 0.5f - sw * 0.5f) * scale, pos->y};
    gfx_draw_textured_rect(gui_style.texture, gui_style.first_layer, &knob, &at, 0.0f, scale, color);
}
