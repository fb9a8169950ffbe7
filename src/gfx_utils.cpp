// Turns outline shapes into line requests, and texture regions into one rotated quad request, for
// the video layer. Rectangles and triangles become corner lists that gfx_draw_poly joins and
// closes, while circles and point marks send their lines through _line. The textured calls first
// settle the source region, then derive the destination from it, and only then pass both to
// video_draw_rect_rotated. Nothing is kept between calls.
#define MEM_FILE "src\\gfx_utils"

#include "gfx_utils.h"

#include <cmath>
#include <utility>

namespace {

void _line(uint32_t layer, float x0, float y0, float x1, float y1, Color color) {
    Vector2 a = {x0, y0};
    Vector2 b = {x1, y1};
    video_draw_line(layer, &a, &b, color);
}

}  // namespace

extern "C" void gfx_draw_point(uint32_t layer, const Vector2* pos, Color color) {
    _line(layer, pos->x - 5.0f, pos->y - 5.0f, pos->x + 5.0f, pos->y + 5.0f, color);
    _line(layer, pos->x + 5.0f, pos->y - 5.0f, pos->x - 5.0f, pos->y + 5.0f, color);
}

// The corners go round the perimeter because gfx_draw_poly joins neighbours in the array; swapping
// two of them would draw diagonals in place of sides.
extern "C" void gfx_draw_rect(uint32_t layer, const RectF* rect, Color color) {
    Vector2 corners[4] = {{rect->left, rect->top},
                          {rect->right, rect->top},
                          {rect->right, rect->bottom},
                          {rect->left, rect->bottom}};
    gfx_draw_poly(layer, corners, 4, color);
}

extern "C" void gfx_draw_rect_rotscale(uint32_t layer, const RectF* rect, float rotation, float scale,
                                       Color color) {
    float cx = (rect->left + rect->right) * 0.5f;
    float cy = (rect->top + rect->bottom) * 0.5f;
    float s = sinf(rotation);
    float c = cosf(rotation);
    Vector2 corners[4] = {{rect->left, rect->top},
                          {rect->right, rect->top},
                          {rect->right, rect->bottom},
                          {rect->left, rect->bottom}};
    for (Vector2& p : corners) {
        // Both offsets are taken before p is written, since the new p.y needs the old x too. With
        // rotation pi/2 and scale 3, a corner at offset (2, 0) lands at about (0, 6) from the
        // centre.
        float dx = p.x - cx;
        float dy = p.y - cy;
        p.x = cx + scale * (c * dx - s * dy);
        p.y = cy + scale * (s * dx + c * dy);
    }
    gfx_draw_poly(layer, corners, 4, color);
}

extern "C" void gfx_draw_poly(uint32_t layer, const Vector2* points, uint32_t count, Color color) {
    // Without this return, count - 1 below would wrap round and index far outside points.
    if (count == 0)
        return;
    // The loop draws the open path and the line after it closes the shape: 4 points give 0-1, 1-2
    // and 2-3, then 3-0.
    for (uint32_t i = 0; i + 1 < count; ++i)
        video_draw_line(layer, &points[i], &points[i + 1], color);
    video_draw_line(layer, &points[count - 1], &points[0], color);
}

extern "C" void gfx_draw_tri(uint32_t layer, const Triangle* tri, Color color) {
    Vector2 points[3] = {tri->p1, tri->p2, tri->p3};
    gfx_draw_poly(layer, points, 3, color);
}

extern "C" void gfx_draw_circle_ex(uint32_t layer, const Vector2* center, float radius, Color color,
                                   uint32_t segments) {
    // Also keeps the divisions by n below from dividing by zero.
    if (segments == 0)
        return;
    float n = static_cast<float>(segments);
    float step = static_cast<float>(6.283185306 / n);
    // Each chord is computed from its own two angles, so consecutive chords
    // share an end point exactly.
    for (uint32_t i = 0; i < segments; ++i) {
        float a = static_cast<float>(static_cast<float>(i) / n * 3.141592653 * 2.0);
        float b = a + step;
        _line(layer, center->x + radius * cosf(a), center->y + radius * sinf(a),
              center->x + radius * cosf(b), center->y + radius * sinf(b), color);
    }
}

extern "C" void gfx_draw_circle(uint32_t layer, const Vector2* center, float radius, Color color) {
    gfx_draw_circle_ex(layer, center, radius, color, 13);
}

extern "C" void gfx_draw_textured_rect(TexHandle tex, uint32_t layer, const RectF* source,
                                       const Vector2* center, float rotation, float scale, Color tint) {
    RectF src = gfx_source_or_whole(tex, source);
    RectF dest = gfx_centered_dest(center, scale * (src.right - src.left), scale * (src.bottom - src.top));
    video_draw_rect_rotated(tex, layer, &src, &dest, rotation, tint);
}

extern "C" RectF gfx_source_or_whole(TexHandle tex, const RectF* source) {
    // Just right and bottom are tested, so {5, 5, 0, 0} also means the whole texture, while a
    // region with one of them nonzero is used as given.
    if (source && (source->right != 0.0f || source->bottom != 0.0f))
        return *source;
    uint32_t w = 0, h = 0;
    tex_size(tex, &w, &h);
    return RectF{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
}

extern "C" RectF gfx_centered_dest(const Vector2* center, float w, float h) {
    return RectF{center->x - w * 0.5f, center->y - h * 0.5f, center->x + w * 0.5f, center->y + h * 0.5f};
}

extern "C" void gfx_draw_textured_rect_xy(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                                          float rotation, float scale_x, float scale_y, Color tint) {
    RectF src = gfx_source_or_whole(tex, source);
    RectF d = *dest;
    // A destination without a size takes the source's: {100, 50, 0, 0} with a 32x16 source becomes
    // {100, 50, 132, 66}. This has to precede the mirroring swaps, which would turn these
    // differences negative.
    if (d.right == 0.0f && d.bottom == 0.0f) {
        d.right = d.left + (src.right - src.left);
        d.bottom = d.top + (src.bottom - src.top);
    }
    Vector2 center = {(d.left + d.right) * 0.5f, (d.top + d.bottom) * 0.5f};
    // The quad keeps its orientation whatever the signs, which matter just for the swaps below. A
    // destination from 100 to 132 with scale_x -2 spans 84 to 148.
    RectF scaled = gfx_centered_dest(&center, (d.right - d.left) * std::fabs(scale_x),
                                     (d.bottom - d.top) * std::fabs(scale_y));
    // Mirrored: the source's edges trade places, so its texture
    // coordinates run backwards over the same quad.
    if (scale_x < 0.0f)
        std::swap(src.left, src.right);
    if (scale_y < 0.0f)
        std::swap(src.top, src.bottom);
    video_draw_rect_rotated(tex, layer, &src, &scaled, rotation, tint);
}
