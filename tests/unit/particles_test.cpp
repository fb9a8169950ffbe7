// Particle systems on a real window: descriptions and their fixed property
// order, emission and retirement, the drawn pixels (position, fading,
// additive blending), and the fatal paths as processes.
#define MEM_FILE "tests\\particles_test"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image.h"
#include "memory.h"
#include "particles.h"
#include "random.h"
#include "sys_gfx_sdl.h"
#include "test_files.h"
#include "window_test.h"

namespace {

// The prefix is longer than any fixed path buffer would allow for; each test
// has its own folder, so tests running side by side never share a file.
const std::string TOP = "particles_" + std::string(120, 'p') + "/";
// The folder takes the name of the running test, so it can only be built while a test runs: gtest
// has no current test info outside of one.
std::string _dir() {
    return TOP + std::string(120, 'q') + "_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

// The order the loader insists on. A file with the same properties in another order ends in
// "Missing prop", which the fatal cases below check.
const char* const PROP_ORDER[] = {
    "texture",         "tex_source",      "max_particles",   "duration",        "direction",
    "emission_rate",   "min_lifetime",    "max_lifetime",    "min_start_dir",   "max_start_dir",
    "min_start_speed", "max_start_speed", "min_end_dir",     "max_end_dir",     "min_end_speed",
    "max_end_speed",   "min_start_size",  "max_start_size",  "min_end_size",    "max_end_size",
    "min_start_angle", "max_start_angle", "min_end_angle",   "max_end_angle",   "min_start_color",
    "max_start_color", "min_end_color",   "max_end_color",
};

// A still 8x8 square of opaque red fading to transparent red over its one
// second of life: emitted at 10 per second for 0.15 s, at most 4 at once.
std::map<std::string, std::string> _defaults() {
    // End values of -101 lie below the -100 limit and mean "keep the start value", so direction,
    // speed, size and angle stay constant. Only the alpha of the end colour differs from the
    // start, which leaves fading as the one visible change.
    return {{"texture", "dot.png"},       {"tex_source", "0,0,8,8"},   {"max_particles", "4"},
            {"duration", "0.15"},         {"direction", "0"},          {"emission_rate", "10"},
            {"min_lifetime", "1"},        {"max_lifetime", "1"},       {"min_start_dir", "0"},
            {"max_start_dir", "0"},       {"min_start_speed", "0"},    {"max_start_speed", "0"},
            {"min_end_dir", "-101"},      {"max_end_dir", "-101"},     {"min_end_speed", "-101"},
            {"max_end_speed", "-101"},    {"min_start_size", "1"},     {"max_start_size", "1"},
            {"min_end_size", "-101"},     {"max_end_size", "-101"},    {"min_start_angle", "0"},
            {"max_start_angle", "0"},     {"min_end_angle", "-101"},   {"max_end_angle", "-101"},
            {"min_start_color", "255,0,0,255"}, {"max_start_color", "255,0,0,255"},
            {"min_end_color", "255,0,0,0"}, {"max_end_color", "255,0,0,0"}};
}

// Builds the text of one description from the defaults with `changes` laid over them. A key that
// is not in PROP_ORDER is dropped without notice, so a misspelt property leaves its default in
// force.
std::string _psystem(const std::string& name, std::map<std::string, std::string> changes = {}) {
    std::map<std::string, std::string> props = _defaults();
    for (auto& [k, v] : changes)
        props[k] = v;
    std::string text = "  ( psystem \"" + name + "\"\n";
    // Walks PROP_ORDER and not the map, because the map iterates alphabetically and the loader
    // needs the fixed order.
    for (const char* p : PROP_ORDER)
        if (props.count(p))
            text += std::string("    ( ") + p + " " + props[p] + " )\n";
    return text + "  )\n";
}

// The text without the line of one property.
std::string _without(std::string text, const std::string& prop) {
    // Relies on the exact layout written by _psystem. The trailing space stops one property name
    // from matching a longer one, and the + 1 takes the newline along. The property must be
    // present: otherwise erase gets npos and throws.
    size_t at = text.find("    ( " + prop + " ");
    return text.erase(at, text.find('\n', at) - at + 1);
}

std::string _file(const std::string& body) { return "( particles _\n" + body + ")\n"; }

// Creates the outer folder first, since mkdir makes one level at a time. The results are ignored
// because the folders may be left from an earlier run.
void _write_dot() {
    mkdir(TOP.c_str(), 0777);
    mkdir(_dir().c_str(), 0777);
    // White texels leave the particle's own colour unchanged when the two are multiplied, so the
    // tests can compare pixels with the description's colours.
    std::vector<Color> px(8 * 8, 0xFFFFFFFFu);
    image_write_png((_dir() + "dot.png").c_str(), 8, 8, px.data());
}

// Passes null through, so a refused spawn shows up as a failed assertion and not as a crash.
const PSystemDesc* _desc(const PSystem* s) { return s ? s->desc : nullptr; }

// Fixture for tests that draw. The order is start(), load(), spawn, then a first update that only
// sets the clock, then updates that advance time, then draw_frame() before pixels are read with
// at().
class ParticlesWindow : public WindowTest {
protected:
    static constexpr uint32_t W = 160;
    static constexpr uint32_t H = 120;

    bool start() {
        if (!start_window(W, H, "particles test"))
            return false;
        // The image has to exist before load(), because the descriptions name dot.png as their
        // texture.
        _write_dot();
        return true;
    }

    uint32_t load(const std::string& body, uint32_t layer = 2) {
        write_all(_dir() + "test.mml", _file(body));
        loaded = true;
        return particles_init_ex(_dir().c_str(), "test.mml", layer);
    }

    // Runs even when an assertion has left the test early. The particle module is closed while the
    // window still exists, since its textures belong to the video side.
    void TearDown() override {
        if (loaded)
            particles_close();
        WindowTest::TearDown();
    }

    void draw_frame() {
        particles_draw();
        present();
    }

    // True while the particle module needs closing. A test that calls particles_init_ex itself
    // must set it, and one that calls particles_close itself must clear it.
    bool loaded = false;
};

}  // namespace

TEST_F(ParticlesWindow, DescriptionsLoadWithRadiansAndKeepStartSentinels) {
    if (!start())
        return;
    std::string name32(32, 'n');
    uint32_t n = load(_psystem(name32, {{"min_end_color", "0,0,0,0"}, {"max_end_color", "0,0,0,0"}}) +
                      _psystem("ends", {{"direction", "1.5708"},
                                        {"min_end_dir", "-100"},
                                        {"max_end_dir", "-100"},
                                        {"min_end_speed", "-100"},
                                        {"max_end_speed", "-100"},
                                        {"min_end_size", "-100.5"},
                                        {"max_end_size", "-101"},
                                        {"min_end_angle", "-99"},
                                        {"max_end_angle", "-99"},
                                        {"min_end_color", "0,0,0,1"}}) +
                      // Other nodes between properties are skipped.
                      "  ( psystem skip ( note x ) ( texture dot.png ) ( comment y )" +
                      _psystem("x").substr(_psystem("x").find("( tex_source")));
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(particle_stats()->description_count, 3u);

    const PSystemDesc* full = _desc(particles_spawn(name32.c_str(), {0, 0}, 0));
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full->name, name32.c_str());
    EXPECT_TRUE(full->keep_dir && full->keep_speed && full->keep_size && full->keep_angle &&
                full->keep_color);

