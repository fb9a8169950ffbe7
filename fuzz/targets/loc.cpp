// Language files and base.loc as the localization module reads them. The
// input is a language file, then (after a zero byte, if there is one) the
// base.loc already in the working folder. The language is selected, every
// text it defines is looked up (the first translation of a text wins), with
// an unknown text and with translation off; closing adds the texts asked for
// to base.loc, which must then read back holding each of them.
// fuzz-args: -detect_leaks=0
// (Unreadable files end in a fatal error, which leaves the blocks of the
// abandoned load behind; the engine's own accounting checks the other
// inputs.)
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "localization.h"
#include "mml.h"

namespace {

const std::string UNKNOWN = "\x01 not in any language";

// Top-level names of an MML text in order, each with its value; false when
// the text does not read.
bool read_entries(const std::string& text, std::vector<std::pair<std::string, std::string>>* entries) {
    MmlDocument doc;
    if (!mml_deserialize(&doc, text.c_str()))
        return false;
    for (NodeIdx n = mml_get_first_child(&doc, mml_root(&doc)); n; n = mml_get_next(&doc, n))
        entries->emplace_back(mml_get_name(&doc, n), mml_getval_str(&doc, n));
    mml_free(&doc);
    return true;
}

void write_file(const char* path, const std::string& bytes) {
    FILE* f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string read_file(const char* path) {
    std::string bytes;
    if (FILE* f = fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.append(buf, n);
        fclose(f);
    }
    return bytes;
}

// base.loc is written to the working folder: while an input runs, that is a
// folder of this process's own, removed after the input (libFuzzer keeps
// the folder it started in).
struct InOwnFolder {
    std::string folder = "/tmp/trevan_locfuzz_" + std::to_string(getpid());
    char previous[4096];
    InOwnFolder() {
        mkdir(folder.c_str(), 0700);
        if (!getcwd(previous, sizeof(previous)) || chdir(folder.c_str()) != 0)
            abort();
    }
    ~InOwnFolder() {
        for (const char* name : {"lang.loc", "base.loc", "mem.txt"})
            remove(name);
        if (chdir(previous) != 0)
            abort();
        rmdir(folder.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    InOwnFolder in_own_folder;
    // Whatever an earlier input left (a fatal error in the middle): forgotten.
    fuzz::run([] {
        loc_init(nullptr, true);
        loc_close();
    });

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string lang = input.substr(0, zero);
    write_file("lang.loc", lang);
    if (zero != std::string::npos)
        write_file("base.loc", input.substr(zero + 1));
    std::vector<std::pair<std::string, std::string>> entries;
    read_entries(lang, &entries);
    std::map<std::string, std::string> first;
    for (const auto& e : entries)
        first.emplace(e.first, e.second);

    uint32_t before = fuzz::bytes_in_use();
    bool whole = fuzz::run([&] {
        loc_init(nullptr, false);
        loc_select("lang.loc");
        for (const auto& [text, translation] : first)
            if (translation != loc_str(text.c_str()))
                abort();
        if (!first.count(UNKNOWN) && loc_str(UNKNOWN.c_str()) != UNKNOWN.c_str())
            abort();
        loc_select("base");
        for (const auto& e : first)
            if (loc_str(e.first.c_str()) != e.first.c_str())
                abort();
        loc_close();
    });
    if (!whole)
        return 0;
    fuzz::expect_no_growth(before);

    std::vector<std::pair<std::string, std::string>> base;
    if (!read_entries(read_file("base.loc"), &base))
        abort();
    std::map<std::string, std::string> recorded(base.begin(), base.end());
    for (const auto& e : first)
        if (!recorded.count(e.first))
            abort();
    if (!recorded.count(UNKNOWN))
        abort();
    return 0;
}
