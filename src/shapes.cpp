// Each shape is reduced to corner points and then to filled triangles sent to video_draw_triangle
// in the caller's layer and colour. Circles are first turned into a ring of points in one shared
// buffer, then filled as a fan around the centre or passed on as a polygon outline. Rectangle
// outlines take the same polygon path, so the corner joins are worked out in one place.
#define MEM_FILE "src\\shapes"

#include "shapes.h"

#include <cmath>
#include <vector>

namespace {

constexpr double TWO_PI = 6.283185307179586;
// How far a chord may stray from its arc, in units: r (1 - cos(pi / n)).
constexpr double CIRCLE_TOLERANCE = 0.14;
// Caps a corner's shift at this many half widths; the cap takes over once the outline turns by 120
// degrees or more.
constexpr float MITRE_LIMIT = 2.0f;

// One buffer serves both circle functions and keeps its capacity between calls. The next circle
// overwrites the points, so no reference to them may be kept.
std::vector<Vector2>& _scratch() {
    static std::vector<Vector2> points;
    return points;
}

// Corners must run in order around the edge, because the split is along the diagonal from a to c.
void _quad(uint32_t layer, const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d, Color color) {
    video_draw_triangle(layer, &a, &b, &c, color);
    video_draw_triangle(layer, &a, &c, &d, color);
}

void _circle_points(const Vector2* center, float radius, uint32_t segments, std::vector<Vector2>* out) {
    if (segments == 0)
        segments = shape_circle_segments(radius);
    if (segments > SHAPE_MAX_POINTS)
        segments = SHAPE_MAX_POINTS;
    out->resize(segments);
    for (uint32_t i = 0; i < segments; ++i) {
        // The last point stops one step short of a full turn; callers join it back to the first.
        double a = TWO_PI * i / segments;
        (*out)[i] = Vector2{center->x + static_cast<float>(radius * std::cos(a)),
                            center->y + static_cast<float>(radius * std::sin(a))};
    }
}

}  // namespace

extern "C" uint32_t shape_circle_segments(float radius) {
    double r = std::fabs(static_cast<double>(radius));
    // At or below the tolerance the formula is no use: under half of it, acos would get a value
    // below -1. The negated test also catches NaN.
    if (!(r > CIRCLE_TOLERANCE))
        return 12;
    // Solves the tolerance formula for n. Radius 100 gives acos(0.9986), about 0.0529, so 59.4
    // rounds up to 60 segments.
    double n = std::ceil(3.141592653589793 / std::acos(1.0 - CIRCLE_TOLERANCE / r));
    // For a huge radius the acos argument rounds to 1 and n becomes infinite, which must not reach
    // the integer cast.
    if (!(n < static_cast<double>(SHAPE_MAX_POINTS)))
        return SHAPE_MAX_POINTS;
    return n < 12 ? 12 : static_cast<uint32_t>(n);
}

extern "C" void shape_fill_rect(uint32_t layer, const RectF* r, Color color) {
    _quad(layer, Vector2{r->left, r->top}, Vector2{r->right, r->top}, Vector2{r->right, r->bottom},
          Vector2{r->left, r->bottom}, color);
}

extern "C" void shape_outline_rect(uint32_t layer, const RectF* r, float width, Color color) {
    const Vector2 corners[4] = {{r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    shape_outline_polygon(layer, corners, 4, width, color);
}

extern "C" void shape_line(uint32_t layer, const Vector2* a, const Vector2* b, float width, Color color) {
    float dx = b->x - a->x, dy = b->y - a->y;
    float len = std::sqrt(dx * dx + dy * dy);
    // Without a length there is no direction, and the division below would give NaN.
    if (!(len > 0.0f))
        return;
    // The direction turned by 90 degrees, half the width long: from (0,0) to (10,0) at width 2 it
    // is (0,1), so the quad spans y from -1 to 1.
    float nx = -dy / len * width * 0.5f, ny = dx / len * width * 0.5f;
    _quad(layer, Vector2{a->x + nx, a->y + ny}, Vector2{b->x + nx, b->y + ny}, Vector2{b->x - nx, b->y - ny},
          Vector2{a->x - nx, a->y - ny}, color);
}

extern "C" void shape_fill_circle(uint32_t layer, const Vector2* center, float radius, uint32_t segments,
                                  Color color) {
    std::vector<Vector2>& p = _scratch();
    _circle_points(center, radius, segments, &p);
    for (size_t i = 0; i < p.size(); ++i)
        video_draw_triangle(layer, center, &p[i], &p[(i + 1) % p.size()], color);
}

extern "C" void shape_outline_circle(uint32_t layer, const Vector2* center, float radius, uint32_t segments,
                                     float width, Color color) {
    std::vector<Vector2>& p = _scratch();
    _circle_points(center, radius, segments, &p);
    shape_outline_polygon(layer, p.data(), static_cast<uint32_t>(p.size()), width, color);
}

extern "C" void shape_fill_polygon(uint32_t layer, const Vector2* points, uint32_t count, Color color) {
    if (count > SHAPE_MAX_POINTS)
        count = SHAPE_MAX_POINTS;
    for (uint32_t i = 2; i < count; ++i)
        video_draw_triangle(layer, &points[0], &points[i - 1], &points[i], color);
}

// Each corner moves out and in along its mitre, half the width each way;
// the quads between neighbouring corners make the outline.
extern "C" void shape_outline_polygon(uint32_t layer, const Vector2* points, uint32_t count, float width,
                                      Color color) {
    if (count > SHAPE_MAX_POINTS)
        count = SHAPE_MAX_POINTS;
    if (count < 2)
        return;
    std::vector<Vector2> outer(count), inner(count);
    float half = width * 0.5f;
    for (uint32_t i = 0; i < count; ++i) {
        // Adding count first keeps the unsigned index from wrapping below zero at i = 0.
        const Vector2& prev = points[(i + count - 1) % count];
        const Vector2& here = points[i];
        const Vector2& next = points[(i + 1) % count];
        auto normal = [](const Vector2& from, const Vector2& to) {
            float dx = to.x - from.x, dy = to.y - from.y;
            float len = std::sqrt(dx * dx + dy * dy);
            return len > 0.0f ? Vector2{dy / len, -dx / len} : Vector2{0.0f, 0.0f};
        };
        Vector2 n0 = normal(prev, here), n1 = normal(here, next);
        Vector2 m = {n0.x + n1.x, n0.y + n1.y};
        float m_len2 = m.x * m.x + m.y * m.y;
        float scale = 0.0f;
        // Opposite normals cancel where the outline doubles back, leaving no mitre direction; both
        // points then stay on the corner.
        if (m_len2 > 1e-12f) {
            // Mitre length 1 / cos(half the turn), capped.
            float cos_half = std::sqrt(m_len2) * 0.5f;
            float k = cos_half > 1.0f / MITRE_LIMIT ? 1.0f / cos_half : MITRE_LIMIT;
            // Dividing by the length of m makes it a unit vector. For a square's corner at (10,0),
            // normals (0,-1) and (1,0) give m = (1,-1) and k = 1.414, so scale equals half; width
            // 2 yields (11,-1) and (9,1).
            scale = half * k / std::sqrt(m_len2);
        }
        outer[i] = Vector2{here.x + m.x * scale, here.y + m.y * scale};
        inner[i] = Vector2{here.x - m.x * scale, here.y - m.y * scale};
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t j = (i + 1) % count;
        _quad(layer, outer[i], outer[j], inner[j], inner[i], color);
    }
}
