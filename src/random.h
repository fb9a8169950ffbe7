/* The engine's pseudo-random generator: Mersenne-Twister-style words with
   624 words of state. Its seeding and twist differ from published MT19937,
   so are its sequences; a given seed always replays the same numbers. */
#ifndef TREVAN_RANDOM_H
#define TREVAN_RANDOM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RND_STATE_WORDS 624

typedef struct {
    uint32_t mt[RND_STATE_WORDS];
    /* Next word to hand out; RND_STATE_WORDS or more: regenerate first. */
    uint32_t index;
} RndState;

/* Handle to one state block. No locking: a context belongs to one thread. */
typedef RndState* RndContext;

/* The process-wide context, all zero (index included) until seeded: it then
   hands out 624 words of 0 before its first regeneration. */
extern RndContext const global_rndctx;

/* ---- Global context ---- */

void rand_init(uint32_t seed);
uint32_t rand_uint(void);
/* In [min, max); min when max <= min (no word is drawn then). */
int32_t rand_int(int32_t min, int32_t max);
/* In [0, 1], both ends included. */
float rand_float(void);
float rand_float_range(float min, float max);

/* ---- Explicit contexts ---- */

/* Allocates a state block, seeds it and stores its handle in *ctx. */
void rand_init_ex(RndContext* ctx, uint32_t seed);
void rand_seed_ex(RndContext ctx, uint32_t seed);
void rand_free_ex(RndContext ctx);
uint32_t rand_uint_ex(RndContext ctx);
int32_t rand_int_ex(RndContext ctx, int32_t min, int32_t max);
float rand_float_ex(RndContext ctx);
float rand_float_range_ex(RndContext ctx, float min, float max);

#ifdef __cplusplus
}
#endif

#endif
