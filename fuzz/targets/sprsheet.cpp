// Sprite sheet descriptions: read, then every sprite and animation looked up
// by name and handle. Textures are not loaded (no video while fuzzing): a
// preload line ends at its first texture, refused like any fatal error.
// fuzz-args: -detect_leaks=0 -rss_limit_mb=8192
// (Most inputs end in a fatal error, which leaves the blocks of the
// abandoned load behind; the leak checker would scan the whole heap after
// each of them. The engine's own accounting checks the other inputs.)
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mml.h"
#include "sprsheet.h"

namespace {

// The names the description defines, read from it with the MML reader.
std::vector<std::string> defined_names(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    std::string text(reinterpret_cast<const char*>(data), size);
    MmlDocument doc;
    if (!mml_deserialize(&doc, text.c_str()))
        return names;
    for (NodeIdx c = mml_get_first_child(&doc, mml_root(&doc)); c; c = mml_get_next(&doc, c))
        names.push_back(mml_getval_str(&doc, c));
    mml_free(&doc);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".mml");
    std::vector<std::string> names = defined_names(data, size);
    uint32_t before = fuzz::bytes_in_use();
    bool whole = fuzz::run([&] {
        sprsheet_init(path);
        for (const std::string& name : names) {
            SprHandle h = sprsheet_get_handle(name.c_str());
            if (h != sprsheet_get_handle(name.c_str()))
                abort();
        }
    });
    if (fuzz::run([] { sprsheet_close(); }) && whole)
        fuzz::expect_no_growth(before);
    return 0;
}
