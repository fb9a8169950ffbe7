// Produces pseudo-random numbers from a block of state words. Seeding fills the block and puts the
// index at its end, so the first draw renews every word before one is handed out. Integer and
// float draws all take their bits from rand_uint_ex, one word per draw, and the functions without
// a context argument forward to the shared global state.
#define MEM_FILE "src\\random"

#include "random.h"

#include "memory.h"

namespace {

constexpr uint32_t N = RND_STATE_WORDS;
constexpr uint32_t M = 397;

RndState global_rnd;  // zero until seeded

void _regenerate(RndState* st) {
    uint32_t* mt = st->mt;
    // Words are replaced in place and in ascending order: from i = 227 on, (i + M) % N wraps to
    // words already renewed in this pass (227 + 397 = 624, index 0), so another order would change
    // the sequence.
    for (uint32_t i = 0; i < N; ++i) {
        uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % N] & 0x7FFFFFFFu);
        uint32_t next = mt[(i + M) % N] ^ (y >> 1);
        // Unlike published MT19937, the constant enters for even y.
        if ((y & 1u) == 0)
            next ^= 0x9908B0DFu;
        mt[i] = next;
    }
    st->index = 0;
}

}  // namespace

extern "C" {

RndContext const global_rndctx = &global_rnd;

void rand_seed_ex(RndContext ctx, uint32_t seed) {
    uint32_t* mt = ctx->mt;
    mt[0] = seed;
    // The index is added before the multiplication.
    for (uint32_t i = 1; i < N; ++i)
        mt[i] = 1812433253u * ((mt[i - 1] ^ (mt[i - 1] >> 30)) + i);
    ctx->index = N;
}

void rand_init_ex(RndContext* ctx, uint32_t seed) {
    *ctx = static_cast<RndContext>(MEM_ALLOC(sizeof(RndState)));
    rand_seed_ex(*ctx, seed);
}

void rand_free_ex(RndContext ctx) {
    mem_free(ctx);
}

uint32_t rand_uint_ex(RndContext ctx) {
    if (ctx->index >= N)
        _regenerate(ctx);
    uint32_t y = ctx->mt[ctx->index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

int32_t rand_int_ex(RndContext ctx, int32_t min, int32_t max) {
    // An empty range would mean a remainder by zero (or a wrapped range).
    if (max <= min)
        return min;
    // Unsigned arithmetic keeps spans wider than INT32_MAX from overflowing. With min = -5 and max
    // = 5 the range is 10, and a remainder of 7 gives 2.
    uint32_t range = static_cast<uint32_t>(max) - static_cast<uint32_t>(min);
    uint32_t r = rand_uint_ex(ctx) % range;
    return static_cast<int32_t>(static_cast<uint32_t>(min) + r);
}

float rand_float_ex(RndContext ctx) {
    // Rounding the 31-bit value to float can give exactly 2^31, hence 1.0.
    float f = static_cast<float>(rand_uint_ex(ctx) >> 1);
    return f * (1.0f / 2147483648.0f);
}

float rand_float_range_ex(RndContext ctx, float min, float max) {
    float f = rand_float_ex(ctx);
    float span = max - min;
    return min + f * span;
}

void rand_init(uint32_t seed) {
    rand_seed_ex(global_rndctx, seed);
}

uint32_t rand_uint(void) {
    return rand_uint_ex(global_rndctx);
}

int32_t rand_int(int32_t min, int32_t max) {
    return rand_int_ex(global_rndctx, min, max);
}

float rand_float(void) {
    return rand_float_ex(global_rndctx);
}

float rand_float_range(float min, float max) {
    return rand_float_range_ex(global_rndctx, min, max);
}

}  // extern "C"
