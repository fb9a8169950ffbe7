// Turns text descriptions into a fixed table and runs short-lived particle emitters from it.
// Spawning claims a free slot that points into the table and allocates its particle array; each
// update then ages every live slot, removes and moves its particles, emits new ones and retires
// the slot when it is spent, while drawing only reads that state. Everything lives in file-level
// variables without locking, so calls must not overlap. Init comes before spawning, and closing
// releases arrays and textures but keeps the table.
#define MEM_FILE "src\\particles"

#include "particles.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "memory.h"
#include "mempool.h"
#include "mml.h"
#include "random.h"
#include "utils.h"

namespace {

// Bytes per pool block, and also the limit that decides where a particle array is allocated:
// arrays up to this size come from the pool, larger ones from the general allocator.
constexpr uint32_t POOL_BLOCK = 512;
constexpr uint32_t POOL_CHUNK = 32768;
// Degrees to radians and back, with the constants in extended precision.
constexpr long double DEG_TO_RAD = 3.141592653L / 180.0L;
constexpr long double RAD_TO_DEG = 180.0L / 3.141592653L;
// End values strictly below this mean "keep the start value"; the minimum and the maximum must
// both be below it.
constexpr float SENTINEL = -100.0f;

// Live systems hold pointers into this table and read max_particles again when freeing, so it may
// only be rewritten after particles_close has released them.
PSystemDesc descs[PARTICLES_MAX_DESCRIPTIONS];
uint32_t descs_count;
// video_generation() when the descriptions' textures were loaded: after the
// window is closed they are gone, and their slots may hold newer textures.
uint32_t textures_generation;
PSystem systems[PARTICLES_MAX_SYSTEMS];
MemPool pool;
// Between particles_close and the next particles_init the descriptions are
// kept but their textures are gone: spawns are refused.
bool initialised;
uint32_t particles_layer;
// Time of the last accepted update. 0 means no time has been recorded yet; neither init nor close
// resets it.
float last_time;
// Time at which the per-second counters were last rolled over.
float count_update_t;
ParticleStats stats;

// False when the window is closed and also when another one has been opened since the load; in
// both cases the stored texture handles must not be used.
bool _textures_current() { return video_is_open() && textures_generation == video_generation(); }

// Returns a new string that the caller releases with mem_free. The second copy takes lb + 1 bytes
// to bring the terminator along.
char* _concat(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    char* s = static_cast<char*>(MEM_ALLOC(la + lb + 1));
    memcpy(s, a, la);
    memcpy(s + la, b, lb + 1);
    return s;
}

float _radians(float degrees) { return static_cast<float>(degrees * DEG_TO_RAD); }

// The fields already hold radians, so they are converted back before the test. -100 degrees is
// stored as the float -1.74532926, which returns as about -100.0000005 and passes the strict
// comparison; rounded to float, the product would be exactly -100 and fail.
bool _below_sentinel_degrees(float min_rad, float max_rad) {
    return min_rad * RAD_TO_DEG < SENTINEL && max_rad * RAD_TO_DEG < SENTINEL;
}

// The properties after `texture`, in the order the file must list them.
enum PropKind { FLOAT, ANGLE, UINT, RECT, COLOR };
// Ties a node name in the description to the place and type of the field it fills.
struct Prop {
    const char* name;
    PropKind kind;
    size_t offset;
};

// The field name doubles as the node name, so renaming a field in PSystemDesc changes what the
// description text must contain.
#define PROP(field, kind) {#field, kind, offsetof(PSystemDesc, field)}
const Prop PROPS[] = {
    PROP(tex_source, RECT),          PROP(max_particles, UINT),     PROP(duration, FLOAT),
    PROP(direction, FLOAT),          PROP(emission_rate, FLOAT),    PROP(min_lifetime, FLOAT),
    PROP(max_lifetime, FLOAT),       PROP(min_start_dir, ANGLE),    PROP(max_start_dir, ANGLE),
    PROP(min_start_speed, FLOAT),    PROP(max_start_speed, FLOAT),  PROP(min_end_dir, ANGLE),
    PROP(max_end_dir, ANGLE),        PROP(min_end_speed, FLOAT),    PROP(max_end_speed, FLOAT),
    PROP(min_start_size, FLOAT),     PROP(max_start_size, FLOAT),   PROP(min_end_size, FLOAT),
    PROP(max_end_size, FLOAT),       PROP(min_start_angle, ANGLE),  PROP(max_start_angle, ANGLE),
    PROP(min_end_angle, ANGLE),      PROP(max_end_angle, ANGLE),    PROP(min_start_color, COLOR),
    PROP(max_start_color, COLOR),    PROP(min_end_color, COLOR),    PROP(max_end_color, COLOR),
};
#undef PROP

// Copies the parsed value to a byte offset, so the kind in PROPS has to match the field's real
// type: a wrong one would write the wrong size or format without any compile error.
void _read_prop(MmlDocument* doc, NodeIdx node, const Prop& prop, PSystemDesc* desc) {
    char* field = reinterpret_cast<char*>(desc) + prop.offset;
    switch (prop.kind) {
    case FLOAT: {
        float v = mml_getval_float(doc, node);
        memcpy(field, &v, sizeof(v));
        break;
    }
    case ANGLE: {
        float v = _radians(mml_getval_float(doc, node));
        memcpy(field, &v, sizeof(v));
        break;
    }
    case UINT: {
        uint32_t v = mml_getval_uint(doc, node);
        memcpy(field, &v, sizeof(v));
        break;
    }
    case RECT: {
        RectF v = mml_getval_rectf(doc, node);
        memcpy(field, &v, sizeof(v));
        break;
    }
    case COLOR: {
        Color v = mml_getval_color(doc, node);
        memcpy(field, &v, sizeof(v));
        break;
    }
    }
}

void _load_description(MmlDocument* doc, NodeIdx node, const char* prefix, PSystemDesc* desc) {
    const char* name = mml_getval_str(doc, node);
    if (strlen(name) > PARTICLES_MAX_NAME)
        LOG_ERROR("Particle system name %s is too long", name);
    // Clears the whole entry, since an earlier init may have left another description in this
    // slot.
    memset(desc, 0, sizeof(*desc));
    strcpy(desc->name, name);

    NodeIdx prop = mml_get_child(doc, node, "texture");
    if (!prop)
        LOG_ERROR("Property texture is missing or in wrong place");
    // The value pointer is only valid until the document grows, so the path is built and used at
    // once.
    char* texture_path = _concat(prefix, mml_getval_str(doc, prop));
    desc->texture = tex_load(texture_path);
    mem_free(texture_path);
    for (const Prop& p : PROPS) {
        // The search starts after the previously found node, which is what enforces the order of
        // PROPS. Unknown nodes in between are skipped, but a property placed too early is not
        // found.
        prop = mml_get_sibling(doc, prop, p.name);
        if (!prop)
            LOG_ERROR("Missing prop");
        _read_prop(doc, prop, p, desc);
    }

    // A rate of 0 emits nothing (its interval is infinite); a negative or
    // infinite one would emit without end.
    if (!(desc->emission_rate >= 0.0f) || !std::isfinite(desc->emission_rate))
        LOG_ERROR("Particle system %s: emission_rate must be a number of 0 or more", desc->name);
    if (desc->emission_rate == 0.0f)
        desc->emission_rate = 0.0f;  // -0 would give an interval of -infinity

    // These flags are computed once here so that _emit need not repeat the sentinel tests for each
    // particle.
    desc->keep_dir = _below_sentinel_degrees(desc->min_end_dir, desc->max_end_dir);
    desc->keep_speed = desc->min_end_speed < SENTINEL && desc->max_end_speed < SENTINEL;
    desc->keep_size = desc->min_end_size < SENTINEL && desc->max_end_size < SENTINEL;
    desc->keep_angle = _below_sentinel_degrees(desc->min_end_angle, desc->max_end_angle);
    // Colours have no negative range to hold a sentinel, so two zero end colours take that role.
    desc->keep_color = desc->min_end_color == 0 && desc->max_end_color == 0;
}

// The size test must mirror the one in particles_spawn, otherwise a block would go back to the
// wrong allocator. Clearing the pointer makes a second call harmless.
void _free_array(PSystem* s) {
    if (!s->particles)
        return;
    if (size_t{s->desc->max_particles} * sizeof(Particle) <= POOL_BLOCK)
        mempool_free(&pool, s->particles);
    else
        mem_free(s->particles);
    s->particles = nullptr;
}

// Appends one particle at the system's current position and age. The caller must have checked that
// particle_count is below max_particles, as nothing is checked here. Each varying property gets
// its own random draw, so size, speed and colour are not correlated.
void _emit(PSystem* s) {
    const PSystemDesc* d = s->desc;
    Particle* p = &s->particles[s->particle_count++];
    p->born = s->age;
    p->pos = s->pos;
    p->dies = p->born + lerp(d->min_lifetime, d->max_lifetime, rand_float());
    // The system's direction is added after the random pick, so the description's range is
    // relative to it. A kept end direction copies start_dir, which already includes it.
    p->start_dir = lerp(d->min_start_dir, d->max_start_dir, rand_float()) + s->direction;
    p->start_speed = lerp(d->min_start_speed, d->max_start_speed, rand_float());
    p->start_color = color_lerp(d->min_start_color, d->max_start_color, rand_float());
    p->start_size = lerp(d->min_start_size, d->max_start_size, rand_float());
    p->start_angle = lerp(d->min_start_angle, d->max_start_angle, rand_float());
    p->end_dir = d->keep_dir ? p->start_dir
                             : lerp(d->min_end_dir, d->max_end_dir, rand_float()) + s->direction;
    p->end_speed = d->keep_speed ? p->start_speed : lerp(d->min_end_speed, d->max_end_speed, rand_float());
    p->end_color = d->keep_color ? p->start_color
                                 : color_lerp(d->min_end_color, d->max_end_color, rand_float());
    p->end_size = d->keep_size ? p->start_size : lerp(d->min_end_size, d->max_end_size, rand_float());
    p->end_angle = d->keep_angle ? p->start_angle : lerp(d->min_end_angle, d->max_end_angle, rand_float());
}

// Emission time turns into particles one interval at a time. Once the array
// is full every further interval is dropped, so the rest is consumed at once
// instead of one by one: the loop never runs more than max_particles times.
void _emit_due(PSystem* s) {
    float interval = 1.0f / s->desc->emission_rate;
    // Strictly greater, so exactly one interval of saved time waits for the next update. At 10
    // particles per second the interval is 0.1: a balance of 0.25 emits two and leaves about 0.05.
    while (s->emit_acc - interval > 0.0f && s->particle_count < s->desc->max_particles) {
        s->emit_acc -= interval;
        stats.emitted++;
        _emit(s);
    }
    if (s->emit_acc - interval > 0.0f) {
        // The number of steps the loop above would still have taken. With 0.35 left and an
        // interval of 0.1, ceil(3.5) - 1 = 3 are dropped and 0.05 stays; with 0.3 it is 2, leaving
        // one full interval.
        float dropped = std::ceil(s->emit_acc / interval) - 1.0f;
        // The quotient can round to exactly 1 although the balance is slightly above the interval,
        // which would drop nothing.
        if (dropped < 1.0f)
            dropped = 1.0f;
        s->emit_acc -= dropped * interval;
        if (s->emit_acc - interval > 0.0f)  // the product rounded low
            s->emit_acc = interval;
        // Dropped intervals count as emitted too. The float limit is really 2^32, so any value
        // below it fits the cast; larger ones are capped because converting them would be
        // undefined.
        stats.emitted += dropped < 4294967295.0f ? static_cast<uint32_t>(dropped) : UINT32_MAX;
    }
}

// Advances one system by dt seconds. Emission comes last, so new particles are neither moved nor
// aged until the next update.
void _update_system(PSystem* s, float dt) {
    s->age += dt;
    if (s->desc->duration > s->age)
        s->emit_acc += dt;

    uint32_t i = 0;
    while (i < s->particle_count) {
        Particle* p = &s->particles[i];
        // The last particle fills the gap and i stays put, because the one moved in has not been
        // handled yet. Array order is therefore not birth order.
        if (s->age >= p->dies) {
            stats.died++;
            *p = s->particles[--s->particle_count];
            continue;
        }
        // Never divides by zero: the test above leaves only particles with born <= age < dies, so
        // u runs from 0 to just below 1.
        float u = (s->age - p->born) / (p->dies - p->born);
        float direction = lerp(p->start_dir, p->end_dir, u);
        float d = lerp(p->start_speed, p->end_speed, u) * dt;
        p->pos.x += std::cos(direction) * d;
        p->pos.y += std::sin(direction) * d;
        ++i;
    }
    // Taken before emission, so particles born in this call first show up in the next count.
    stats.particle_count += s->particle_count;

    _emit_due(s);

    // Once age has passed the duration no emission time is added, and _emit_due has left at most
    // one interval, so an empty system can't produce more particles.
    if (s->age > s->desc->duration && s->particle_count == 0) {
        _free_array(s);
        s->in_use = false;
    }
}

}  // namespace

