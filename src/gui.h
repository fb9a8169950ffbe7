/* Immediate-mode GUI: labels, push buttons, on/off switches and horizontal
   sliders drawn from one skin texture and one bitmap font.

   The game calls a widget function every frame with the widget's position;
   it draws the widget, reads the mouse and returns the result. A widget is
   known by its type and exact position, hashed into a fixed table of 131
   slots that keeps its hover highlight (fading in over about 13 frames while
   the pointer is over it, out over about 31 after it leaves) and its state
   until the next gui_init. Filling the table is fatal ("GUI hash map
   overflow"). Main thread only; a steady frame allocates nothing. */
#ifndef TREVAN_GUI_H
#define TREVAN_GUI_H

#include <stdbool.h>
#include <stdint.h>

#include "font.h"
#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The look. Rectangles are (left, top, right, bottom) in skin texels; the up
   images are the normal look, the down images the highlighted one. */
typedef struct {
    TexHandle texture;
    FontHandle font;
    Color text_color;
    uint32_t first_layer;   /* images */
    uint32_t second_layer;  /* highlighted images */
    uint32_t text_layer;
    RectF src_button_down;
    RectF src_button_up;
    RectF src_switch_on_up;
    RectF src_switch_on_down;
    RectF src_switch_off_up;
    RectF src_switch_off_down;
    RectF src_slider;
    RectF src_slider_knob_down;
    RectF src_slider_knob_up;
} GuiDesc;

enum { GUI_BUTTON = 0, GUI_SWITCH = 1, GUI_SLIDER = 2 };

#define GUI_SLOTS 131

/* One slot of the widget table; key 0 marks a free slot. */
typedef struct {
    uint32_t key;
    uint32_t type;
    float fade;   /* highlight, 0 to 1 */
    float state;  /* a switch's 0 or 1, a slider's value */
} WidgetState;

/* The table and its occupied slots; read-only outside gui.cpp. */
extern WidgetState gui_state[GUI_SLOTS];
extern uint32_t unique_widgets;

/* The default style: the skin prefix + "gui.png" and the font prefix +
   "nova.bft" (a null prefix is empty; the font loads as font_load does, so
   the atlas name stored in it is used as it stands, not under the prefix),
   white text on layers 1, 2 and 3. An earlier default style stays loaded;
   gui_close frees what the last one loaded. */
void gui_default_style(GuiDesc* out, const char* prefix);
/* Takes a copy of the style and empties the widget table. */
void gui_init(const GuiDesc* desc);
/* Frees the texture and font the last gui_default_style loaded, once. */
void gui_close(void);
/* True when the layers rise (first < second < text <= 15) and the images
   that take each other's place have the same size. */
bool gui_validate_desc(const GuiDesc* desc);

/* The widget key of a type at a position; never 0, the free-slot mark. */
uint32_t gui_widget_key(uint32_t type, const Vector2* pos);

/* Widgets, top-left corner at pos. */
void gui_label(const Vector2* pos, const char* text);
/* True in the frame the primary button goes down over the button. */
bool gui_button(const Vector2* pos, const char* text);
/* The switch's state, flipped by a press over it or (for an image 80 texels
   wide or less) over its label. */
bool gui_switch(const Vector2* pos, const char* text);
/* The value 0 to 1, set from the pointer while the primary button is held
   over the track. */
float gui_slider(const Vector2* pos);

/* A widget's state without drawing it (its slot is taken if it has none). */
bool gui_getstate_switch(const Vector2* pos);
void gui_setstate_switch(const Vector2* pos, bool on);
float gui_getstate_slider(const Vector2* pos);
void gui_setstate_slider(const Vector2* pos, float value);

/* Drawing only, centred on pos and scaled, with no state and no input. */
void gui_draw_label(const Vector2* pos, float scale, const char* text, Color color);
void gui_draw_button(const Vector2* pos, float scale, const char* text, bool down, Color color);
void gui_draw_switch(const Vector2* pos, float scale, const char* text, bool on, Color color);
void gui_draw_slider(const Vector2* pos, float scale, float value, Color color);

#ifdef __cplusplus
}
#endif

#endif
