/*
 * Calls the plane geometry, collision, colour conversion and scalar functions on literal inputs
 * and compares what they return with values worked out by hand. Most tests walk a local table of
 * rows, and the streamed text names the failing row by its inputs. Nothing is shared but a NaN
 * constant and two comparison helpers, so the tests can run in any order and need no window.
 * Boundary contact, zero lengths, reversed corners and NaN have rows of their own, because callers
 * may depend on which way those cases fall.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry.h"

namespace {

// NaN makes an ordered comparison false, so passing it as a hue, a weight or a value to clamp pins
// down which branch is taken when no comparison holds.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

::testing::AssertionResult same_rect(const RectF& a, const RectF& b) {
    // Equality is exact, with no tolerance, so this suits only results that are copied or picked
    // from the inputs. A NaN side would never match.
    if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << a.left << ", " << a.top << ", " << a.right
                                         << ", " << a.bottom << "} vs {" << b.left << ", "
                                         << b.top << ", " << b.right << ", " << b.bottom << "}";
}

// The argument is stored in v_ first, so a function call passed as v runs once although two
// coordinates are read. The do-while makes the whole a single statement, which lets it stand under
// an if without braces. As a macro, it reports a failure at the caller's line.
#define EXPECT_VEC_NEAR(v, ex, ey)        \
    do {                                  \
        Vector2 v_ = (v);                 \
        EXPECT_NEAR(v_.x, (ex), 1e-5f);   \
        EXPECT_NEAR(v_.y, (ey), 1e-5f);   \
    } while (0)

}  // namespace

TEST(Geometry, ConstructorsAndMeasures) {
    // The null rectangle has all four sides at zero, not a special marker value.
    EXPECT_TRUE(same_rect(rectf_null(), RectF{0, 0, 0, 0}));
    RectF r = rectf(1, 2, 4, 8);
    EXPECT_TRUE(same_rect(r, RectF{1, 2, 4, 8}));
    EXPECT_EQ(rectf_width(&r), 3.0f);
    EXPECT_EQ(rectf_height(&r), 6.0f);
    EXPECT_VEC_NEAR(rectf_center(&r), 2.5f, 5.0f);
    RectF other{-1, 3, 2, 10};
    // The box takes the smaller left and top and the larger right and bottom: left min(1, -1) =
    // -1, top min(2, 3) = 2, right max(4, 2) = 4, bottom max(8, 10) = 10.
    EXPECT_TRUE(same_rect(rectf_bbox(&r, &other), RectF{-1, 2, 4, 10}));

    Segment s = segment(Vector2{0, 0}, Vector2{3, 4});
    EXPECT_EQ(s.p2.y, 4.0f);
    // A 3-4-5 triangle has an exact root, so plain equality is enough here.
    EXPECT_EQ(segment_length(&s), 5.0f);
    // Equal end points are a valid segment of length zero.
    Segment dot = segment(Vector2{2, 2}, Vector2{2, 2});
    EXPECT_EQ(segment_length(&dot), 0.0f);
}

TEST(Geometry, RectPointAndCircleTestsIncludeBoundaries) {
    const RectF r{0, 0, 1, 1};
    // All four corners and points on the sides count as inside; a step of 0.0001 past a side does
    // not.
    const struct {
        Vector2 p;
        bool inside;
    } points[] = {{{0, 0}, true},   {{1, 1}, true},      {{0.5f, 0}, true},
                  {{1, 0.5f}, true}, {{0.5f, 1}, true},  {{0, 0.5f}, true},
                  {{1.0001f, 0.5f}, false}, {{0.5f, -0.0001f}, false}};
    for (const auto& c : points)
        EXPECT_EQ(rectf_contains_point(&r, &c.p), c.inside) << c.p.x << "," << c.p.y;

    const struct {
        Vector2 c;
        float radius;
        bool collides;
    } circles[] = {
        {{2, 0.5f}, 1.0f, true},       // touches the right side
        {{2, 0.5f}, 0.999f, false},
        {{4, 5}, 5.0f, true},          // touches the corner (1, 1): 3-4-5
        {{4, 5}, 4.999f, false},
        {{0.5f, 0.5f}, 0.01f, true},   // centre inside
        {{0.5f, -2}, 2.0f, true},      // touches the top
    };
    for (const auto& c : circles)
        EXPECT_EQ(rectf_circle_collision(&r, &c.c, c.radius), c.collides)
            << c.c.x << "," << c.c.y << " r " << c.radius;

    // Corners at distance exactly 5 are not strictly inside.
    const RectF box{-3, -4, 3, 4};
    const Vector2 origin{0, 0};
    EXPECT_FALSE(rectf_inside_circle(&box, &origin, 5.0f));
    EXPECT_TRUE(rectf_inside_circle(&box, &origin, 5.001f));
    // Moving the centre by 0.5 leaves the left corners at sqrt(3.5 * 3.5 + 4 * 4), about 5.32, so
    // a radius that held the whole box before no longer does.
    const Vector2 off{0.5f, 0};
    EXPECT_FALSE(rectf_inside_circle(&box, &off, 5.001f));
}

TEST(Geometry, RectContainsPointRotatedAndScaled) {
    const RectF r{0, 0, 4, 2};  // centre (2, 1); a quarter turn spans x 1..3, y -1..3
    // Turning the point back about the centre shows the limits: (2, 2.8) lies 1.8 from the centre
    // along the turned long axis, within the half width of 2, while (2, 3.2) lies 2.2 away.
    const float quarter = static_cast<float>(M_PI / 2);
    const struct {
        float angle, scale;
        Vector2 p;
        bool inside;
    } cases[] = {
        {0, 1, {3.5f, 1}, true},
        {quarter, 1, {3.5f, 1}, false},
        {quarter, 1, {2, 2.8f}, true},
        {quarter, 1, {2, 3.2f}, false},
        {0, 2, {5.9f, 2.9f}, true},  // doubled: x -2..6, y -1..3
        {0, 2, {6.1f, 1}, false},
        {0, 0.5f, {0.5f, 1}, false},  // halved: x 1..3
    };
    for (const auto& c : cases)
        EXPECT_EQ(rectf_contains_point_rotscale(&r, c.angle, c.scale, &c.p), c.inside)
            << "angle " << c.angle << " scale " << c.scale << " p " << c.p.x << "," << c.p.y;
}

TEST(Geometry, RectRectCollision) {
    // The row with corners (0.5, 0.5) and (-1, -1) covers -1 to 0.5 on both axes. It must hit
    // although its right side, -1, is less than a's left side, 0.
    const RectF a{0, 0, 1, 1};
    const struct {
        RectF b;
        bool collides;
    } cases[] = {
        {{1, 0, 2, 1}, true},           // shared edge
        {{1, 1, 2, 2}, true},           // shared corner
        {{1.0001f, 0, 2, 1}, false},
        {{0, 1.0001f, 1, 2}, false},
        {{0.25f, 0.25f, 0.5f, 0.5f}, true},  // inside
        {{-5, -5, 5, 5}, true},             // around
        {{0.5f, 0.5f, -1, -1}, true},       // reversed corners still overlap
        {{3, 0.5f, 2, 0.6f}, false},        // reversed and apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rectf_rectf_collision(&a, &c.b), c.collides)
            << c.b.left << "," << c.b.top << "," << c.b.right << "," << c.b.bottom;
        // Swapping the arguments must not change the answer, and that puts the reversed rectangles
        // in the first position too.
        EXPECT_EQ(rectf_rectf_collision(&c.b, &a), c.collides);
    }
}

TEST(Geometry, TrianglesUseClockwiseOnScreenWinding) {
    // With y pointing down, going right and then down to the lower left is clockwise on screen.
    const Triangle t{{0, 0}, {1, 0}, {0, 1}};
    const Triangle reversed{{0, 0}, {0, 1}, {1, 0}};
    const struct {
        Vector2 p;
        bool inside;
    } cases[] = {
        {{0.25f, 0.25f}, true}, {{0.5f, 0.5f}, true}, {{0, 0}, true},  {{0.5f, 0}, true},
        {{0.6f, 0.6f}, false},  {{-0.01f, 0.5f}, false}, {{0.5f, -0.01f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tri_contains_point(&t, &c.p), c.inside) << c.p.x << "," << c.p.y;
    // The same three corners in the opposite order contain nothing, not even a point well within
    // the outline, so callers must keep the winding.
    const Vector2 centre{0.25f, 0.25f};
    EXPECT_FALSE(tri_contains_point(&reversed, &centre));

    const Triangle big{{0, 0}, {4, 0}, {0, 4}};
    const struct {
        RectF r;
        bool collides;
    } rects[] = {
        {{3.5f, -1, 5, 1}, true},          // holds the vertex (4, 0)
        {{0.5f, 0.5f, 1, 1}, true},        // inside the triangle
        {{-1, -1, 5, 5}, true},            // around it
        {{3, 3, 4, 4}, false},             // beyond the hypotenuse
        {{1, -1, 1.5f, 5}, false},         // crosses two edges with no vertex inside
    };
    // In these rows a hit comes with a vertex of one shape lying inside the other.
    for (const auto& c : rects)
        EXPECT_EQ(tri_rectf_collision(&big, &c.r), c.collides)
            << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
}

TEST(Geometry, SegmentIntersect) {
    // The determinant is the cross product of the two directions, so it depends on the lengths as
    // well as the angle: (1, 0) and (1, 0.0009) give 0.0009 and count as parallel, 0.0011 does
    // not. The end points have slack as well: a crossing 0.0005 past the end is accepted, one
    // 0.002 past it is not.
    const struct {
        Segment s1, s2;
        bool hit;
        Vector2 at;
    } cases[] = {
        {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, true, {1, 1}},
        {{{0, 0}, {2, 2}}, {{1, 0}, {3, 2}}, false, {}},             // parallel
        {{{0, 0}, {1, 0}}, {{0, 0}, {1, 0.0009f}}, false, {}},       // |det| below 0.001
        {{{0, 0}, {1, 0}}, {{0, 0}, {1, 0.0011f}}, true, {0, 0}},
        {{{0, 0}, {1, 0}}, {{1.0005f, -1}, {1.0005f, 1}}, true, {1.0005f, 0}},  // widened box
        {{{0, 0}, {1, 0}}, {{1.002f, -1}, {1.002f, 1}}, false, {}},
        {{{0, 0}, {1, 0}}, {{0.5f, 0}, {0.5f, 1}}, true, {0.5f, 0}},  // T junction
        {{{0, 0}, {1, 1}}, {{3, 0}, {4, -1}}, false, {}},            // lines meet beyond ends
        {{{1, 1}, {1, 1}}, {{0, 1}, {2, 1}}, false, {}},             // degenerate
    };
    for (const auto& c : cases) {
        // No row expects -7, so a hit reported without writing the point fails the comparison
        // below.
        Vector2 out{-7, -7};
        bool hit = segment_intersect(&c.s1, &c.s2, &out);
        EXPECT_EQ(hit, c.hit) << c.s2.p1.x << "," << c.s2.p1.y;
        // The point is compared only when both sides agree on a hit. Rows without one hold a zero
        // point that means nothing.
        if (hit && c.hit)
            EXPECT_VEC_NEAR(out, c.at.x, c.at.y);
        // The output pointer is optional; null must give the same answer.
        EXPECT_EQ(segment_intersect(&c.s1, &c.s2, nullptr), c.hit);
    }
}

TEST(Geometry, RectRaycast) {
    const RectF r{0, 0, 1, 1};
    // The result is the first point of contact, the start if it is already inside, or the end if
    // nothing is met. The point alone therefore doesn't tell a miss from a contact exactly at the
    // end.
    const struct {
        Vector2 start, end, expected;
    } cases[] = {
        {{-1, 0.5f}, {2, 0.5f}, {0, 0.5f}},
        {{0.5f, 0.5f}, {2, 0.5f}, {0.5f, 0.5f}},    // starts inside
        {{-1, 2}, {2, 2}, {2, 2}},                  // misses
        {{0.5f, -3}, {0.5f, 3}, {0.5f, 0}},         // vertical
        {{-1, -1}, {2, 2}, {0, 0}},                 // diagonal through the corner
        {{2, 0.5f}, {3, 0.5f}, {3, 0.5f}},          // heading away
        {{-2, 0.5f}, {-0.5f, 0.5f}, {-0.5f, 0.5f}}, // stops short
        {{-1, 0.5f}, {-1, 0.5f}, {-1, 0.5f}},       // no length
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.x << "," << c.start.y << " -> " << c.end.x
                                        << "," << c.end.y);
        EXPECT_VEC_NEAR(rectf_raycast(&r, &c.start, &c.end), c.expected.x, c.expected.y);
    }
}

TEST(Geometry, RectSweep) {
    const RectF moving{0, 0, 1, 1};
    // The result is the part of the offset that can be travelled before contact. In the first row
    // the moving box's right side is at 1 and the obstacle's left at 3, so 2 of the 5 units
    // remain. A side that merely touches doesn't block movement along it.
    const struct {
        RectF obstacle;
        Vector2 offset, expected;
    } cases[] = {
        {{3, 0, 4, 1}, {5, 0}, {2, 0}},
        {{3, 0, 4, 1}, {-5, 0}, {-5, 0}},          // away from it
        {{0, 3, 1, 4}, {0, 5}, {0, 2}},
        {{2, 2, 4, 4}, {3, 3}, {1, 1}},            // diagonal, corner leads
        {{1, 0, 2, 5}, {0, 3}, {0, 3}},            // slides along the touching side
        {{0, 1, 5, 2}, {3, 0}, {3, 0}},
        {{1.001f, 0, 2, 1}, {1, 0}, {0, 0}},       // 0.001 left: too short a travel
        {{1.003f, 0, 2, 1}, {1, 0}, {0.003f, 0}},
        {{3, 0, 4, 1}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "obstacle left " << c.obstacle.left << " offset "
                                        << c.offset.x << "," << c.offset.y);
        // The tolerance of 1e-5 is far below the 0.001 gap, so returning that gap instead of zero
        // would fail.
        EXPECT_VEC_NEAR(rectf_sweep(&c.obstacle, &moving, &c.offset), c.expected.x, c.expected.y);
    }
}

TEST(Geometry, RectCut) {
    const RectF r{0, 0, 10, 10};
    // Four entries are the most these cuts produce. The array is reused, so entries past the
    // returned count may be left over from an earlier cut; that is why the count is asserted
    // before the pieces are read.
    RectF out[4];
    const RectF hole{2, 2, 4, 4};
    ASSERT_EQ(rectf_cut(&r, &hole, out), 4u);
    // The pieces come in the order left, top, bottom, right. Left and right take the full height,
    // while top and bottom fill only the width of the hole, so nothing overlaps: 20 + 4 + 12 + 60
    // = 96, which is 100 less the hole's 4.
    EXPECT_TRUE(same_rect(out[0], RectF{0, 0, 2, 10}));
    EXPECT_TRUE(same_rect(out[1], RectF{2, 0, 4, 2}));
    EXPECT_TRUE(same_rect(out[2], RectF{2, 4, 4, 10}));
    EXPECT_TRUE(same_rect(out[3], RectF{4, 0, 10, 10}));

    const RectF apart{20, 20, 30, 30};
    // A hole that misses the rectangle gives it back whole, as one piece.
    ASSERT_EQ(rectf_cut(&r, &apart, out), 1u);
    EXPECT_TRUE(same_rect(out[0], r));

    const RectF cover{-1, -1, 11, 11};
    EXPECT_EQ(rectf_cut(&r, &cover, out), 0u);
    // A hole equal to the rectangle leaves nothing: strips of zero width or height are not
    // returned.
    EXPECT_EQ(rectf_cut(&r, &r, out), 0u);

    // This hole sticks out on three sides, and the piece left must still stay within r.
    const RectF right_half{5, -1, 15, 11};
    ASSERT_EQ(rectf_cut(&r, &right_half, out), 1u);
    EXPECT_TRUE(same_rect(out[0], RectF{0, 0, 5, 10}));

    const RectF top_band{-1, -1, 11, 3};
    ASSERT_EQ(rectf_cut(&r, &top_band, out), 1u);
    EXPECT_TRUE(same_rect(out[0], RectF{0, 3, 10, 10}));
}

TEST(Geometry, CircleRaycast) {
    const Vector2 c{0, 0};
    // The grazing row runs at distance 1 from the centre, equal to the radius, and counts as
    // contact at its nearest point (0, 1). As with the rectangle, a miss returns the end and a
    // start inside returns the start.
    const struct {
        Vector2 start, end, expected;
    } cases[] = {
        {{-3, 0}, {3, 0}, {-1, 0}},
        {{0.5f, 0}, {3, 0}, {0.5f, 0}},   // starts inside
        {{-3, 1}, {3, 1}, {0, 1}},        // grazes
        {{-3, 2}, {3, 2}, {3, 2}},        // passes by
        {{2, 0}, {3, 0}, {3, 0}},         // moving away
        {{-3, 0}, {-2, 0}, {-2, 0}},      // stops short
        {{0, 3}, {0, -3}, {0, 1}},
        {{-3, 0}, {-3, 0}, {-3, 0}},      // no length
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start.x << "," << k.start.y << " -> " << k.end.x
                                        << "," << k.end.y);
        EXPECT_VEC_NEAR(circle_raycast(&c, 1.0f, &k.start, &k.end), k.expected.x, k.expected.y);
    }
}

TEST(Geometry, CircleCircleTest) {
    // u1 and u2 are the displacements over one step, and the result is the fraction of the step at
    // which the circles touch, or -1 for no contact. In the first row the gap is 5 - 2 = 3 and
    // they close by 10, giving 0.3. At distance 50 the gap of 48 would need 4.8 steps.
    const struct {
        Vector2 c2, u1, u2;
        float expected;
    } cases[] = {
        {{5, 0}, {5, 0}, {-5, 0}, 0.3f},    // distance 5, closing at 10
        {{1.5f, 0}, {0, 0}, {0, 0}, 0.0f},  // already overlapping
        {{2, 0}, {0, 0}, {-1, 0}, 0.0f},    // touching and closing
        {{5, 0}, {1, 0}, {1, 0}, -1.0f},    // no relative motion
        {{5, 0}, {0, 0}, {1, 0}, -1.0f},    // separating
        {{50, 0}, {0, 0}, {-10, 0}, -1.0f}, // not within the step
        {{5, 3}, {0, 0}, {-10, 0}, -1.0f},  // passes by
    };
    for (const auto& c : cases) {
        const Vector2 c1{0, 0};
        EXPECT_NEAR(circle_circle_test(&c1, 1.0f, &c.u1, &c.c2, 1.0f, &c.u2), c.expected, 1e-6f)
            << c.c2.x << "," << c.c2.y;
    }
}

TEST(Geometry, SegmentPointDistIsSigned) {
    const Segment s{{0, 0}, {10, 0}};
    // The size is the distance to the nearest point of the segment, so past an end it is measured
    // to that end: (13, -4) is 3 and 4 away from (10, 0), giving 5. The sign tells the side. A
    // point in line beyond p1 and a segment without length have no side and come out negative.
    const struct {
        Segment s;
        Vector2 p;
        float expected;
    } cases[] = {
        {s, {5, 3}, -3},
        {s, {5, -3}, 3},
        {s, {-3, 4}, -5},     // beyond p1
        {s, {13, -4}, 5},     // beyond p2
        {s, {-2, 0}, -2},     // in line, beyond p1
        {s, {4, 0}, 0},
        {{{3, 3}, {3, 3}}, {6, 7}, -5},  // no length: the distance to its point
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(segment_point_dist(&c.s, &c.p), c.expected) << c.p.x << "," << c.p.y;
}

TEST(Geometry, HsvToRgb) {
    // Hue counts in turns, and colours hold red in the lowest byte and alpha in the highest. A hue
    // of -0.1, or one just above 7/6, gives white with zero alpha, whatever alpha was passed.
    const struct {
        float h, s, v, a;
        Color expected;
    } cases[] = {
        {0, 1, 1, 1, 0xFF0000FFu},
        {1, 1, 1, 1, 0xFF0000FFu},           // a full turn is red again
        {-0.1f, 1, 1, 1, 0x00FFFFFFu},
        {7.0f / 6.0f + 0.01f, 1, 1, 1, 0x00FFFFFFu},
        {1.0f / 3.0f, 1, 1, 1, 0xFF00FF00u},
        {0.5f, 1, 1, 1, 0xFFFFFF00u},
        {0.1f, 1, 1, 1, 0xFF0099FFu},        // f = 0.6: 153 green
        {0.7f, 0, 0.5f, 1, 0xFF7F7F7Fu},     // grey: 127.5 truncated
        {kNaN, 0, 0.5f, 0.5f, 0x7F7F7F7Fu},  // hue ignored without saturation
        {0, 0, 2, 1, 0xFFFEFEFEu},           // 510 wraps to 254
    };
    for (const auto& c : cases)
        EXPECT_EQ(hsv_to_rgb(c.h, c.s, c.v, c.a), c.expected)
            << std::hex << "h " << c.h << " s " << c.s << " v " << c.v;
}

TEST(Geometry, RgbToHsv) {
    // For magenta red is the maximum, and (green - blue) / spread is -1, which becomes 5 after
    // adding 6 and then 5/6 of a turn. Black has hue and saturation 0, with no division by its
    // zero maximum showing through.
    const struct {
        Color c;
        float h, s, v, a;
    } cases[] = {
        {0xFF000000u, 0, 0, 0, 1},
        {0x00000000u, 0, 0, 0, 0},
        {0xFF0000FFu, 0, 1, 1, 1},
        {0xFFFF0000u, 4.0f / 6.0f, 1, 1, 1},
        {0xFFFF00FFu, 5.0f / 6.0f, 1, 1, 1},  // negative hue raised by a turn
        {0x80008000u, 2.0f / 6.0f, 1, 128.0f / 255.0f, 128.0f / 255.0f},
    };
    for (const auto& c : cases) {
        ColorHSV hsv = rgb_to_hsv(c.c);
        SCOPED_TRACE(testing::Message() << std::hex << c.c);
        EXPECT_FLOAT_EQ(hsv.h, c.h);
        EXPECT_FLOAT_EQ(hsv.s, c.s);
        EXPECT_FLOAT_EQ(hsv.v, c.v);
        EXPECT_FLOAT_EQ(hsv.a, c.a);
    }
    // Grey stands outside the table because its hue is NaN, which no equality check would accept.
    ColorHSV grey = rgb_to_hsv(0xFF808080u);
    EXPECT_TRUE(std::isnan(grey.h));
    EXPECT_EQ(grey.s, 0.0f);
    EXPECT_EQ(grey.v, 128.0f / 255.0f);
    EXPECT_EQ(grey.a, 1.0f);
}

TEST(Geometry, GreysAndPrimariesConvertBackExactly) {
    for (uint32_t c = 0; c < 256; ++c) {
        // The same value fills all four bytes, alpha included, so 0x80 becomes 0x80808080.
        Color grey = c | (c << 8) | (c << 16) | (c << 24);
        ColorHSV hsv = rgb_to_hsv(grey);
        // The NaN hue of a grey must survive the way back, which works because hue is ignored at
        // zero saturation. Exact equality also shows that truncating to a byte loses nothing for
        // any of the 256 levels.
        EXPECT_EQ(hsv_to_rgb(hsv.h, hsv.s, hsv.v, hsv.a), grey) << c;
        Color red = c | 0xFF000000u;
        hsv = rgb_to_hsv(red);
        EXPECT_EQ(hsv_to_rgb(hsv.h, hsv.s, hsv.v, hsv.a), red) << c;
    }
}

TEST(Geometry, ColorLerp) {
    // The weight becomes a whole k out of 256. A weight of 1 must still give c2 exactly: k 255
    // would move 0x11 by 68 * 255 / 256, floored to 67, and end at 0x54 instead of 0x55. A NaN
    // weight gives c1.
    const struct {
        Color c1, c2;
        float t;
        Color expected;
    } cases[] = {
        {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x7E7E7E7Eu},  // k 127: 126.5 floored
        {0xFFFFFFFFu, 0x00000000u, 0.5f, 0x80808080u},  // -126.5 floors to -127
        {0x11223344u, 0x55667788u, 0.0f, 0x11223344u},
        {0x11223344u, 0x55667788u, -1.0f, 0x11223344u},
        {0x11223344u, 0x55667788u, 1.0f, 0x55667788u},
        {0x11223344u, 0x55667788u, 2.0f, 0x55667788u},
        {0x11223344u, 0x55667788u, kNaN, 0x11223344u},
        {0x000000FFu, 0x0000FF00u, 0.999f, 0x0000FD01u},  // k 254: 255 - 254, 0 + 253
    };
    for (const auto& c : cases)
        EXPECT_EQ(color_lerp(c.c1, c.c2, c.t), c.expected) << std::hex << c.c1 << " t " << c.t;
}

TEST(Geometry, Scalars) {
    EXPECT_EQ(lerp(0, 10, 0.25f), 2.5f);
    EXPECT_EQ(lerp(0, 10, 2), 20.0f);  // t is not clamped
    EXPECT_EQ(lerp(4, 2, 0.5f), 3.0f);
    EXPECT_EQ(smoothstep(0, 10, 0.5f), 5.0f);
    // The curve is t * t * (3 - 2t): 0.0625 * 2.5 * 10 = 1.5625. It isn't clamped either, so t = 2
    // gives 4 * -1 * 10 = -40.
    EXPECT_FLOAT_EQ(smoothstep(0, 10, 0.25f), 1.5625f);
    EXPECT_EQ(smoothstep(0, 10, 2), -40.0f);
    EXPECT_EQ(normalize(2.5f, 0, 10), 0.25f);
    // normalize undoes lerp over the same range: 6 lies 3/4 of the way from 3 to 7.
    EXPECT_EQ(normalize(lerp(3, 7, 0.75f), 3, 7), 0.75f);

    // When the bounds are crossed the lower one wins, even for a value above both, and NaN also
    // ends at the lower bound.
    const struct {
        float min, max, v, expected;
    } clamps[] = {
        {0, 1, 2, 1}, {0, 1, -1, 0}, {0, 1, 0.5f, 0.5f}, {1, 0, 0.5f, 1},
        {1, 0, 2, 1}, {0, 1, kNaN, 0}, {2, 2, 3, 2},
    };
    for (const auto& c : clamps)
        EXPECT_EQ(clamp(c.min, c.max, c.v), c.expected) << c.min << " " << c.max << " " << c.v;

    // The tolerance is absolute and exclusive: a difference of 0.00001 already counts as unequal.
    EXPECT_TRUE(feql(1.0f, 1.000009f));
    EXPECT_TRUE(feql(0.0f, 0.0000099f));
    EXPECT_FALSE(feql(0.0f, 0.00001f));
    EXPECT_FALSE(feql(1.0f, 1.00002f));
}

TEST(Geometry, PowersOfTwo) {
    // A power of two is its own next one. Zero needs care: its next power is 1, yet it isn't one
    // itself, although the usual test n & (n - 1) == 0 would accept it.
    const struct {
        uint32_t n, next;
        bool pow2;
    } cases[] = {
        {0, 1, false},          {1, 1, true},           {2, 2, true},
        {3, 4, false},          {300, 512, false},      {512, 512, true},
        {0x80000000u, 0x80000000u, true},
        {0x80000001u, 0, false},  // no 32-bit power of two above it
        {0xFFFFFFFFu, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_pow2(c.n), c.next) << c.n;
        EXPECT_EQ(is_pow2(c.n), c.pow2) << c.n;
    }
}
