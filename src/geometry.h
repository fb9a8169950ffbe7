/* Geometry, colour and interpolation: small pure functions over the shared
   value types, all in 32-bit float with every intermediate stored as float.
   Nothing here allocates.

   C++ sources that include this header must include <cmath>, not <math.h>:
   since C++20 the <math.h> wrapper of libstdc++ brings std::lerp into the
   global namespace, where it clashes with the engine's lerp. */
#ifndef TREVAN_GEOMETRY_H
#define TREVAN_GEOMETRY_H

#if defined(__cplusplus) && defined(_GLIBCXX_MATH_H)
#error "include <cmath> instead of <math.h> in C++ files that use geometry.h"
#endif

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    float x, y;
} Vector2;

/* y grows downwards, so top is the smaller y of a normal rectangle. */
typedef struct {
    float left, top, right, bottom;
} RectF;

typedef struct {
    Vector2 p1, p2;
} Segment;

typedef struct {
    Vector2 p1, p2, p3;
} Triangle;

/* Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31. */
typedef uint32_t Color;

/* Hue, saturation, value and alpha, each nominally in [0, 1]; the hue is a
   fraction of a full turn. */
typedef struct {
    float h, s, v, a;
} ColorHSV;

/* ---- Constructors and measures ---- */

RectF rectf_null(void);
RectF rectf(float l, float t, float r, float b);
float rectf_width(const RectF* r);
float rectf_height(const RectF* r);
Vector2 rectf_center(const RectF* r);
RectF rectf_bbox(const RectF* a, const RectF* b);
Segment segment(Vector2 p1, Vector2 p2);
float segment_length(const Segment* s);

/* ---- Tests ---- */

/* Edges inclusive. */
bool rectf_contains_point(const RectF* r, const Vector2* p);
/* Whether p lies in r rotated by angle (radians) and scaled by scale about
   its centre. */
bool rectf_contains_point_rotscale(const RectF* r, float angle, float scale, const Vector2* p);
/* Every corner strictly inside the circle. */
bool rectf_inside_circle(const RectF* r, const Vector2* c, float radius);
/* Touching counts. */
bool rectf_circle_collision(const RectF* r, const Vector2* c, float radius);
/* Overlapping or sharing an edge; either orientation of each rectangle. */
bool rectf_rectf_collision(const RectF* a, const RectF* b);
/* Inside or on an edge; the vertices must run clockwise on screen. */
bool tri_contains_point(const Triangle* t, const Vector2* p);
/* A vertex of t in r or a corner of r in t; crossing edges alone are not
   detected. */
bool tri_rectf_collision(const Triangle* t, const RectF* r);
/* Nearly parallel segments (|det| < 0.001) never intersect. The point is
   written to out when out is not null. */
bool segment_intersect(const Segment* s1, const Segment* s2, Vector2* out);

/* ---- Casts and sweeps ---- */

/* First point of start->end inside r (start itself when it is inside), or
   end when the segment misses. */
Vector2 rectf_raycast(const RectF* r, const Vector2* start, const Vector2* end);
/* How far moving may travel along offset before hitting obstacle; (0, 0)
   when the travel would be 0.002 or less. */
Vector2 rectf_sweep(const RectF* obstacle, const RectF* moving, const Vector2* offset);
/* Writes up to four rectangles covering r minus cutter and returns their
   count (0 when cutter covers r, 1 and r itself when they do not collide). */
uint32_t rectf_cut(const RectF* r, const RectF* cutter, RectF out[4]);
/* First point of start->end on or in the circle, or end when it misses. */
Vector2 circle_raycast(const Vector2* c, float radius, const Vector2* start, const Vector2* end);
/* Fraction of one step at which two circles moving by u1 and u2 first touch:
   0 when they already overlap, -1 when they do not touch within the step. */
float circle_circle_test(const Vector2* c1, float r1, const Vector2* u1,
                         const Vector2* c2, float r2, const Vector2* u2);
/* Signed distance from p to the segment: negative on the side where
   (p2 - p1) x (p - p1) is positive, and for points in line with it. */
float segment_point_dist(const Segment* s, const Vector2* p);

/* ---- Colour ---- */

/* Channels become bytes by truncation and wrap modulo 256 above 1. The
   sixth-turn index floor(6h) is reduced modulo 256 too, and an index of 7 or
   more (a hue from 7/6 up, or a slightly negative one) gives 0x00FFFFFF. */
Color hsv_to_rgb(float h, float s, float v, float a);
/* A grey has a NaN hue (and s = 0). */
ColorHSV rgb_to_hsv(Color color);
/* The same conversions on unbounded channels in double precision (the
   script colour values): rgb_to_hsv_channels writes h, s, v; a black gives
   h = s = 0. hsv_to_rgb_channels writes r, g, b; a hue outside [0, 7/6)
   (or NaN) gives black. */
void rgb_to_hsv_channels(double r, double g, double b, double hsv[3]);
void hsv_to_rgb_channels(double h, double s, double v, double rgb[3]);
Color color_lerp(Color c1, Color c2, float t);

/* ---- Scalars ---- */

float lerp(float a, float b, float t);
float smoothstep(float a, float b, float t);
float normalize(float v, float min, float max);
/* A reversed range or a NaN v yields min. */
float clamp(float min, float max, float v);
bool feql(float a, float b);
bool is_pow2(uint32_t n);
/* Smallest power of two >= n (1 for n <= 1); 0 for n above 2^31, which has
   none in 32 bits. */
uint32_t next_pow2(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
