// Stateless helpers for rectangles, triangles, segments and circles, for colour conversion and for
// scalar interpolation. Tests for overlap and containment mostly count touching as a hit and
// compare squared distances to avoid square roots. The ray casts return the given end point when
// nothing is hit, and rectf_sweep builds on that by casting the leading corners of a moving
// rectangle and keeping the shortest travel. Packed colours hold red in the low byte and alpha in
// the high one.
#define MEM_FILE "src\\geometry"

#include "geometry.h"

#include <cfloat>
#include <cmath>

namespace {

inline float _dot(Vector2 a, Vector2 b) {
    float d = a.x * b.x + a.y * b.y;
    return d;
}

inline Vector2 _sub(Vector2 a, Vector2 b) {
    return Vector2{a.x - b.x, a.y - b.y};
}

inline float _minf(float a, float b) {
    return a < b ? a : b;
}

inline float _maxf(float a, float b) {
    return a > b ? a : b;
}

// Takes its bounds in either order, as circle_raycast passes a segment's start and end, which may
// run either way.
inline bool _between(float v, float a, float b) {
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

// Cross product of ab and ap, whose sign tells the side of line ab that p is on; 0 means on the
// line. For a = (0, 0), b = (1, 0) and p = (0, 1) it is 1.
inline float _cross(Vector2 a, Vector2 b, Vector2 p) {
    float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return c;
}

/* Closed intervals [p, q] and [u, w], each with its smaller end first. */
inline bool _intervals_overlap(float p, float q, float u, float w) {
    if (p > q) {
        float t = p;
        p = q;
        q = t;
    }
    if (u > w) {
        float t = u;
        u = w;
        w = t;
    }
    // Touching ends overlap: [0, 2] and [2, 5] pass through the first half, since 0 <= 2 and 2 >=
    // 2.
    return (p <= u && q >= u) || (p >= u && p <= w);
}

/* Truncates toward zero and keeps the low byte, as a cast through a 32-bit
   integer would; values a 32-bit integer cannot hold (and NaN) give 0, which
   is also what the wrap gives for every finite float that large. */
inline uint8_t _trunc_byte(float x) {
    // Negated so that NaN, which fails every comparison, returns here before the integer cast,
    // which would be undefined for it.
    if (!(std::fabs(x) < 2147483648.0f))
        return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(x)));
}

// Truncates and does not clamp: 0.5 gives 127, while 1.01 gives 257, which wraps to 1.
inline uint8_t _channel(float x) {
    float scaled = x * 255.0f;
    return _trunc_byte(scaled);
}

// Each argument must already fit in a byte, or its upper bits would spill into the next channel.
inline Color _pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

}  // namespace

