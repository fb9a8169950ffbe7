// Localization: translation through a language file, and the base file of
// every text asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "localization.h"
#include "memory.h"
#include "mml.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Each test works in a folder of its own: base.loc lives in the working folder.
class Loc : public testing::Test {
protected:
    // Taken when the fixture is built, before SetUp changes the working folder, so TearDown has a
    // way back.
    fs::path previous = fs::current_path();
    void SetUp() override {
        // The test's name keeps the folders apart, so tests run side by side never share a
        // base.loc.
        fs::path dir = previous / ("loc_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that crashed skips TearDown and leaves its folder behind; an old base.loc there
        // would change the results.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        // Must come before the folder changes: base.loc is a relative path, so recorded texts
        // still waiting would otherwise land in the previous folder.
        loc_close();
        fs::path dir = fs::current_path();
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    // Root name and value, then the children of base.loc.
    static Entries read_base() {
        std::string text = read_all("base.loc");
        MmlDocument doc;
        EXPECT_TRUE(mml_deserialize(&doc, text.c_str())) << text;
        Entries out;
        NodeIdx root = mml_root(&doc);
        // The pairs hold std::string copies, so they stay valid after mml_free.
        out.emplace_back(mml_get_name(&doc, root), mml_getval_str(&doc, root));
        // Index 0 means no node and ends the loop.
        for (NodeIdx n = mml_get_first_child(&doc, root); n; n = mml_get_next(&doc, n))
            out.emplace_back(mml_get_name(&doc, n), mml_getval_str(&doc, n));
        mml_free(&doc);
        return out;
    }
};

TEST_F(Loc, TextsPassThroughUntilALanguageIsSelected) {
    const char* play = "Play";
    testing::internal::CaptureStderr();
    // Comparing the pointers, not the characters, shows that the caller's own string comes back.
    EXPECT_EQ(loc_str(play), play);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // "Play" is listed twice on purpose: the first entry, Spielen, must win over Doppelt.
    write_all("de.lang", "( lang de ( Play Spielen ) ( \"High score\" Bestenliste ) ( Play Doppelt ) )");
    loc_select("de.lang");
    EXPECT_STREQ(loc_str("Play"), "Spielen");
    EXPECT_STREQ(loc_str("High score"), "Bestenliste");
    testing::internal::CaptureStderr();
    const char* quit = "Quit";
    EXPECT_EQ(loc_str(quit), quit);
    EXPECT_EQ(loc_str(quit), quit);
    // Warned once; the repeat is counted, not written again at once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Can't translate string \"Quit\"\n");

    // The same path again is not read again; "base" turns translation off.
    write_all("de.lang", "( lang de ( Play Los ) )");
    // The file now says Los, but the path is the one already selected, so Spielen stays. Going
    // through "base" first makes the later selection read the file afresh.
    loc_select("de.lang");
    EXPECT_STREQ(loc_str("Play"), "Spielen");
    loc_select("base");
    EXPECT_STREQ(loc_str("Play"), "Play");
    loc_select("de.lang");
    EXPECT_STREQ(loc_str("Play"), "Los");
}

TEST_F(Loc, RecordedTextsAreAddedToTheBaseFile) {
    // With false as the second argument, texts asked for are recorded for base.loc; with true no
    // file is made.
    loc_init("ignored", false);
    for (int i = 0; i < 3; ++i)
        loc_str("Play");
    loc_str("Quit");
    loc_close();
    Entries first = read_base();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], std::make_pair(std::string("lang"), std::string("base")));
    Entries children(first.begin() + 1, first.end());
    // Sorted because the order of texts recorded in one run is not part of what is checked.
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (Entries{{"Play", "Play"}, {"Quit", "Quit"}}));

    // A translator's edit stays; only the new text is added, after the others.
    std::string edited = read_all("base.loc");
    // An entry holds the text twice, as name and as value. The second find starts one character
    // past the first hit and so lands on the value; changing the name would make it another text.
    size_t at = edited.find("Quit", edited.find("Quit") + 1);
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 4, "Leave");
    write_all("base.loc", edited);
    Entries before = read_base();
    loc_init("ignored", false);
    loc_str("Play");
    loc_str("Options");
    loc_close();
    Entries second = read_base();
    ASSERT_EQ(second.size(), 4u);
    // Compared unsorted: the existing entries must keep their order as well as their edits.
    EXPECT_EQ(Entries(second.begin(), second.begin() + 3), before);
    EXPECT_EQ(second[3], std::make_pair(std::string("Options"), std::string("Options")));
    EXPECT_NE(std::find(before.begin(), before.end(), std::make_pair(std::string("Quit"), std::string("Leave"))),
              before.end());
}

TEST_F(Loc, ManyTextsAreRecordedAndNoBaseMeansNoFile) {
    loc_init("ignored", true);
    loc_str("Play");
    loc_close();
    EXPECT_FALSE(fs::exists("base.loc"));

    loc_init("ignored", false);
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i)
        texts.push_back("text number " + std::to_string(i) + " with \"quotes\" and ( braces )");
    // The vector is complete before the first call, so no growth moves the strings and the
    // pointers stay valid through loc_close.
    for (const std::string& t : texts)
        EXPECT_EQ(loc_str(t.c_str()), t.c_str());
    loc_close();
    Entries base = read_base();
    ASSERT_EQ(base.size(), texts.size() + 1);
    Entries children(base.begin() + 1, base.end());
    std::sort(children.begin(), children.end());
    Entries expected;
    for (const std::string& t : texts)
        expected.emplace_back(t, t);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(children, expected);
}

TEST_F(Loc, BadFilesEndTheProcessWithTheirName) {
    // One closing brace is missing. EXPECT_EXIT runs its statement in a child process, so the exit
    // does not end the test itself.
    write_all("broken.lang", "( lang de ( Play Spielen )");
    EXPECT_EXIT(loc_select("broken.lang"), testing::ExitedWithCode(1), "ERROR: Unable to parse lang broken.lang");
    EXPECT_EXIT(loc_select("missing.lang"), testing::ExitedWithCode(1), "ERROR: Unable to open file missing.lang");
    write_all("base.loc", "( lang base ( Play");
    EXPECT_EXIT(
        {
            loc_init("ignored", false);
            loc_str("Play");
            loc_close();
        },
        testing::ExitedWithCode(1), "ERROR: Can't parse base.loc");
    // The child works on the same folder, so this shows that the damaged file was left untouched
    // instead of being overwritten.
    EXPECT_EQ(read_all("base.loc"), "( lang base ( Play");
}

}  // namespace
