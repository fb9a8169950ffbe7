// FONT files: the header, the texture name and the glyph table. Fuzzing runs
// without video, so a file that reads whole ends at its texture load, which
// is then refused like any fatal error.
// fuzz-args: -detect_leaks=0 -rss_limit_mb=8192
// (Most inputs end in a fatal error, which leaves the blocks of the
// abandoned load behind; the leak checker would scan the whole heap after
// each of them. The engine's own accounting checks the other inputs.)
#include "font.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".bft");
    fuzz::run([&] { font_free(font_load(path)); });
    return 0;
}
