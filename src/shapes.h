/* Filled and outlined shapes: rectangles, circles, convex polygons and lines
   of a width, made of the video layer's filled triangles. Like every video
   request they only append to a layer's batch, in order with its images,
   under its blend mode and transform. Outlines are centred on the shape's
   edge: a width of 2 reaches one unit inside and one outside. */
#ifndef TREVAN_SHAPES_H
#define TREVAN_SHAPES_H

#include <stdint.h>

#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most points a polygon may have, and most segments of a circle. */
enum { SHAPE_MAX_POINTS = 4096 };

void shape_fill_rect(uint32_t layer, const RectF* rect, Color color);
void shape_outline_rect(uint32_t layer, const RectF* rect, float width, Color color);
/* A line from a to b, `width` across, with square-cut ends at a and b. */
void shape_line(uint32_t layer, const Vector2* a, const Vector2* b, float width, Color color);
/* Segments 0 chooses a count from the radius, fine enough that no edge
   strays more than about a seventh of a unit from the true circle (12 at
   the least); more than SHAPE_MAX_POINTS are cut to it. */
void shape_fill_circle(uint32_t layer, const Vector2* center, float radius, uint32_t segments, Color color);
void shape_outline_circle(uint32_t layer, const Vector2* center, float radius, uint32_t segments, float width,
                          Color color);
uint32_t shape_circle_segments(float radius);
/* A convex polygon, as a fan from points[0] (a concave one fills wrongly);
   fewer than 3 points draw nothing. The outline is closed, its corners
   mitred (a very sharp corner is cut off at twice the width). */
void shape_fill_polygon(uint32_t layer, const Vector2* points, uint32_t count, Color color);
void shape_outline_polygon(uint32_t layer, const Vector2* points, uint32_t count, float width, Color color);

#ifdef __cplusplus
}
#endif

#endif
