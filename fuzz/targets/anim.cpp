// Animation descriptions: read, then every animation instanced and every
// sequence played at several times on the frame clock.
// fuzz-args: -detect_leaks=0 -rss_limit_mb=8192
// (Most inputs end in a fatal error, which leaves the blocks of the
// abandoned load behind; the leak checker would scan the whole heap after
// each of them. The engine's own accounting checks the other inputs.)
#include <string>
#include <vector>

#include "anim.h"
#include "fuzz_support.h"
#include "mml.h"
#include "sys_misc_sdl.h"

namespace {

struct Described {
    std::string anim;
    std::vector<std::string> seqs;
};

std::vector<Described> described(const uint8_t* data, size_t size) {
    std::vector<Described> out;
    std::string text(reinterpret_cast<const char*>(data), size);
    MmlDocument doc;
    if (!mml_deserialize(&doc, text.c_str()))
        return out;
    for (NodeIdx a = mml_get_child(&doc, mml_root(&doc), "a"); a; a = mml_get_sibling(&doc, a, "a")) {
        Described d{mml_getval_str(&doc, a), {}};
        for (NodeIdx s = mml_get_child(&doc, a, "seq"); s; s = mml_get_sibling(&doc, s, "seq"))
            d.seqs.push_back(mml_getval_str(&doc, s));
        out.push_back(d);
    }
    mml_free(&doc);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".mml");
    std::vector<Described> anims = described(data, size);
    _time_reset();
    uint32_t before = fuzz::bytes_in_use();
    bool whole = fuzz::run([&] {
        anim_init(path);
        for (const Described& d : anims) {
            Anim* a = anim_new(d.anim.c_str());
            for (uint32_t t : {0u, 37u, 1000u, 123457u})
                _time_update(t), anim_frame(a);
            for (const std::string& seq : d.seqs) {
                anim_play(a, seq.c_str());
                for (uint32_t t : {200000u, 200033u, 299999u})
                    _time_update(t), anim_frame(a);
            }
            anim_del(a);
        }
    });
    if (fuzz::run([] { anim_close(); }) && whole)
        fuzz::expect_no_growth(before);
    return 0;
}
