/*
 * Pins the random number generator to fixed sequences, both through the global context and through
 * separately allocated ones. Raw words are checked first, then replay after reseeding, then the
 * integers and floats derived from those words. The global context is shared by all tests in the
 * process, so tests that use it seed it first; the unseeded case needs a process of its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "random.h"

namespace {

struct SeedCase {
    uint32_t seed;
    uint32_t words[3];
};

// The same words are expected from the global and from an allocated context.
const SeedCase seed_cases[] = {
    {5489, {264763972u, 2546684795u, 2868152063u}},
    {1, {1646778877u, 2231028349u, 1340369288u}},
};

// Advances the context it is given, so a second call continues the sequence and does not repeat
// it.
std::vector<uint32_t> draw(RndContext ctx, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(rand_uint_ex(ctx));
    return out;
}

}  // namespace

TEST(Random, SeedsGiveTheEnginesSequences) {
    for (const SeedCase& c : seed_cases) {
        SCOPED_TRACE(c.seed);
        rand_init(c.seed);
        for (uint32_t w : c.words)
            EXPECT_EQ(rand_uint(), w);

        RndContext ctx = nullptr;
        rand_init_ex(&ctx, c.seed);
        ASSERT_NE(ctx, nullptr);
        for (uint32_t w : c.words)
            EXPECT_EQ(rand_uint_ex(ctx), w);
        rand_free_ex(ctx);
    }
}

TEST(Random, ReseedingReplaysAndContextsAreIndependent) {
    RndContext a = nullptr, b = nullptr;
    rand_init_ex(&a, 77);
    rand_init_ex(&b, 77);
    rand_init(77);
    // Past one regeneration, so the twist is replayed too.
    std::vector<uint32_t> first = draw(a, 1300);
    // `a` has been drawn 1300 times by now; equal results from `b` and the global context show
    // that they share no state with it.
    EXPECT_EQ(draw(b, 1300), first);
    EXPECT_EQ(draw(global_rndctx, 1300), first);

    // After 1300 draws `a` stands 52 words into its third block of 624, so reseeding must reset
    // the position as well as the words.
    rand_seed_ex(a, 77);
    rand_init(77);
    EXPECT_EQ(draw(a, 10), std::vector<uint32_t>(first.begin(), first.begin() + 10));
    EXPECT_EQ(draw(global_rndctx, 10), std::vector<uint32_t>(first.begin(), first.begin() + 10));
    rand_free_ex(a);
    rand_free_ex(b);
}

// The global context must be untouched, so this runs in a fresh process.
TEST(RandomDeathTest, UnseededGlobalGivesZerosThenTwists) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 means a nonzero word among the first 624, code 3 a wrong word right after them.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 624; ++i)
                if (rand_uint() != 0)
                    std::exit(2);
            std::exit(rand_uint() == 0xFE97EAECu ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Random, DerivedValues) {
    // 264763972 is the first word after seeding with 5489.
    struct IntCase {
        int32_t min, max, expected;
    };
    const IntCase ints[] = {
        {0, 1000, 972},                             // 264763972 % 1000
        {-10, 10, 2},                               // -10 + 264763972 % 20
        {INT32_MIN, INT32_MAX, INT32_MIN + 264763972},  // range 2^32 - 1, no overflow
    };
    for (const IntCase& c : ints) {
        // Reseeding for each case makes every result derive from the same first word.
        rand_init(5489);
        EXPECT_EQ(rand_int(c.min, c.max), c.expected) << c.min << ".." << c.max;
    }

    rand_init(5489);
    EXPECT_NEAR(rand_float(), 0.0616452f, 1e-7f);
    rand_init(5489);
    // 132381986 is the first word halved, so the fraction is again about 0.0616 and the result
    // about 2.1233.
    EXPECT_FLOAT_EQ(rand_float_range(2.0f, 4.0f), 2.0f + 2.0f * (132381986.0f / 2147483648.0f));
}

// The upper bound of rand_int is exclusive: (0, 1) can only give 0, and (5, 10) gives the five
// values 5 to 9.
TEST(Random, IntRanges) {
    rand_init(3);
    std::set<int32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(rand_int(0, 1), 0);
        int32_t v = rand_int(5, 10);
        EXPECT_GE(v, 5);
        EXPECT_LE(v, 9);
        seen.insert(v);
        float f = rand_float();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST(Random, EmptyOrReversedIntRangeGivesMinWithoutDrawing) {
    const int32_t ranges[][2] = {{5, 5}, {5, 3}, {INT32_MAX, INT32_MIN}, {0, 0}};
    for (const auto& r : ranges) {
        rand_init(5489);
        EXPECT_EQ(rand_int(r[0], r[1]), r[0]);
        // Still the first word after seeding, so the call above consumed none.
        EXPECT_EQ(rand_uint(), 264763972u);
    }
}