    const PSystemDesc* ends = _desc(particles_spawn("ends", {0, 0}, 0));
    ASSERT_NE(ends, nullptr);
    EXPECT_FLOAT_EQ(ends->direction, 1.5708f);  // radians as written
    // -100 degrees lands just below -100 on the way back; -100 as a speed
    // is not below it; -99 degrees is not either.
    EXPECT_TRUE(ends->keep_dir);
    EXPECT_FALSE(ends->keep_speed);
    EXPECT_TRUE(ends->keep_size);
    EXPECT_FALSE(ends->keep_angle);
    EXPECT_FALSE(ends->keep_color);
    EXPECT_NE(particles_spawn("skip", {0, 0}, 0), nullptr);
}

TEST_F(ParticlesWindow, EmissionStepsPoolsAndTheSystemTable) {
    if (!start())
        return;
    // The budgets 9 and 10 sit on either side of the pool limit. A duration of 100 s keeps "ten"
    // emitting for the whole test.
    load(_psystem("ten", {{"emission_rate", "10"}, {"duration", "100"}, {"max_particles", "9"}}) +
         _psystem("big", {{"max_particles", "10"}}));
    PSystem* s = particles_spawn("ten", {5, 5}, 0);
    ASSERT_NE(s, nullptr);
    // The first update only records the time.
    particles_update(1.0f);
    EXPECT_EQ(s->age, 0.0f);
    // 0.25 s at 10 per second: 0.25 - 0.1 > 0, 0.15 - 0.1 > 0, 0.05 - 0.1 <= 0.
    particles_update(1.25f);
    EXPECT_EQ(s->particle_count, 2u);
    // Two emissions of 0.1 s each are taken from 0.25 s, and the remaining 0.05 s is carried into
    // the next update.
    EXPECT_NEAR(s->emit_acc, 0.05f, 1e-6f);
    EXPECT_EQ(particle_stats()->emitted, 2u);
    // Time that does not advance moves nothing.
    particles_update(1.25f);
    EXPECT_EQ(s->particle_count, 2u);

    // Up to 9 particles take a pool block (one chunk for many), 10 the heap.
    MemStats before, after;
    // The spawn of `s` above has already brought in the pool's chunk, so a second system of this
    // size must not allocate at all.
    mem_stats(&before);
    PSystem* pooled = particles_spawn("ten", {0, 0}, 0);
    mem_stats(&after);
    EXPECT_EQ(after.n_allocations, before.n_allocations);
    PSystem* heap = particles_spawn("big", {0, 0}, 0);
    // `before` is reused here for the later reading, hence the swapped sides: one more allocation
    // than in `after`.
    mem_stats(&before);
    EXPECT_EQ(before.n_allocations, after.n_allocations + 1);
    ASSERT_TRUE(pooled && heap);

    // 48 live systems at most; the 49th spawn does nothing.
    uint32_t live = 3;
    // Starts from the three systems spawned above (s, pooled and heap). None of them retires
    // meanwhile, as no update runs in the loop, so 45 more spawns succeed before the null.
    while (particles_spawn("ten", {0, 0}, 0))
        ++live;
    EXPECT_EQ(live, static_cast<uint32_t>(PARTICLES_MAX_SYSTEMS));
    EXPECT_EQ(particles_spawn("big", {0, 0}, 0), nullptr);
}