// Loads the whole table before setting initialised. Names are copied and values converted, so
// nothing in the table refers to the document once it is freed.
extern "C" uint32_t particles_init_ex(const char* prefix, const char* file, uint32_t layer) {
    if (initialised)
        particles_close();
    if (!prefix)
        prefix = "";
    particles_layer = layer;
    mempool_init_ex(&pool, POOL_BLOCK, POOL_CHUNK);

    char* path = _concat(prefix, file);
    char* text = txtfile_read(path);
    mem_free(path);
    if (!text)
        LOG_ERROR("Unable to read particle description file");
    MmlDocument doc;
    bool parsed = mml_deserialize(&doc, text);
    mem_free(text);
    if (!parsed)
        LOG_ERROR("Failed to deserialize particle description file");
    NodeIdx root = mml_root(&doc);
    if (strcmp(mml_get_name(&doc, root), "particles") != 0)
        LOG_ERROR("Invalid particle description file");

    uint32_t count = 0;
    for (NodeIdx node = mml_get_first_child(&doc, root); node; node = mml_get_next(&doc, node)) {
        if (strcmp(mml_get_name(&doc, node), "psystem") != 0)
            LOG_ERROR("Bad particle system description");
        // Checked before the index is used: the 32nd node still fits, the 33rd is refused.
        if (count == PARTICLES_MAX_DESCRIPTIONS)
            LOG_ERROR("Particle description table overflow (more than %d psystem nodes)",
                      PARTICLES_MAX_DESCRIPTIONS);
        _load_description(&doc, node, prefix, &descs[count++]);
    }
    mml_free(&doc);

    descs_count = count;
    // Recorded with the freshly loaded textures so that later draws and particles_close can tell
    // whether the handles still belong to the open window.
    textures_generation = video_generation();
    memset(systems, 0, sizeof(systems));
    memset(&stats, 0, sizeof(stats));
    stats.description_count = count;
    initialised = true;
    return count;
}