extern "C" {

RectF rectf_null(void) {
    return RectF{0.0f, 0.0f, 0.0f, 0.0f};
}

RectF rectf(float l, float t, float r, float b) {
    return RectF{l, t, r, b};
}

float rectf_width(const RectF* r) {
    return r->right - r->left;
}

float rectf_height(const RectF* r) {
    return r->bottom - r->top;
}

Vector2 rectf_center(const RectF* r) {
    return Vector2{(r->left + r->right) * 0.5f, (r->top + r->bottom) * 0.5f};
}

// A rectangle of all zeros is not treated as empty; it stretches the box to include the origin.
RectF rectf_bbox(const RectF* a, const RectF* b) {
    return RectF{_minf(a->left, b->left), _minf(a->top, b->top), _maxf(a->right, b->right),
                 _maxf(a->bottom, b->bottom)};
}

Segment segment(Vector2 p1, Vector2 p2) {
    return Segment{p1, p2};
}

float segment_length(const Segment* s) {
    float dx = s->p1.x - s->p2.x;
    float dy = s->p1.y - s->p2.y;
    float d2 = dx * dx + dy * dy;
    return sqrtf(d2);
}

// Edges are included. The sides must be in order, as a rectangle with left > right contains no
// point.
bool rectf_contains_point(const RectF* r, const Vector2* p) {
    return r->left <= p->x && p->x <= r->right && r->top <= p->y && p->y <= r->bottom;
}

// Applies the inverse rotation and scale to the point instead of transforming the rectangle. For a
// 0 to 10 square at angle 0 and scale 2, the point (14, 5) is 9 from the centre, becomes 4.5, and
// tests as (9.5, 5), inside. scale is a divisor and must not be 0.
bool rectf_contains_point_rotscale(const RectF* r, float angle, float scale, const Vector2* p) {
    Vector2 c = rectf_center(r);
    float s = sinf(-angle);
    float k = cosf(-angle);
    Vector2 d = _sub(*p, c);
    float rx = k * d.x - s * d.y;
    float ry = s * d.x + k * d.y;
    Vector2 q{c.x + rx / scale, c.y + ry / scale};
    return rectf_contains_point(r, &q);
}

// Four corners are enough because a circle is convex. The test is strict, so a corner exactly on
// the circle fails it.
bool rectf_inside_circle(const RectF* r, const Vector2* c, float radius) {
    float r2 = radius * radius;
    const Vector2 corners[4] = {
        {r->left, r->top}, {r->right, r->top}, {r->left, r->bottom}, {r->right, r->bottom}};
    for (const Vector2& corner : corners) {
        Vector2 d = _sub(corner, *c);
        if (!(_dot(d, d) < r2))
            return false;
    }
    return true;
}

// Sums the squared gap on each axis to the nearest point of the rectangle, 0 where the centre lies
// within its span. For a 0 to 10 square, centre (13, 14) and radius 5, the sum is 9 + 16 = 25,
// which just touches.
bool rectf_circle_collision(const RectF* r, const Vector2* c, float radius) {
    float d2 = 0.0f;
    if (r->left > c->x) {
        float e = r->left - c->x;
        d2 += e * e;
    }
    if (c->x > r->right) {
        float e = c->x - r->right;
        d2 += e * e;
    }
    if (r->top > c->y) {
        float e = r->top - c->y;
        d2 += e * e;
    }
    if (c->y > r->bottom) {
        float e = c->y - r->bottom;
        d2 += e * e;
    }
    float r2 = radius * radius;
    return r2 >= d2;
}

bool rectf_rectf_collision(const RectF* a, const RectF* b) {
    return _intervals_overlap(a->left, a->right, b->left, b->right) &&
           _intervals_overlap(a->top, a->bottom, b->top, b->bottom);
}

// Needs all three cross products non-negative, so points on an edge count, and the corners must
// wind like (0, 0), (1, 0), (0, 1). With the opposite winding, interior points are rejected.
bool tri_contains_point(const Triangle* t, const Vector2* p) {
    return _cross(t->p2, t->p3, *p) >= 0.0f && _cross(t->p1, t->p2, *p) >= 0.0f &&
           _cross(t->p3, t->p1, *p) >= 0.0f;
}

// Looks for a corner of one shape inside the other. The second half carries over the winding rule
// of tri_contains_point.
bool tri_rectf_collision(const Triangle* t, const RectF* r) {
    if (rectf_contains_point(r, &t->p1) || rectf_contains_point(r, &t->p2) ||
        rectf_contains_point(r, &t->p3))
        return true;
    const Vector2 corners[4] = {
        {r->left, r->top}, {r->left, r->bottom}, {r->right, r->top}, {r->right, r->bottom}};
    for (const Vector2& corner : corners)
        if (tri_contains_point(t, &corner))
            return true;
    return false;
}

// Writes each line as a*x + b*y = c and solves the pair by determinants, then checks that the
// point is within both segments. For (0, 0)-(4, 4) and (0, 4)-(4, 0), det is -32 and the result is
// (2, 2). out may be null and is left untouched on false.
bool segment_intersect(const Segment* s1, const Segment* s2, Vector2* out) {
    const float x1 = s1->p1.x, y1 = s1->p1.y, x2 = s1->p2.x, y2 = s1->p2.y;
    const float x3 = s2->p1.x, y3 = s2->p1.y, x4 = s2->p2.x, y4 = s2->p2.y;
    float a1 = y2 - y1;
    float b1 = x1 - x2;
    float c1 = a1 * x1 + b1 * y1;
    float a2 = y4 - y3;
    float b2 = x3 - x4;
    float c2 = a2 * x3 + b2 * y3;
    float det = a1 * b2 - b1 * a2;
    // det is the cross product of the two directions, so parallel segments stop here, including
    // collinear ones that overlap.
    if (std::fabs(det) < 0.001f)
        return false;
    float x = (b2 * c1 - b1 * c2) / det;
    float y = (a1 * c2 - a2 * c1) / det;
    const float eps = 0.001f;
    // The slack lets a horizontal or vertical segment, whose extent on one axis is zero, still
    // accept a point that rounding has moved slightly.
    float xlo = x + eps, xhi = x - eps, ylo = y + eps, yhi = y - eps;
    if (!(_minf(x1, x2) <= xlo && _maxf(x1, x2) >= xhi && _minf(x3, x4) <= xlo &&
          _maxf(x3, x4) >= xhi && _minf(y1, y2) <= ylo && _maxf(y1, y2) >= yhi &&
          _minf(y3, y4) <= ylo && _maxf(y3, y4) >= yhi))
        return false;
    if (out)
        *out = Vector2{x, y};
    return true;
}

// Intersects the ray with the x and y spans in turn, narrowing the distances [tmin, tmax] at which
// it is inside both. From (0, 5) to (40, 5) against x 10 to 20, y 0 to 10, tmin is 10 and the hit
// is (10, 5). A start inside the rectangle returns the start itself.
Vector2 rectf_raycast(const RectF* r, const Vector2* start, const Vector2* end) {
    Vector2 d = _sub(*end, *start);
    float len2 = _dot(d, d);
    // A segment of no length has no point strictly before its end.
    if (!(len2 > 0.0f))
        return *end;
    float len = sqrtf(len2);
    Vector2 dir{d.x / len, d.y / len};

    float tmin, tmax;
    // Nearly parallel to the vertical sides: dividing by dir.x would blow up, so the start must
    // already lie within the span.
    if (std::fabs(dir.x) < 0.0001f) {
        if (start->x < r->left || start->x > r->right)
            return *end;
        tmin = 0.0f;
        tmax = FLT_MAX;
    } else {
        float t1 = (r->left - start->x) / dir.x;
        float t2 = (r->right - start->x) / dir.x;
        if (t1 > t2) {
            float t = t1;
            t1 = t2;
            t2 = t;
        }
        // Clamping to 0 drops the part behind the start. A rectangle wholly behind has t2 < 0, so
        // tmin exceeds tmax and the cast misses.
        tmin = _maxf(t1, 0.0f);
        tmax = _minf(t2, FLT_MAX);
        if (tmin > tmax)
            return *end;
    }

    if (std::fabs(dir.y) < 0.0001f) {
        if (start->y < r->top || start->y > r->bottom)
            return *end;
    } else {
        float t1 = (r->top - start->y) / dir.y;
        float t2 = (r->bottom - start->y) / dir.y;
        if (t1 > t2) {
            float t = t1;
            t1 = t2;
            t2 = t;
        }
        tmin = _maxf(tmin, t1);
        if (tmin > _minf(tmax, t2))
            return *end;
    }

    // Comparing squares keeps the order because tmin is at least 0.
    float tmin2 = tmin * tmin;
    if (!(tmin2 < len2))
        return *end;
    return Vector2{start->x + dir.x * tmin, start->y + dir.y * tmin};
}

// Returns the part of offset that moving can travel before obstacle stops it. With obstacle x 10
// to 20, y 0 to 10, moving x 0 to 5, y 2 to 8 and offset (10, 0), both right corners hit at x =
// 10, giving (5, 0).
Vector2 rectf_sweep(const RectF* obstacle, const RectF* moving, const Vector2* offset) {
    const float ox = offset->x, oy = offset->y;

    // Sliding along a side the moving rectangle already touches.
    if (ox == 0.0f && oy != 0.0f &&
        (std::fabs(obstacle->left - moving->right) < 0.01f ||
         std::fabs(obstacle->right - moving->left) < 0.01f))
        return *offset;
    // These early returns matter because rectf_raycast counts a corner on a side as inside, which
    // would halt the slide at once.
    if (ox != 0.0f && oy == 0.0f &&
        (std::fabs(obstacle->top - moving->bottom) < 0.01f ||
         std::fabs(obstacle->bottom - moving->top) < 0.01f))
        return *offset;

    const Vector2 corners[4] = {{moving->left, moving->top},
                                {moving->right, moving->top},
                                {moving->left, moving->bottom},
                                {moving->right, moving->bottom}};
    // Same order as corners. Trailing corners are left out: for a move straight right just the two
    // right corners are cast.
    const bool leads[4] = {ox < 0.0f || oy < 0.0f, ox > 0.0f || oy < 0.0f,
                           ox < 0.0f || oy > 0.0f, ox > 0.0f || oy > 0.0f};

    Vector2 best = *offset;
    float best2 = _dot(best, best);
    for (int i = 0; i < 4; ++i) {
        if (!leads[i])
            continue;
        Vector2 target{corners[i].x + ox, corners[i].y + oy};
        Vector2 hit = rectf_raycast(obstacle, &corners[i], &target);
        Vector2 travel = _sub(hit, corners[i]);
        float travel2 = _dot(travel, travel);
        if (travel2 < best2) {
            best = travel;
            best2 = travel2;
        }
    }
    // 0.002 squared, in float.
    if (best2 > 0.0000040000004f)
        return best;
    // Travel of 0.002 or less becomes no movement, so tiny remainders do not creep through.
    return Vector2{0.0f, 0.0f};
}

// Writes the parts of r outside cutter and returns how many. Left and right pieces take the full
// height, while top and bottom span just x0 to x1, so pieces do not overlap. A 0 to 10 square cut
// by a 4 to 6 square gives all four; a fully covered r gives 0 and leaves out unwritten.
uint32_t rectf_cut(const RectF* r, const RectF* cutter, RectF out[4]) {
    if (!rectf_rectf_collision(r, cutter)) {
        out[0] = *r;
        return 1;
    }
    float x0 = _maxf(cutter->left, r->left);
    float x1 = _minf(cutter->right, r->right);
    uint32_t n = 0;
    if (cutter->left - r->left > 0.0f)
        out[n++] = RectF{r->left, r->top, cutter->left, r->bottom};
    if (cutter->top - r->top > 0.0f)
        out[n++] = RectF{x0, r->top, x1, cutter->top};
    if (r->bottom - cutter->bottom > 0.0f)
        out[n++] = RectF{x0, cutter->bottom, x1, r->bottom};
    if (r->right - cutter->right > 0.0f)
        out[n++] = RectF{cutter->right, r->top, r->right, r->bottom};
    return n;
}

// Solves t*t + 2*b*t + k = 0 for the nearer root. With centre (10, 0), radius 2 and a cast from
// (0, 0) to (20, 0), b = -10, k = 96 and disc = 4, so t = 8 and the hit is (8, 0).
Vector2 circle_raycast(const Vector2* c, float radius, const Vector2* start, const Vector2* end) {
    Vector2 d = _sub(*end, *start);
    float len2 = _dot(d, d);
    // No direction to cast along.
    if (!(len2 > 0.0f))
        return *end;
    float len = sqrtf(len2);
    Vector2 dir{d.x / len, d.y / len};
    Vector2 m = _sub(*start, *c);
    float b = _dot(m, dir);
    float k = _dot(m, m) - radius * radius;
    // Outside the circle (k > 0) and heading away from it (b > 0).
    if (b > 0.0f && k > 0.0f)
        return *end;
    float disc = b * b - k;
    if (disc < 0.0f)
        return *end;
    float t = -b - sqrtf(disc);
    // The near root is behind a start inside the circle, so the start becomes the hit.
    if (t < 0.0f)
        t = 0.0f;
    Vector2 hit{start->x + dir.x * t, start->y + dir.y * t};
    // t has no upper limit until here; this rejects hits beyond end.
    if (_between(hit.x, start->x, end->x) && _between(hit.y, start->y, end->y))
        return hit;
    return *end;
}

// Returns the fraction of the step at which two circles moving by u1 and u2 first touch, 0 if they
// already overlap, or -1 for no contact. Radii 1 at (0, 0) and (10, 0), the first moving by (10,
// 0), give k = 96, a = 100, b = -100 and t = (100 - 20) / 100 = 0.8.
float circle_circle_test(const Vector2* c1, float r1, const Vector2* u1,
                         const Vector2* c2, float r2, const Vector2* u2) {
    Vector2 s = _sub(*c2, *c1);
    float r = r1 + r2;
    float k = _dot(s, s) - r * r;
    if (k < 0.0f)
        return 0.0f;
    Vector2 v = _sub(*u2, *u1);
    float a = _dot(v, v);
    if (a < 0.00001f)
        return -1.0f;
    float b = _dot(v, s);
    // The gap is not closing, so no later contact is possible.
    if (b >= 0.0f)
        return -1.0f;
    float d = b * b - a * k;
    if (d < 0.0f)
        return -1.0f;
    float t = (-b - sqrtf(d)) / a;
    return t <= 1.0f ? t : -1.0f;
}

// Signed distance to the nearest point of the segment: positive when cross is negative, otherwise
// negative. For (0, 0)-(10, 0) the point (5, 3) gives -3 and (5, -3) gives 3. Callers that want
// plain distance must take the absolute value.
float segment_point_dist(const Segment* s, const Vector2* p) {
    Vector2 d = _sub(s->p2, s->p1);
    Vector2 from1 = _sub(*p, s->p1);
    float cross = d.x * from1.y - d.y * from1.x;
    float sign = cross < 0.0f ? 1.0f : -1.0f;
    float len2 = _dot(d, d);
    // A segment of no length is its first end point (otherwise 0 / 0).
    if (_dot(from1, _sub(s->p1, s->p2)) > 0.0f || !(len2 > 0.0f))
        return sign * sqrtf(_dot(from1, from1));
    Vector2 from2 = _sub(*p, s->p2);
    if (_dot(from2, d) > 0.0f)
        return sign * sqrtf(_dot(from2, from2));
    float len = sqrtf(len2);
    return -cross / len;
}

// Hue runs from 0 to 1 over six sectors. With h = 0.5 and s = v = 1, sector 3 has f = 0 and gives
// (P, Q, V) = (0, 255, 255). Sector 6 exists for h = 1 exactly and equals sector 0.
Color hsv_to_rgb(float h, float s, float v, float a) {
    uint32_t A = _channel(a);
    uint32_t V = _channel(v);
    if (s == 0.0f)
        return _pack(V, V, V, A);

    float h6 = h * 6.0f;
    uint8_t i = _trunc_byte(floorf(h6));
    float f = h6 - static_cast<float>(i);
    float vp = v * (1.0f - s);
    float sf = s * f;
    float vq = v * (1.0f - sf);
    float sf1 = s * (1.0f - f);
    float vt = v * (1.0f - sf1);
    uint32_t P = _channel(vp), Q = _channel(vq), T = _channel(vt);

    switch (i) {
        case 0:
        case 6:
            return _pack(V, T, P, A);
        case 1:
            return _pack(Q, V, P, A);
        case 2:
            return _pack(P, V, T, A);
        case 3:
            return _pack(P, Q, V, A);
        case 4:
            return _pack(T, P, V, A);
        case 5:
            return _pack(V, P, Q, A);
        default:
            // A hue outside the sectors gives white with zero alpha, whatever a was. At s = 0 the
            // hue is not looked at.
            return 0x00FFFFFFu;
    }
}

ColorHSV rgb_to_hsv(Color color) {
    double hsv[3];
    rgb_to_hsv_channels((color & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                        ((color >> 16) & 0xFF) / 255.0f, hsv);
    float a = static_cast<float>(color >> 24) / 255.0f;
    return ColorHSV{static_cast<float>(hsv[0]), static_cast<float>(hsv[1]), static_cast<float>(hsv[2]), a};
}

void rgb_to_hsv_channels(double r, double g, double b, double hsv[3]) {
    double max = std::fmax(r, std::fmax(g, b));
    double min = std::fmin(r, std::fmin(g, b));
    hsv[0] = hsv[1] = 0.0;
    hsv[2] = max;
    // Black has no hue or saturation, and going on would divide by max.
    if (max == 0.0)
        return;
    double delta = max - min;
    hsv[1] = delta / max;
    double h;
    if (max == r)
        h = (g - b) / delta;
    else if (max == g)
        h = 2.0 + (b - r) / delta;
    else
        h = 4.0 + (r - g) / delta;
    h /= 6.0;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, which wraps to about
    // 0.917.
    if (h < 0.0)
        h += 1.0;
    hsv[0] = h;
}

// Same sectors as hsv_to_rgb but unrounded, and a hue out of range or NaN leaves black. The range
// check must precede the cast to int and the table lookup.
void hsv_to_rgb_channels(double h, double s, double v, double rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0.0;
    if (s == 0.0) {
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    double h6 = h * 6.0;
    double sector = std::floor(h6);
    if (!(sector >= 0.0 && sector <= 6.0))
        return;
    int i = static_cast<int>(sector);
    double f = h6 - i;
    double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    const double table[7][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}, {v, t, p}};
    for (int k = 0; k < 3; ++k)
        rgb[k] = table[i][k];
}

Color color_lerp(Color c1, Color c2, float t) {
    // Written so that a NaN t gives c1 rather than an undefined conversion.
    if (!(t > 0.0f))
        return c1;
    // Needed for an exact end: with k = 255, a channel going from 0 to 255 would reach just 254,
    // as the shift divides by 256.
    if (t >= 1.0f)
        return c2;
    float scaled = t * 255.0f;
    int32_t k = static_cast<int32_t>(scaled);
    Color result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        int32_t from = static_cast<int32_t>((c1 >> shift) & 0xFF);
        int32_t to = static_cast<int32_t>((c2 >> shift) & 0xFF);
        // Arithmetic shift: floors toward minus infinity when to < from.
        int32_t channel = from + (((to - from) * k) >> 8);
        result |= static_cast<uint32_t>(channel & 0xFF) << shift;
    }
    return result;
}

// t is not clamped, so values outside 0 to 1 extrapolate.
float lerp(float a, float b, float t) {
    float d = b - a;
    return a + d * t;
}

// Weights by 3t^2 - 2t^3, flat at both ends: t = 0.25 between 0 and 100 gives 15.625. t must be
// kept within 0 to 1 by the caller, as t = 2 weighs -4.
float smoothstep(float a, float b, float t) {
    float t2 = t * t;
    float w = t2 * (3.0f - 2.0f * t);
    float d = b - a;
    return a + d * w;
}

// Inverse of lerp: 15 between 10 and 20 gives 0.5. min and max must differ, and the result is not
// clamped.
float normalize(float v, float min, float max) {
    float num = v - min;
    float den = max - min;
    return num / den;
}

// The bounds come before the value. If they are reversed the result is min, and a NaN v also gives
// min.
float clamp(float min, float max, float v) {
    if (v > max)
        return max > min ? max : min;
    return v > min ? v : min;
}

// The tolerance is absolute. From 128 upward neighbouring floats are further apart than it, so
// just identical values match.
bool feql(float a, float b) {
    return std::fabs(a - b) < 0.00001f;
}

// n & (n - 1) clears the lowest set bit: 8 leaves 0, 12 leaves 8.
bool is_pow2(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Rounds up: 5 gives 8, 8 stays 8, and both 0 and 1 give 1.
uint32_t next_pow2(uint32_t n) {
    // Doubling past 2^31 would wrap to 0 and never end.
    if (n > 0x80000000u)
        return 0;
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

}  // extern "C"
