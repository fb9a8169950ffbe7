/* Particle systems: up to 32 descriptions read from an MML file and up to
   48 live systems. A spawned system emits particles at its description's
   rate for its duration; each particle moves and interpolates its colour,
   size and rotation between birth and death values, and is drawn as a
   rotated textured quad on the module's layer. A system retires once it
   has stopped emitting and its last particle has died. */
#ifndef TREVAN_PARTICLES_H
#define TREVAN_PARTICLES_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PARTICLES_MAX_DESCRIPTIONS 32
#define PARTICLES_MAX_SYSTEMS 48
#define PARTICLES_MAX_NAME 32

typedef struct {
    char name[PARTICLES_MAX_NAME + 1];
    TexHandle texture;
    RectF tex_source;
    uint32_t max_particles;
    float duration;
    float direction; /* radians, in the file as well */
    float emission_rate; /* particles per second */
    float min_lifetime, max_lifetime;
    float min_start_dir, max_start_dir; /* radians */
    float min_start_speed, max_start_speed;
    float min_end_dir, max_end_dir;
    float min_end_speed, max_end_speed;
    float min_start_size, max_start_size;
    float min_end_size, max_end_size;
    float min_start_angle, max_start_angle; /* radians */
    float min_end_angle, max_end_angle;
    Color min_start_color, max_start_color;
    Color min_end_color, max_end_color;
    /* End values that are the start values (the -100 sentinel, or both end
       colours 0), decided at load. */
    bool keep_dir, keep_speed, keep_size, keep_angle, keep_color;
} PSystemDesc;

typedef struct {
    float born, dies;
    Vector2 pos;
    float start_dir, start_speed, end_dir, end_speed;
    Color start_color, end_color;
    float start_size, end_size, start_angle, end_angle;
} Particle;

typedef struct {
    const PSystemDesc* desc;
    Vector2 pos;
    float direction;
    float age;
    float emit_acc;
    uint32_t particle_count;
    Particle* particles;
    bool in_use;
} PSystem;

typedef struct {
    uint32_t description_count;
    uint32_t system_count;
    uint32_t particle_count;
    uint32_t emitted;
    uint32_t emitted_last_second;
    uint32_t died;
    uint32_t died_last_second;
} ParticleStats;

/* Loads prefix + file (a null prefix is empty); textures are loaded from
   prefix + their names. Returns the number of descriptions. Description
   errors are fatal. A second init closes the first; the clock of
   particles_update goes on across inits. */
uint32_t particles_init_ex(const char* prefix, const char* file, uint32_t layer);
/* particles_init_ex(prefix, "particles.mml", layer). */
uint32_t particles_init(const char* prefix, uint32_t layer);
/* Frees particle arrays and marks every system slot free; frees the
   textures only under the window they were loaded in. The descriptions
   stay: until the next init a spawn of any name does nothing but log a
   warning. */
void particles_close(void);
/* Null when all 48 slots are taken; an unknown name is fatal. */
PSystem* particles_spawn(const char* name, Vector2 pos, float dir);
/* Advances every live system to time t (seconds). The first call only
   records t. */
void particles_update(float t);
/* Once the window the descriptions were loaded under is closed, their
   textures are gone: draws nothing and returns false (close and init the
   particles again for a new window). */
bool particles_draw(void);
ParticleStats* particle_stats(void);

#ifdef __cplusplus
}
#endif

#endif