TEST_F(ParticlesWindow, HugeStepsAndRatesEndAndRespectTheBudget) {
    if (!start())
        return;
    load(_psystem("fast", {{"emission_rate", "1e9"}, {"duration", "100000"}, {"max_particles", "50"}}));
    PSystem* s = particles_spawn("fast", {0, 0}, 0);
    particles_update(1.0f);
    // A step of 49999 s at 1e9 per second makes about 5e13 emissions due, more than a 32-bit count
    // holds and far too many to loop over. The budget of 50 has to bound the work as well as the
    // result.
    particles_update(50000.0f);
    EXPECT_EQ(s->particle_count, 50u);
    // The time still owed must be cut down to about one or two emission periods of 1e-9 s; a large
    // remainder would keep the backlog alive for later updates.
    EXPECT_LE(s->emit_acc, 1e-9f * 2);
    // Every ordered comparison with NaN is false, so a NaN time has to count as time that does not
    // advance.
    particles_update(NAN);
    EXPECT_EQ(s->particle_count, 50u);
}

TEST_F(ParticlesWindow, DrawnWhereSpawnedFadingThenGoneAndFreedAtClose) {
    if (!start())
        return;
    load(_psystem("fade"));
    PSystem* s = particles_spawn("fade", {40, 60}, 0);
    ASSERT_NE(s, nullptr);
    particles_update(1.0f);
    particles_update(1.12f);  // one particle, born at age 0.12, dies at 1.12
    ASSERT_EQ(s->particle_count, 1u);
    draw_frame();
    EXPECT_EQ(at(40, 60), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(37, 57), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(46, 60), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(100, 60), (Rgb{0, 0, 0}));

    // Three quarters through its life: a quarter of its alpha is left.
    particles_update(1.87f);
    draw_frame();
    Rgb faded = at(40, 60);
    EXPECT_NEAR(faded.r, 64, 6);
    EXPECT_EQ(faded.g, 0);

    // Dead after its lifetime, and the system retired with it.
    particles_update(2.2f);
    EXPECT_FALSE(s->in_use);
    draw_frame();
    EXPECT_EQ(at(40, 60), (Rgb{0, 0, 0}));

    // Close frees every slot: updates and draws afterwards walk nothing.
    PSystem* again = particles_spawn("fade", {40, 60}, 0);
    particles_update(2.32f);
    ASSERT_TRUE(again && again->in_use && again->particle_count > 0);
    particles_close();
    loaded = false;
    EXPECT_FALSE(again->in_use);
    particles_update(2.6f);
    draw_frame();
    EXPECT_EQ(at(40, 60), (Rgb{0, 0, 0}));
    // The descriptions stay; a spawn now does nothing but warn, once.
    EXPECT_EQ(particle_stats()->description_count, 1u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(particles_spawn("fade", {40, 60}, 0), nullptr);
    EXPECT_EQ(particles_spawn("no such system", {40, 60}, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: particles_spawn: particles are closed, spawn of fade skipped\n"
              "WARNING: particles_spawn: particles are closed, spawn of no such system skipped\n");
    particles_update(2.8f);
    draw_frame();
    EXPECT_EQ(at(40, 60), (Rgb{0, 0, 0}));
}

// A rate of 0 emits nothing; budgets beyond 65536 load and fill; a second
// init keeps the clock of the first, so its first update moves things.
TEST_F(ParticlesWindow, ZeroRatesLargeBudgetsAndTheClockAcrossInits) {
    if (!start())
        return;
    load(_psystem("still", {{"emission_rate", "0"}, {"duration", "10"}}) +
         _psystem("still_negative_zero", {{"emission_rate", "-0"}, {"duration", "10"}}) +
         _psystem("big", {{"max_particles", "70000"}, {"emission_rate", "1e6"}, {"duration", "10"}}) +
         _psystem("largest", {{"max_particles", "4294967295"}}));
    PSystem* still = particles_spawn("still", {0, 0}, 0);
    PSystem* still_negative_zero = particles_spawn("still_negative_zero", {0, 0}, 0);
    PSystem* big = particles_spawn("big", {0, 0}, 0);
    ASSERT_TRUE(still && still_negative_zero && big);
    particles_update(1.0f);
    particles_update(1.5f);
    EXPECT_EQ(still->particle_count, 0u);
    EXPECT_EQ(still_negative_zero->particle_count, 0u);
    EXPECT_EQ(big->particle_count, 70000u);

    load(_psystem("ten", {{"emission_rate", "10"}, {"duration", "100"}, {"max_particles", "9"}}));
    PSystem* ten = particles_spawn("ten", {0, 0}, 0);
    ASSERT_NE(ten, nullptr);
    particles_update(1.95f);  // 0.45 s after the last update before this init
    EXPECT_NEAR(ten->age, 0.45f, 1e-5f);
    EXPECT_EQ(ten->particle_count, 4u);
}

// Draws the same scene once with normal and once with additive blending on the particles' layer.
// The green below must be covered in the first round and kept in the second.
TEST_F(ParticlesWindow, AdditiveLayerAddsToWhatIsBelow) {
    if (!start())
        return;
    // Half-red particles over a green rectangle on a lower layer.
    load(_psystem("add", {{"min_start_color", "128,0,0,255"}, {"max_start_color", "128,0,0,255"}}), 3);
    TexHandle white = tex_load((_dir() + "dot.png").c_str());
    for (BlendMode mode : {BM_NORMAL, BM_ADD}) {
        video_set_blendmode(3, mode);
        // The first update of the module only records its time; the second
        // round starts where the first one's last update left it.
        float base = mode == BM_NORMAL ? 1.0f : 3.0f;
        PSystem* s = particles_spawn("add", {80, 60}, 0);
        particles_update(base);
        // The particle is drawn in the update that emits it, before it has faded noticeably, so
        // its red is still close to 128.
        particles_update(base + 0.12f);
        ASSERT_GT(s->particle_count, 0u);
        RectF under = {60, 40, 100, 80};
        video_draw_rect(white, 1, nullptr, &under, 0xFF00FF00u);
        draw_frame();
        Rgb c = at(80, 60);
        EXPECT_NEAR(c.r, 128, 3) << mode;
        // Opaque red replaces the green under normal blending. Additive blending sums the
        // channels: 0 + 255 green next to 128 + 0 red.
        EXPECT_EQ(c.g, mode == BM_ADD ? 255 : 0) << mode;
        // This point lies inside the rectangle but far from the particle, which proves that the
        // green was drawn in both rounds.
        EXPECT_EQ(at(62, 42), (Rgb{0, 255, 0}));
        // Two seconds outlast the one second lifetime, so the system is gone before the next round
        // spawns its own.
        particles_update(base + 2.0f);
        ASSERT_FALSE(s->in_use);
    }
    tex_free(white);
}

TEST(ParticlesFatal, DescriptionsAndSpawnsThatCannotBeServed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string many;
    for (int i = 0; i < 33; ++i)
        many += _psystem("p" + std::to_string(i));
    // duration written before max_particles
    std::string swapped = _without(_psystem("s"), "duration");
    swapped.insert(swapped.find("    ( max_particles"), "    ( duration 1 )\n");
    struct Case {
        const char* name;
        std::string text;
        const char* spawn;
        std::string message;
    };
    const Case cases[] = {
        {"33 descriptions", _file(many), nullptr, "ERROR: Particle description table overflow"},
        {"name of 33", _file(_psystem(std::string(33, 'x'))), nullptr,
         "ERROR: Particle system name " + std::string(33, 'x') + " is too long"},
        {"out of order", _file(swapped), nullptr, "ERROR: Missing prop"},
        {"missing", _file(_without(_psystem("m"), "max_end_color")), nullptr, "ERROR: Missing prop"},
        {"no texture", _file("  ( psystem t ( tex_source 0,0,1,1 ) )\n"), nullptr,
         "ERROR: Property texture is missing or in wrong place"},
        {"wrong root", "( particle _ )", nullptr, "ERROR: Invalid particle description file"},
        {"other child", "( particles _ ( system a ) )", nullptr, "ERROR: Bad particle system description"},
        {"unparsable", "( particles _ ( psystem a", nullptr, "ERROR: Failed to deserialize particle description file"},
        {"negative rate", _file(_psystem("n", {{"emission_rate", "-5"}})), nullptr,
         "ERROR: Particle system n: emission_rate must be a number of 0 or more"},
        {"infinite rate", _file(_psystem("i", {{"emission_rate", "inf"}})), nullptr,
         "ERROR: Particle system i: emission_rate must be a number of 0 or more"},
        {"not a number rate", _file(_psystem("i", {{"emission_rate", "nan"}})), nullptr,
         "ERROR: Particle system i: emission_rate must be a number of 0 or more"},
        {"unknown spawn", _file(_psystem("a")), "b", "ERROR: Trying to spawn psystem with non-existing description"},
        // Loads; its array (2^32 - 1 particles of 56 bytes) cannot be allocated.
        {"budget beyond memory", _file(_psystem("h", {{"max_particles", "4294967295"}})), "h",
         "ERROR: Allocation of 240518168520 bytes is too large"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                start_xvfb_display();
                video_init(64, 64, "fatal");
                _write_dot();
                write_all(_dir() + "fatal.mml", c.text);
                particles_init_ex(_dir().c_str(), "fatal.mml", 0);
                if (c.spawn)
                    particles_spawn(c.spawn, {0, 0}, 0);
                exit(0);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

// The demo's sparks and smoke load and run their course.
TEST_F(ParticlesWindow, DemoDescriptionsLoad) {
    if (!start())
        return;
    const std::string demo = std::string(TREVAN_TEST_SCRIPTS_DIR) + "/../../examples/demo/";
    ASSERT_EQ(particles_init_ex(demo.c_str(), "particles.mml", 4), 2u);
    loaded = true;
    PSystem* sparks = particles_spawn("sparks", {80, 60}, 0);
    PSystem* smoke = particles_spawn("smoke", {80, 60}, 0);
    EXPECT_FLOAT_EQ(smoke->desc->direction, 4.712389f);  // radians: straight up
    float t = 1.0f;
    for (; t < 1.5f; t += 0.016f)
        particles_update(t);
    ASSERT_GT(smoke->particle_count, 0u);
    for (uint32_t i = 0; i < smoke->particle_count; ++i)
        EXPECT_LT(smoke->particles[i].pos.y, 60.0f) << i;
    for (; t < 4.0f; t += 0.016f)
        particles_update(t);
    EXPECT_GT(particle_stats()->died_last_second + particle_stats()->died, 0u);
    EXPECT_FALSE(sparks->in_use || smoke->in_use);
}
