// Multi-effects: delayed sub-effects and ambient ramps on OpenAL Soft's null
// device with a driven frame clock, undefined names, fatal descriptions as
// processes, and what is heard, recorded by the wave-file driver.
#define MEM_FILE "tests\\mfx_test"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>

#include "audio_test.h"
#include "memory.h"
#include "mfx.h"
#include "sys_misc_sdl.h"
#include "sys_snd_sdl.h"
#include "test_files.h"
#include "wav.h"

namespace {

// The prefix is longer than any fixed path buffer would allow for; each test
// has its own folder, so tests running side by side never share a file.
std::string _dir() {
    return "mfx_" + std::string(180, 'm') + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

void _write_sounds() {
    mkdir(_dir().c_str(), 0777);
    ASSERT_TRUE(audio_write_sine_wav(_dir() + "beep.wav", 440, 0.2, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_wav(_dir() + "boom.wav", 220, 0.2, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_wav(_dir() + "hum.wav", 330, 1.0, 0.5, 1));
}

// beep and boom are events; hum is an ambient sound with attack 2, decay 1
// and a trigger window of 0.5 s.
std::string _description(const std::string& extra_effects = "") {
    return "( mfx _\n"
           "  ( prefix \"" + _dir() + "\" )\n"
           "  ( sounds _\n"
           "    ( snd beep.wav ( volume 0.8 ) )\n"
           "    ( snd boom.wav ( type event ) )\n"
           "    ( snd hum.wav ( type ambient ) ( attack 2 ) ( decay 1 ) ( trigger 0.5 ) ( volume 1 ) ( other 3 ) )\n"
           "  )\n"
           "  ( ignored 1 )\n"
           "  ( effects _\n"
           "    ( effect now_and_later ( sound beep.wav ) ( sound hum.wav ( delay 0.5 ) ) )\n"
           "    ( effect two_now ( sound hum.wav ) ( sound beep.wav ) )\n"
           "    ( effect bang ( sound boom.wav ) ( sound beep.wav ( delay 0.5 ) ) )\n" +
           extra_effects +
           "  )\n"
           ")\n";
}

void _frame_at(uint32_t ms) {
    _time_update(ms);
    mfx_update();
}

class MfxTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        _time_reset();
        sound_init();
        _write_sounds();
        write_all(_dir() + "fx.mml", _description());
        mfx_init((_dir() + "fx.mml").c_str());
    }
    void TearDown() override {
        mfx_close();
        sound_close();
        _time_reset();
    }
};

TEST_F(MfxTest, DelayedSubEffectsRunAtTheirDueFrame) {
    _frame_at(10000);
    mfx_trigger("now_and_later");
    EXPECT_EQ(mfx_live_ambient_count(), 0u);
    _frame_at(10484);
    EXPECT_EQ(mfx_live_ambient_count(), 0u);
    // Due at 10500: the first update at or after it runs it.
    _time_update(10500);
    mfx_update();
    EXPECT_EQ(mfx_live_ambient_count(), 1u);

    // Sub-effects without delay run inside the trigger call.
    mfx_close();
    mfx_init((_dir() + "fx.mml").c_str());
    mfx_trigger("two_now");
    EXPECT_EQ(mfx_live_ambient_count(), 1u);
    // Done slots are reused: triggering again and again keeps one queued.
    for (int i = 0; i < 5; ++i) {
        mfx_trigger_ex("bang", {1, 2}, 0.5f);
        _frame_at(10600 + 600 * i);
    }
}

TEST_F(MfxTest, AmbientRisesWhileTriggeredThenDecaysAndStops) {
    _frame_at(1000);
    mfx_snd_play("hum.wav");
    ASSERT_EQ(mfx_live_ambient_count(), 1u);
    EXPECT_EQ(mfx_live_ambient(0)->volume, 0.0f);
    // Within 0.5 s of the trigger: +2 * 0.016 per update.
    _frame_at(1016);
    EXPECT_NEAR(mfx_live_ambient(0)->volume, 0.032f, 1e-6f);
    _frame_at(1480);
    EXPECT_NEAR(mfx_live_ambient(0)->volume, 0.064f, 1e-6f);
    // Past the window: -1 * 0.016 per update, until below 0.01 it stops.
    int updates = 0;
    for (uint32_t ms = 1500; mfx_live_ambient_count() > 0 && updates < 100; ms += 16, ++updates)
        _frame_at(ms);
    EXPECT_EQ(updates, 4);  // 0.064 -> 0.048 -> 0.032 -> 0.016 -> 0 (stopped)
    EXPECT_EQ(mfx_live_ambient_count(), 0u);

    // A held level stays up (less one update's decay) and follows a lower hold.
    for (uint32_t ms = 3000; ms < 3160; ms += 16) {
        mfx_snd_set_ambient("hum.wav", 0.8f);
        _frame_at(ms);
    }
    EXPECT_NEAR(mfx_live_ambient(0)->volume, 0.784f, 1e-5f);
    for (uint32_t ms = 3160; ms < 3800; ms += 16) {
        mfx_snd_set_ambient("hum.wav", 0.3f);
        _frame_at(ms);
    }
    EXPECT_NEAR(mfx_live_ambient(0)->volume, 0.284f, 0.0161f);

    // A global volume of 0 stops what plays; at 0.01 nothing starts.
    mfx_snd_set_volume(0.0f);
    _frame_at(4000);
    EXPECT_EQ(mfx_live_ambient_count(), 0u);
    mfx_snd_set_volume(0.01f);
    mfx_snd_play("hum.wav");
    mfx_snd_set_ambient("hum.wav", 1.0f);
    EXPECT_EQ(mfx_live_ambient_count(), 0u);
    EXPECT_FLOAT_EQ(mfx_snd_volume(), 0.01f);
}

TEST_F(MfxTest, UndefinedNamesAreWarnedAboutAndIgnored) {
    mfx_trigger("nothing");
    mfx_trigger_ex("nothing", {1, 1}, 0);
    mfx_snd_play("nothing.wav");
    mfx_snd_set_ambient("nothing.wav", 1.0f);
    _frame_at(2000);
    EXPECT_EQ(mfx_live_ambient_count(), 0u);
}

// sound_close and sound_init release every sound and play under mfx: its
// ambient sounds count as stopped, its sounds load again when next used,
// and the sounds a game loads meanwhile (into the freed slots) are neither
// played, driven nor freed by mfx.
TEST_F(MfxTest, ASoundReinitReloadsItsSoundsAndLeavesTheGamesAlone) {
    _frame_at(1000);
    mfx_snd_set_ambient("hum.wav", 1.0f);
    ASSERT_EQ(mfx_live_ambient_count(), 1u);
    sound_close();
    sound_init();

    const SoundHandle games = sound_load_sample((_dir() + "boom.wav").c_str());
    EXPECT_EQ(games, 0u);  // beep's old slot
    const SourceHandle games_play = sound_play_ex(games, true);
    _frame_at(1016);
    EXPECT_EQ(mfx_live_ambient_count(), 0u);
    EXPECT_EQ(sound_get_volume_ex(games_play), 1.0f);

    mfx_snd_play("beep.wav");
    sound_update();
    EXPECT_EQ(sound_stats()->sample_count, 2u);  // the game's, and beep again
    EXPECT_EQ(sound_stats()->playing_samples, 2u);
    EXPECT_EQ(sound_get_volume(games), 1.0f);
    mfx_snd_set_volume(0.5f);
    EXPECT_EQ(sound_get_volume(games), 1.0f);
    mfx_snd_set_ambient("hum.wav", 1.0f);
    EXPECT_EQ(mfx_live_ambient_count(), 1u);

    const uint32_t games_serial = sound_serial(games);
    mfx_close();
    sound_update();
    EXPECT_EQ(sound_serial(games), games_serial);
    EXPECT_EQ(sound_stats()->sample_count, 1u);
    EXPECT_EQ(sound_get_volume_ex(games_play), 1.0f);
    sound_free(games);
    mfx_init((_dir() + "fx.mml").c_str());
}

TEST(MfxEmpty, ADescriptionWithoutDefinitionsIgnoresEveryName) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    sound_init();
    write_all("mfx_empty.mml", "( mfx _ )");
    mfx_init("mfx_empty.mml");
    mfx_trigger("a");
    mfx_snd_play("b");
    mfx_update();
    mfx_close();
    sound_close();
}

TEST(MfxDeathTest, FatalDescriptions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    _write_sounds();
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"unparsable", "( mfx _ ( sounds", "ERROR: Unable to parse mfx desc mfx_fatal.mml"},
        {"wrong root", "( fx _ )", "ERROR: Invalid mfx desc mfx_fatal.mml"},
        {"sound type", "( mfx _ ( prefix \"" + _dir() + "\" ) ( sounds _ ( snd beep.wav ( type loud ) ) ) )",
         "ERROR: Unknow sound type"},
        {"sub effect", "( mfx _ ( effects _ ( effect e ( light x ) ) ) )", "ERROR: Uknown sub effect type"},
        {"missing sound", "( mfx _ ( sounds _ ( snd absent.wav ) ) )", "absent.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("ALSOFT_DRIVERS", "null", 1);
                sound_init();
                write_all("mfx_fatal.mml", c.text);
                mfx_init("mfx_fatal.mml");
                exit(0);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

// ---- What is heard ----

// Runs frames of 16 ms of real time (clock, mfx and sound updated each) for
// `seconds`, calling `at_frame` with the frame number first.
void _run_frames(double seconds, void (*at_frame)(int)) {
    static uint32_t clock_ms = 1000;
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame * 0.016 < seconds; ++frame) {
        clock_ms += 16;
        _time_update(clock_ms);
        if (at_frame)
            at_frame(frame);
        mfx_update();
        sound_update();
        std::this_thread::sleep_until(start + std::chrono::microseconds(16000 * (frame + 1)));
    }
}

AudioSamples _record(const std::string& output, void (*scenario)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string conf = output + ".conf";
    EXPECT_TRUE(audio_record_to(conf, output));
    EXPECT_EXIT(
        {
            sound_init();
            audio_sleep(0.1);
            scenario();
            sound_close();
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    WaveClip* clip = wav_load(output.c_str());
    const int16_t* p = static_cast<const int16_t*>(clip->data);
    AudioSamples samples(p, p + clip->size / 2);
    wav_free(clip);
    return samples;
}

TEST(MfxHeardDeathTest, EventsOncePerTriggerDelayedSubsAndAnAmbientSwell) {
    _write_sounds();
    write_all(_dir() + "heard.mml", _description());
    const std::string heard_mml = _dir() + "heard.mml";
    static std::string mml_path;
    mml_path = heard_mml;
    const AudioSamples s = _record("mfx_heard.wav", [] {
        mfx_init(mml_path.c_str());
        // "bang": boom now, beep 0.5 s later; twice, 1.5 s apart.
        _run_frames(3.0, [](int frame) {
            if (frame == 0 || frame == 90)
                mfx_trigger("bang");
        });
        // The hum triggered once: rises for 0.5 s, decays for about a
        // second after, then stops.
        _run_frames(3.0, [](int frame) {
            if (frame == 0)
                mfx_snd_play("hum.wav");
        });
        mfx_close();
    });

    // Two bangs, each a 220 Hz tone then a 440 Hz tone half a second later.
    size_t at = 0;
    for (int bang = 0; bang < 2; ++bang) {
        size_t boom = audio_onset(s, at);
        size_t boom_end = audio_silence(s, boom);
        ASSERT_LT(boom_end, s.size());
        EXPECT_NEAR(audio_frequency(s, boom, boom_end), 220, 6) << bang;
        EXPECT_NEAR(audio_seconds(boom_end - boom), 0.2, 0.02) << bang;
        size_t beep = audio_onset(s, boom_end);
        size_t beep_end = audio_silence(s, beep);
        EXPECT_NEAR(audio_frequency(s, beep, beep_end), 440, 6) << bang;
        EXPECT_NEAR(audio_seconds(beep - boom), 0.5, 0.06) << bang;
        // The beep's volume is 0.8 of the boom's.
        EXPECT_NEAR(audio_rms(s, beep, beep_end) / audio_rms(s, boom, boom_end), 0.8, 0.05) << bang;
        at = beep_end;
    }
    // Nothing else until the hum: each event was heard once per trigger.
    size_t hum = audio_onset(s, at);
    ASSERT_LT(hum, s.size());
    EXPECT_GT(audio_seconds(hum - at), 0.5);
    size_t hum_end = audio_silence(s, hum, AUDIO_RATE / 10);
    ASSERT_LT(hum_end, s.size()) << "the ambient sound never stopped";
    EXPECT_NEAR(audio_frequency(s, hum, hum_end), 330, 6);
    // Rises at attack 2 for 0.5 s (to about 1.0), then decays at 1 per second.
    const size_t tenth = AUDIO_RATE / 10;
    double rising = audio_rms(s, hum + tenth, hum + 2 * tenth);
    double peak = audio_rms(s, hum + 4 * tenth, hum + 6 * tenth);
    double falling = audio_rms(s, hum + 11 * tenth, hum + 12 * tenth);
    EXPECT_LT(rising, peak * 0.6);
    EXPECT_LT(falling, peak * 0.6);
    EXPECT_GT(falling, 0);
    EXPECT_NEAR(audio_seconds(hum_end - hum), 1.5, 0.1);
    EXPECT_EQ(audio_onset(s, hum_end), s.size()) << "sound after the ambient stopped";
}

}  // namespace

namespace {

// The demo's bundles load (with their sounds) and fire.
TEST(MfxDemo, BundlesLoadAndFire) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir((std::string(TREVAN_TEST_SCRIPTS_DIR) + "/../../examples/demo").c_str()), 0);
    _time_reset();
    sound_init();
    mfx_init("mfx.mml");
    _time_update(1000);
    mfx_trigger("thrust");
    mfx_update();
    EXPECT_EQ(mfx_live_ambient_count(), 1u);
    mfx_close();
    sound_close();
    _time_reset();
    ASSERT_EQ(chdir(here), 0);
}

}  // namespace
