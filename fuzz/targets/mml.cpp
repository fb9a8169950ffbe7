// MML text: read, query every node's value in every form, and write back.
// What is written must read back to the same document, in both the indented
// and the compact form.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mml.h"

namespace {

void query_all(MmlDocument* doc, NodeIdx node, uint32_t depth) {
    mml_getval_uint(doc, node);
    mml_getval_int(doc, node);
    mml_getval_bool(doc, node);
    mml_getval_float(doc, node);
    mml_getval_vec2(doc, node);
    mml_getval_rectf(doc, node);
    mml_getval_color(doc, node);
    mml_get_child(doc, node, mml_get_name(doc, node));
    // The tree may be deeper than the stack allows recursion for.
    if (depth < 200)
        for (NodeIdx c = mml_get_first_child(doc, node); c; c = mml_get_next(doc, c))
            query_all(doc, c, depth + 1);
}

std::string write(MmlDocument* doc, bool compact) {
    char* text = compact ? mml_serialize_compact(doc) : mml_serialize(doc);
    std::string s = text;
    mem_free(text);
    return s;
}

void must_reread(const std::string& text, const std::string& expected) {
    MmlDocument again;
    if (!mml_deserialize(&again, text.c_str())) {
        fprintf(stderr, "written document does not read back: %s\n", text.c_str());
        abort();
    }
    std::string rewritten = write(&again, false);
    mml_free(&again);
    if (rewritten != expected) {
        fprintf(stderr, "document changed on the way:\n%s\n---\n%s\n", expected.c_str(), rewritten.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t before = fuzz::bytes_in_use();
    fuzz::run([&] {
        MmlDocument doc;
        if (!mml_deserialize(&doc, text.c_str())) {
            fuzz::expect_no_growth(before);
            return;
        }
        query_all(&doc, mml_root(&doc), 0);
        std::string indented = write(&doc, false);
        std::string compact = write(&doc, true);
        mml_free(&doc);
        must_reread(indented, indented);
        must_reread(compact, indented);
        fuzz::expect_no_growth(before);
    });
    return 0;
}
