/* Frame animations: timed playback of sprite-sheet animation frames.

       ( anims _
           ( a hero
               ( fps 10 )
               ( start_seq idle )
               ( seq idle ( frames "0 1 2 1" ) ( on_finish loop ) )
               ( seq jump ( frames "3 4" ) ( on_finish play.idle ) )
               ( seq die ( frames "5 6 7" ) ( on_finish stop ) )
           )
       )

   A sequence is a list of frame indices (0-255; larger numbers keep their
   low 8 bits) and a rule for what follows its last frame: "loop", "stop"
   (hold the last frame) or "play." and another sequence of the same
   animation, which starts exactly when this one ends, so chained sequences
   lose no time. A sequence without a rule loops; an animation without
   "start_seq" starts in its first sequence.

   All descriptions live in one block; instances are 16-byte blocks from a
   pool and follow the frame clock, so every instance advances once per
   frame. A file may describe up to 65535 animations and 65535 sequences. Unknown names and malformed descriptions are fatal. Main
   thread only. */
#ifndef TREVAN_ANIM_H
#define TREVAN_ANIM_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"
#include "sprsheet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An instance. Indices rather than pointers keep it at 16 bytes. */
typedef struct {
    double start;         /* frame stamp in seconds when the current sequence
                             started (exact at any uptime) */
    uint32_t serial;      /* different for every instance made, 0 once deleted:
                             a handle that keeps it tells its own instance
                             from a later one in the same block */
    uint16_t desc;        /* index of its animation */
    uint16_t seq;         /* index of the current sequence */
} Anim;

/* Loads a description file (closing the descriptions that are loaded). */
void anim_init(const char* path);
/* Frees the descriptions and every instance. */
void anim_close(void);

Anim* anim_new(const char* name);
void anim_del(Anim* anim);
/* Switches to the animation's sequence `seq`, starting now. */
void anim_play(Anim* anim, const char* seq);
/* The frame to show now. */
uint32_t anim_frame(Anim* anim);
/* Draws the current frame of a sprite-sheet animation centred on pos
   (spr_draw_anim_cntr). */
void anim_draw(Anim* anim, const char* sprite, uint32_t layer, Vector2 pos, float rotation,
               float scale, Color tint);
void anim_draw_h(Anim* anim, SprHandle handle, uint32_t layer, Vector2 pos, float rotation,
                 float scale, Color tint);

/* True when p is an instance handed out by anim_new and not yet deleted. */
bool anim_is_live(const void* p);

#ifdef __cplusplus
}
#endif

#endif
