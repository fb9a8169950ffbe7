// Every unit-test process works in a folder of its own. ctest runs the tests
// of this binary side by side, one process each, and many of them write
// fixture files under fixed names (anim_test.mml, trevan.log, ...): in one
// shared folder a test could read a fixture another process is rewriting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class OwnWorkDir : public testing::Environment {
public:
    void SetUp() override {
        // A death test's child process runs this again, started over in
        // the folder the binary began in: it goes to its parent's, where
        // the parent looks for what it writes.
        if (const char* parent = getenv(MARK)) {
            std::filesystem::current_path(parent);
            return;
        }
        std::string pattern = (std::filesystem::current_path() / "work.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        setenv(MARK, dir_.c_str(), 1);
    }

    void TearDown() override {
        if (dir_.empty())
            return;
        std::filesystem::current_path(dir_.parent_path());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    static constexpr const char* MARK = "TREVAN_UNIT_TEST_WORK_DIR";
    std::filesystem::path dir_;
};

testing::Environment* const own_work_dir = testing::AddGlobalTestEnvironment(new OwnWorkDir);

}  // namespace