extern "C" uint32_t particles_init(const char* prefix, uint32_t layer) {
    return particles_init_ex(prefix, "particles.mml", layer);
}

// Safe to repeat, as a second call returns at once. Arrays must be given back before the pool is
// drained, and descs_count is kept so that particles_spawn can tell a closed module from one that
// was never loaded.
extern "C" void particles_close(void) {
    if (!initialised)
        return;
    for (PSystem& s : systems) {
        if (s.in_use)
            _free_array(&s);
        s.in_use = false;
    }
    if (_textures_current())
        for (uint32_t i = 0; i < descs_count; ++i)
            tex_free(descs[i].texture);
    mempool_drain(&pool);
    initialised = false;
}

// Takes the first free slot and the first description with that name, so a later duplicate is
// never reached. The returned pointer refers to a static slot that another spawn may reuse once
// this system has retired.
extern "C" PSystem* particles_spawn(const char* name, Vector2 pos, float dir) {
    if (!initialised && descs_count) {
        LOG_WARNING("particles_spawn: particles are closed, spawn of %s skipped", name);
        return nullptr;
    }
    const PSystemDesc* desc = nullptr;
    for (uint32_t i = 0; i < descs_count && !desc; ++i)
        if (strcmp(descs[i].name, name) == 0)
            desc = &descs[i];
    if (!desc)
        LOG_ERROR("Trying to spawn psystem with non-existing description");
    for (PSystem& s : systems) {
        if (s.in_use)
            continue;
        s.desc = desc;
        s.pos = pos;
        // Both angles are in radians; the caller's direction turns the one from the description.
        s.direction = dir + desc->direction;
        s.age = 0.0f;
        s.emit_acc = 0.0f;
        s.particle_count = 0;
        size_t bytes = size_t{desc->max_particles} * sizeof(Particle);
        // The array is not cleared: particle_count is 0, and only entries below it are read.
        s.particles = static_cast<Particle*>(bytes <= POOL_BLOCK ? mempool_alloc(&pool)
                                                                 : MEM_ALLOC(bytes));
        s.in_use = true;
        return &s;
    }
    return nullptr;
}

