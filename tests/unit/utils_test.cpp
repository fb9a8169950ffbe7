/*
 * Checks the path, string, hash and file helpers by comparing their results with tables, with
 * std::string::find and with real files under fixed utils_ names in the working directory. Strings
 * handed over by the engine pass through one helper that copies and frees them. Calls that end the
 * process run in a forked child, and the parent then looks at the disk, which both share. The
 * replacement tests follow a file through its temporary and the final rename, and count directory
 * entries to find leftovers. Two runs in the same folder at once would disturb each other.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "memory.h"
#include "test_files.h"
#include "utils.h"

namespace fs = std::filesystem;

namespace {

// Takes ownership of an engine string; null stays distinguishable from "".
std::string take(char* s) {
    // Null becomes a printable marker, so a table row can expect it and there is nothing to free.
    if (!s)
        return "<null>";
    // The copy has to come before mem_free, which ends the life of the characters.
    std::string copy(s);
    mem_free(s);
    return copy;
}

// Same marker as take(), but for a pointer the caller does not own, so nothing is freed.
std::string or_null(const char* s) { return s ? s : "<null>"; }

}  // namespace

TEST(Paths, GetFileFolderAndChangeExtension) {
    struct FileCase { const char* path; const char* file; };
    // Both slashes separate and the last one counts: "a/b\c.png" gives "c.png". Nothing after the
    // separator gives null. A separator at index 0 does not split, so "/abc" and "/" come back
    // whole.
    for (auto c : std::vector<FileCase>{
             {"a/b", "b"}, {"a/", "<null>"}, {"abc", "abc"}, {"/abc", "/abc"}, {"", ""},
             {"a\\b", "b"}, {"a/b\\c.png", "c.png"}, {"a/b/", "<null>"}, {"/", "/"}})
        EXPECT_EQ(or_null(path_get_file(c.path)), c.file) << c.path;

    struct FolderCase { const char* path; const char* folder; };
    // The folder keeps its trailing separator in the style it was written. A bare name yields
    // "./", and so does "/main.lua", in line with the index 0 rule above. Paths without a file
    // name, such as "dir/", "." and "", yield null.
    for (auto c : std::vector<FolderCase>{
             {"quillon_scripts/main.lua", "quillon_scripts/"}, {"main.lua", "./"},
             {"/main.lua", "./"}, {"dir/", "<null>"}, {".", "<null>"}, {"", "<null>"},
             {"a/b/c.png", "a/b/"}, {"a\\b\\c.png", "a\\b\\"}, {"a\\", "<null>"}})
        EXPECT_EQ(take(path_get_folder(c.path)), c.folder) << c.path;

    struct ExtCase { const char* path; const char* ext; const char* result; };
    // Just the last dot of the file name starts an extension: "a.tar.gz" becomes "a.tar.x", while
    // the dot in "a.b/c" belongs to the folder and a leading dot belongs to the name. An empty
    // extension strips the old one. Extensions holding a dot or a dash are refused with null.
    for (auto c : std::vector<ExtCase>{
             {"quillon_scripts/main.lua", "lc", "quillon_scripts/main.lc"},
             {"file.png", "", "file"},
             {"a.b/c", "x", "a.b/c.x"},
             {"a.b\\c", "x", "a.b\\c.x"},
             {"dir/.hidden", "x", "dir/.hidden.x"},
             {".hidden", "x", ".hidden.x"},
             {"a.tar.gz", "x", "a.tar.x"},
             {"noext", "png", "noext.png"},
             {"noext", "", "noext"},
             {"a.png", ".x", "<null>"},
             {"a.png", "x-y", "<null>"},
             {"dir/", "x", "<null>"},
             {".", "x", "<null>"},
             {"", "x", "<null>"}})
        EXPECT_EQ(take(path_change_ext(c.path, c.ext)), c.result) << c.path << " " << c.ext;

    // The result is owned by the caller even when the text is unchanged, hence take().
    EXPECT_EQ(take(path_to_resource("a/b.png")), "a/b.png");
}

TEST(Strings, StrfindTableAndAgreementWithStdFind) {
    struct Case { const char* pattern; const char* text; int32_t index; };
    // The pattern comes first, the text second. Rows such as "aab" in "aaab" need a partial match
    // to be reused: "aa" matches at 0, the third letter fails, and the search must go on from
    // index 1 instead of skipping past it.
    for (auto c : std::vector<Case>{
             {"play.", "play.walk", 0}, {"lk", "play.walk", 7}, {"", "abc", 0},
             {"abcd", "abc", -1}, {"c", "abc", 2}, {"z", "abc", -1}, {"abc", "abc", 0},
             {"abd", "abc", -1}, {"aab", "aaab", 1}, {"abcabd", "abcabcabd", 3},
             {"abab", "abacabab", 4}, {"ab", "", -1}})
        EXPECT_EQ(strfind(c.pattern, c.text), c.index) << c.pattern << " in " << c.text;

    // Periodic patterns on a two-letter alphabet stress the failure table.
    std::mt19937 rng(42);
    // Lengths run from 0 to max_len inclusive, so empty patterns and empty texts are covered as
    // well.
    auto random_string = [&](size_t max_len) {
        std::string s(rng() % (max_len + 1), 'a');
        for (char& ch : s)
            ch = "ab"[rng() % 2];
        return s;
    };
    // The generator has a fixed seed, so a failing pair comes up again on the next run.
    for (int n = 0; n < 20000; ++n) {
        std::string pattern = random_string(8), text = random_string(40);
        // std::string::find is the reference. It also finds an empty pattern at 0, and its npos
        // corresponds to -1 here.
        size_t expected = text.find(pattern);
        ASSERT_EQ(strfind(pattern.c_str(), text.c_str()),
                  expected == std::string::npos ? -1 : int32_t(expected))
            << pattern << " in " << text;
    }

    // A pattern longer than any fixed table.
    std::string long_pattern(1000, 'a');
    long_pattern += 'b';
    // The text holds 4000 letters 'a' before the 'b'. The pattern wants exactly 1000 before it, so
    // the match starts at 4000 - 1000 = 3000, after a long run of near misses.
    std::string text = std::string(3000, 'a') + long_pattern + "tail";
    EXPECT_EQ(strfind(long_pattern.c_str(), text.c_str()), 3000);
    // No 'c' occurs in the text, so the same near misses must now end in -1.
    long_pattern.back() = 'c';
    EXPECT_EQ(strfind(long_pattern.c_str(), text.c_str()), -1);
}

TEST(Strings, ClonesAreAccountedCopies) {
    MemStats before, during;
    // Counters are compared as differences, because other code may already hold allocations.
    mem_stats(&before);
    char* a = strclone_untracked("hello");
    char* b = strclone_tracked("hello", "tests\\utils", __LINE__);
    mem_stats(&during);
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "hello");
    EXPECT_NE(a, b);
    // Both variants have to show up in the statistics, which is also why both copies go back
    // through mem_free.
    EXPECT_EQ(during.n_allocations - before.n_allocations, 2u);
    mem_free(a);
    mem_free(b);
}

TEST(Hash, MurmurReferenceValues) {
    EXPECT_EQ(hash_murmur("", 0, 0), 0u);
    // Three bytes are less than one 4-byte block and exercise the tail alone; "abcd" below is one
    // full block with no tail. The last argument is the seed, and changing it from 0 to 7 changes
    // the hash.
    EXPECT_EQ(hash_murmur("abc", 3, 0), 0x73652894u);
    EXPECT_EQ(hash_murmur("abc", 3, 7), 0x29704D96u);
    EXPECT_EQ(hash_murmur("abcd", 4, 0), 0x26873021u);
    // Blocks are read from any alignment.
    char buf[16] = "xabcd";
    EXPECT_EQ(hash_murmur(buf + 1, 4, 0), 0x26873021u);
    // The swaps leave values as they are, which is what a little-endian host needs for
    // little-endian files.
    EXPECT_EQ(endian_swap2(0x1234), 0x1234);
    EXPECT_EQ(endian_swap4(0x12345678u), 0x12345678u);
}

TEST(Files, BinaryRoundTripIsLittleEndian) {
    const char* path = "utils_roundtrip.bin";
    FILE* f = file_create(path);
    file_write_byte(f, 0xAB);
    file_write_uint16(f, 0x1234);
    file_write_uint32(f, 0x3056534Du);
    file_write_float(f, 1.5f);
    file_write(f, "xyz", 3);
    file_close(f);

    // The fields take 1 + 2 + 4 + 4 + 3 = 14 bytes, low byte first: 0x1234 is stored as 34 12, and
    // 1.5f (0x3FC00000) as 00 00 C0 3F. The length is passed explicitly because the data contains
    // zero bytes.
    const std::string expected("\xAB\x34\x12\x4D\x53\x56\x30\x00\x00\xC0\x3F" "xyz", 14);
    EXPECT_EQ(read_all(path), expected);

    ASSERT_TRUE(file_exists(path));
    f = file_open(path);
    EXPECT_EQ(file_read_byte(f), 0xAB);
    EXPECT_EQ(file_size(f), 14);  // the position survives the size query
    EXPECT_EQ(file_read_uint16(f), 0x1234);
    EXPECT_EQ(file_read_uint32(f), 0x3056534Du);
    EXPECT_EQ(file_read_float(f), 1.5f);
    char raw[3];
    file_read(f, raw, 3);
    EXPECT_EQ(std::string(raw, 3), "xyz");
    // Offsets count from the start of the file: 1 byte and a 2-byte value come before the uint32,
    // so it begins at 3.
    file_seek(f, 3);
    EXPECT_EQ(file_read_uint32(f), 0x3056534Du);
    file_close(f);

    file_move(path, "utils_roundtrip_moved.bin");
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(read_all("utils_roundtrip_moved.bin"), expected);
    file_remove("utils_roundtrip_moved.bin");
    EXPECT_FALSE(file_exists("utils_roundtrip_moved.bin"));
    file_remove("utils_roundtrip_moved.bin");  // a missing file is ignored
}

TEST(Files, DevelopmentModeLooksUnderThePrefixForReadingOnly) {
    // A prefix well past any fixed path buffer.
    fs::path prefix = "utils_devmode";
    // Six folder names of 200 letters make a path of over 1200 characters, while each single name
    // stays below the usual limit of 255.
    for (int i = 0; i < 6; ++i)
        prefix /= std::string(200, char('a' + i));
    fs::create_directories(prefix);
    const std::string name = "utils_dev_only.bin";
    write_all(prefix / name, "DEV!");
    // A leftover in the working directory would be found without the prefix and spoil the first
    // check.
    fs::remove(name);
    const std::string prefix_text = prefix.string() + "/";

    const char* saved_prefix = fs_devmode_prefix;
    // The global receives a pointer into prefix_text, so that string must stay alive and unchanged
    // until the old pointer is restored.
    fs_devmode_prefix = prefix_text.c_str();
    // Setting the prefix alone has no effect; the lookup changes once fs_devmode is on.
    EXPECT_FALSE(file_exists(name.c_str()));
    fs_devmode = true;
    EXPECT_TRUE(file_exists(name.c_str()));
    FILE* f = file_open(name.c_str());
    // The bytes 44 45 56 21 of "DEV!" read low byte first give 0x21564544.
    EXPECT_EQ(file_read_uint32(f), 0x21564544u);
    file_close(f);
    EXPECT_EQ(take(txtfile_read(name.c_str())), "DEV!");

    // Created while the mode is still on, yet the file must land at the plain name. The two reads
    // after the restore show that the prefixed copy kept its contents.
    f = file_create(name.c_str());
    file_write_byte(f, 'p');
    file_close(f);
    // Both globals are put back before the remaining checks, since later tests in this process
    // share them.
    fs_devmode = false;
    fs_devmode_prefix = saved_prefix;

    EXPECT_EQ(read_all(name), "p");
    EXPECT_EQ(read_all(prefix / name), "DEV!");
    fs::remove(name);
    fs::remove_all("utils_devmode");
}

TEST(Files, TxtfileReadIsBinaryAndZeroTerminated) {
    write_all("utils_empty.txt", "");
    MemStats before, during;
    mem_stats(&before);
    char* text = txtfile_read("utils_empty.txt");
    mem_stats(&during);
    EXPECT_STREQ(text, "");
    // An empty file still costs one byte, the terminating zero.
    EXPECT_EQ(during.bytes_allocated - before.bytes_allocated, 1u);
    mem_free(text);

    write_all("utils_crlf.txt", "a\r\nb");
    EXPECT_EQ(take(txtfile_read("utils_crlf.txt")), "a\r\nb");
    fs::remove("utils_empty.txt");
    fs::remove("utils_crlf.txt");
}

TEST(Files, TxtfileWriteReplacesAndLeavesNoTemporary) {
    fs::path dir = "utils_txtw_ok";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = (dir / "out.txt").string();
    txtfile_write(path.c_str(), "first");
    txtfile_write(path.c_str(), "second\nline");
    EXPECT_EQ(read_all(path), "second\nline");
    // After two writes the folder holds out.txt and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// Fatal paths run in a child process; the log is not open there, so its lines
// go to standard error.
TEST(FilesDeathTest, FatalErrorsLogTheirMessageAndExitWithStatusOne) {
    write_all("utils_short.bin", std::string("\x01\x02\x03", 3));
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* message;  // a regular expression
    };
    // Each entry is a call that must print its message and exit with 1. The two /dev/full entries
    // differ in where the failure appears: a megabyte overflows the stdio buffer and fails during
    // the write, while four bytes stay buffered until file_close flushes them.
    const std::vector<Case> cases = {
        {"missing file", [] { file_open("utils_missing.bin"); },
         "ERROR: Unable to open file utils_missing\\.bin\n"},
        {"create in missing folder", [] { file_create("utils_no_dir/x.bin"); },
         "ERROR: Unable to open file utils_no_dir/x\\.bin for writing\n"},
        {"txtfile_write in missing folder", [] { txtfile_write("utils_no_dir/x.txt", "x"); },
         "ERROR: Unable to open file utils_no_dir/x\\.txt for writing\n"},
        {"txtfile_read missing", [] { txtfile_read("utils_missing.txt"); },
         "ERROR: Unable to open file utils_missing\\.txt\n"},
        {"short uint32", [] { file_read_uint32(file_open("utils_short.bin")); },
         "ERROR: File reading error\\. Unexpected EOF\\?\n"},
        {"short float", [] { file_read_float(file_open("utils_short.bin")); },
         "ERROR: File reading error\\. Unexpected EOF\\?\n"},
        {"short uint16",
         [] {
             FILE* f = file_open("utils_short.bin");
             // One of the three bytes is left, half of what a uint16 needs.
             file_seek(f, 2);
             file_read_uint16(f);
         },
         "ERROR: File reading error\\. Unexpected EOF\\?\n"},
        {"byte past the end",
         [] {
             FILE* f = file_open("utils_short.bin");
             file_seek(f, 3);
             file_read_byte(f);
         },
         "ERROR: File reading error\\. Unexpected EOF\\?\n"},
        {"short block",
         [] {
             char buf[8];
             file_read(file_open("utils_short.bin"), buf, sizeof(buf));
         },
         "ERROR: File reading error\\. Unexpected EOF\\?\n"},
        {"large write to a full device",
         [] { file_write(file_create("/dev/full"), std::string(1 << 20, 'x').data(), 1 << 20); },
         "ERROR: File writing error\n"},
        {"buffered write failing at close",
         [] {
             FILE* f = file_create("/dev/full");
             file_write_uint32(f, 1);
             file_close(f);
         },
         "ERROR: File writing error\n"},
        {"size of a pipe",
         [] {
             // A pipe cannot seek, so its size cannot be found. Status 3 keeps a failed pipe()
             // apart from the expected 1.
             int fds[2];
             if (pipe(fds) != 0)
                 exit(3);
             file_size(fdopen(fds[0], "rb"));
         },
         "ERROR: File reading error\\. Unable to get the file size\n"},
    };
    // Every case gets its own child, so the handles these calls leave open end with it.
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), c.message) << c.name;
    fs::remove("utils_short.bin");
}

TEST(FilesDeathTest, SizeMustStayBelowInt32Max) {
    const char* path = "utils_sparse.bin";
    fs::remove(path);
    write_all(path, "");
    // Resizing extends the file without writing data, so nearly 2 GiB need little disk space on
    // file systems with sparse files.
    fs::resize_file(path, INT32_MAX - 1);
    FILE* f = file_open(path);
    EXPECT_EQ(file_size(f), INT32_MAX - 1);
    file_close(f);

    fs::resize_file(path, INT32_MAX);
    EXPECT_EXIT(file_size(file_open(path)), testing::ExitedWithCode(1),
                "ERROR: File reading error\\. Unable to get the file size\n");
    fs::remove(path);
}

// Ignoring SIGXFSZ matters: otherwise the signal would kill the child at the 100-byte limit before
// the write could return an error. The limit is set inside the child, so the parent keeps its own.
TEST(FilesDeathTest, FailedTxtfileWriteKeepsTheOldFile) {
    fs::path dir = "utils_txtw_fail";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = (dir / "save.txt").string();
    write_all(path, "old contents");

    // A file size limit makes the writes fail even for root.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 100;
            setrlimit(RLIMIT_FSIZE, &limit);
            txtfile_write(path.c_str(), std::string(10000, 'n').c_str());
        },
        testing::ExitedWithCode(1), "ERROR: File writing error\n");
    EXPECT_EQ(read_all(path), "old contents");

    // The final rename fails when the target is a directory.
    fs::create_directory(dir / "taken");
    const std::string taken = (dir / "taken").string();
    EXPECT_EXIT(txtfile_write(taken.c_str(), "new"), testing::ExitedWithCode(1),
                "ERROR: File writing error\n");
    EXPECT_TRUE(fs::is_directory(dir / "taken"));

    // No temporary is left behind in either case.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
}

namespace {

// Counts direct children, symlinks included, without descending into subfolders.
size_t entries(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(FileReplace, ReplacesWholeAndLeavesNoTemporary) {
    fs::path dir = "utils_replace_ok";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = (dir / "save.bin").string();
    // Unlike txtfile_write, which exits on failure, file_replace reports the outcome as a bool.
    EXPECT_TRUE(file_replace(path.c_str(), "first", 5));
    // The explicit length carries the embedded zero through; a strlen-based write would stop after
    // "a".
    EXPECT_TRUE(file_replace(path.c_str(), std::string("a\0b", 3).data(), 3));
    EXPECT_EQ(read_all(path), std::string("a\0b", 3));
    // Null is accepted together with size 0 and leaves an empty file.
    EXPECT_TRUE(file_replace(path.c_str(), nullptr, 0));
    EXPECT_EQ(read_all(path), "");

    // Streaming: nothing shows at `path` before the commit; an abort keeps
    // the old contents.
    ReplacingFile r;
    // A successful open is ended by one commit or one abort, after which the same ReplacingFile
    // can be opened again.
    ASSERT_TRUE(file_replace_open(&r, path.c_str()));
    fputs("streamed", r.f);
    EXPECT_EQ(read_all(path), "");
    EXPECT_TRUE(file_replace_commit(&r));
    EXPECT_EQ(read_all(path), "streamed");
    ASSERT_TRUE(file_replace_open(&r, path.c_str()));
    fputs("dropped", r.f);
    file_replace_abort(&r);
    EXPECT_EQ(read_all(path), "streamed");
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(FileReplace, FailuresKeepTheOldFile) {
    fs::path dir = "utils_replace_fail";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = (dir / "save.bin").string();
    write_all(path, "old contents");
    // Far above the 100-byte limit set below. The child exits with 2 if the call claimed success,
    // 3 if the old file changed, and 0 when both are right.
    const std::string big(10000, 'n');

    // Writes past a file size limit fail (even for root); the child reports
    // what the helper returned and what it left.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 100;
            setrlimit(RLIMIT_FSIZE, &limit);
            bool ok = file_replace(path.c_str(), big.data(), big.size());
            exit(ok ? 2 : read_all(path) == "old contents" ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_all(path), "old contents");

    // The rename fails over a directory; a missing folder fails at once.
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(file_replace((dir / "taken").string().c_str(), "x", 1));
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_FALSE(file_replace((dir / "none" / "x.bin").string().c_str(), "x", 1));
    EXPECT_EQ(entries(dir), 2u);

    // A read-only folder (unless running as root, who may write anyway).
    if (geteuid() != 0) {
        // Without write permission no temporary can be created in the folder, although save.bin
        // itself stays readable.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(file_replace(path.c_str(), "new", 3));
        // Write permission must return before remove_all, which could not delete the entries
        // otherwise.
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(read_all(path), "old contents");
    }
    fs::remove_all(dir);
}

TEST(FileReplace, NeverWritesThroughAnExistingTemporaryName) {
    // Whatever waits at the names a temporary could take (here a symlink to
    // a file outside) is skipped, not followed.
    fs::path dir = "utils_replace_link";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string victim = (dir / "victim.txt").string();
    write_all(victim, "untouched");
    const std::string path = (dir / "save.bin").string();
    // Temporary names count up: the next ten after this one are taken.
    ReplacingFile probe;
    ASSERT_TRUE(file_replace_open(&probe, path.c_str()));
    // The name is copied while the probe is open, as it is needed after the abort.
    std::string name = probe.tmp_path;
    file_replace_abort(&probe);
    // Names end in ".<serial>.tmp". Index size - 5 is the last digit of the serial, so the
    // backward search finds the dot before it. In "save.bin.123.7.tmp", 18 characters long, it
    // starts at 13, finds the dot at 12 and yields 13, the position of "7".
    size_t serial_at = name.rfind('.', name.size() - 5) + 1;
    unsigned serial = static_cast<unsigned>(std::stoul(name.substr(serial_at)));
    // With serial 7 the links take 8 to 17, so the next replacement has to get past all ten. Their
    // target is absolute because a relative one would be resolved from the link's own folder.
    for (unsigned i = 1; i <= 10; ++i)
        fs::create_symlink(fs::absolute(victim),
                           name.substr(0, serial_at) + std::to_string(serial + i) + ".tmp");
    EXPECT_TRUE(file_replace(path.c_str(), "saved", 5));
    EXPECT_EQ(read_all(path), "saved");
    EXPECT_EQ(read_all(victim), "untouched");
    fs::remove_all(dir);
}

TEST(FileReplace, RemovesTheTemporariesOfKilledWritersOnly) {
    fs::path dir = "utils_replace_stale";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = (dir / "save.bin").string();
    // The child ends at once and is reaped by waitpid, which yields a process id that no longer
    // belongs to a running process. _exit keeps it from running exit handlers or flushing buffers
    // inherited from the test.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // The parent process serves as the owner that is still running.
    const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
    const std::string stale = path + "." + dead + ".5.tmp";
    write_all(stale, "cut short");
    // The link itself must go while its target stays; kept.txt is among the files checked
    // afterwards.
    fs::create_symlink(fs::absolute(dir / "kept.txt"), path + "." + dead + ".6.tmp");
    // Another process's temporary, other files' and names of other shapes.
    const std::vector<std::string> kept = {path + "." + alive + ".5.tmp", (dir / "save.bin2.").string() + dead + ".5.tmp",
                                           path + "." + dead + ".5.tmp.bak", path + ".-" + dead + ".5.tmp",
                                           (dir / "kept.txt").string()};
    for (const std::string& name : kept)
        write_all(name, "kept");
    // The cleanup is a side effect of an ordinary replacement of the same path.
    EXPECT_TRUE(file_replace(path.c_str(), "saved", 5));
    EXPECT_FALSE(fs::exists(stale));
    // is_symlink looks at the link itself, whereas exists would follow it to kept.txt.
    EXPECT_FALSE(fs::is_symlink(path + "." + dead + ".6.tmp"));
    for (const std::string& name : kept)
        EXPECT_EQ(read_all(name), "kept") << name;
    // The kept files plus the new save.bin, 5 + 1 = 6.
    EXPECT_EQ(entries(dir), kept.size() + 1);
    fs::remove_all(dir);
}