// Times that are not finite are ignored, since one stored in last_time would spoil every later
// step.
extern "C" void particles_update(float t) {
    if (!std::isfinite(t))
        return;
    if (last_time == 0.0f) {
        last_time = t;
        return;
    }
    stats.system_count = 0;
    stats.particle_count = 0;
    // Publishes the totals of the past window and starts a new one. Windows last a little over a
    // second, up to the first update past the mark.
    if (t - count_update_t > 1.0f) {
        stats.emitted_last_second = stats.emitted;
        stats.died_last_second = stats.died;
        stats.emitted = 0;
        stats.died = 0;
        count_update_t = t;
    }
    // A repeated or earlier time moves nothing and keeps last_time, so dt is always positive
    // below.
    if (t <= last_time)
        return;
    float dt = t - last_time;
    last_time = t;
    for (PSystem& s : systems) {
        if (!s.in_use)
            continue;
        _update_system(&s, dt);
        stats.system_count++;
    }
}

// After particles_close no slot is in use, so it draws nothing and returns true; false is reserved
// for descriptions whose window is gone.
extern "C" bool particles_draw(void) {
    if (initialised && descs_count && !_textures_current())
        return false;
    for (const PSystem& s : systems) {
        if (!s.in_use)
            continue;
        const PSystemDesc* d = s.desc;
        float source_w = d->tex_source.right - d->tex_source.left;
        float source_h = d->tex_source.bottom - d->tex_source.top;
        for (uint32_t i = 0; i < s.particle_count; ++i) {
            const Particle& p = s.particles[i];
            // A particle born with no lifetime is drawn once at its start.
            float life = p.dies - p.born;
            float u = life > 0.0f ? (s.age - p.born) / life : 0.0f;
            float size = lerp(p.start_size, p.end_size, u);
            Color colour = color_lerp(p.start_color, p.end_color, u);
            float rotation = lerp(p.start_angle, p.end_angle, u);
            // Size is a scale on the source rectangle, not a length: a 32 by 16 source at size 0.5
            // gives a 16 by 8 quad, centred on the particle.
            float w = source_w * size, h = source_h * size;
            RectF dest = {p.pos.x - w / 2, p.pos.y - h / 2, p.pos.x + w / 2, p.pos.y + h / 2};
            video_draw_rect_rotated(d->texture, particles_layer, &d->tex_source, &dest, rotation, colour);
        }
    }
    return true;
}

// Points at the live counters, so values change with the next update and are cleared by the next
// init.
extern "C" ParticleStats* particle_stats(void) { return &stats; }
