// Looks up shown texts in the selected language and, separately, collects the texts asked for so
// that new ones can be added to a base file at close. The two states are independent: loc_select
// fills loc_mml and loc_dict, while loc_init turns recording into base_dict and base_strs on or
// off. loc_str feeds the second and reads the first. loc_init has to run before the texts that
// should be recorded, and loc_close writes the list before it frees both states.
#define MEM_FILE "src\\localization"

#include "localization.h"

#include <cstdint>
#include <cstring>

#include "datastruct.h"
#include "memory.h"
#include "mml.h"
#include "utils.h"

namespace {

constexpr const char* BASE_PATH = "base.loc";
constexpr size_t INITIAL_BASE_BYTES = 1024;

bool passthrough = true;
// Doubles as the mark that loc_mml and loc_dict are loaded; it stays null while "base" is
// selected.
char* current_lang;
MmlDocument loc_mml;
Dict loc_dict;  // source text -> translation, both in loc_mml

bool genbase;
Dict base_dict;  // recorded text (in base_strs) -> times asked for
struct {
    char* data;
    size_t used;
    size_t reserved;
} base_strs;

void _forget_language(void) {
    if (!current_lang)
        return;
    passthrough = true;
    mem_free(current_lang);
    current_lang = nullptr;
    mml_free(&loc_mml);
    dict_free(&loc_dict);
}

// A copy of text in base_strs; growing the block repoints the recorded keys.
const char* _base_copy(const char* text) {
    size_t size = strlen(text) + 1;
    // With 1024 bytes reserved and 1000 used, a 31-byte copy exceeds the 24 left and the block
    // doubles to 2048. A 3000-byte copy needs 4000, more than double, and gets exactly that.
    if (size > base_strs.reserved - base_strs.used) {
        size_t reserved = base_strs.reserved * 2 > base_strs.used + size ? base_strs.reserved * 2
                                                                          : base_strs.used + size;
        char* data = static_cast<char*>(MEM_ALLOC(reserved));
        memcpy(data, base_strs.data, base_strs.used);
        // Each key keeps its offset in the new block. This must happen before the old block is
        // freed.
        for (DictEntry* e = dict_next(&base_dict, nullptr); e; e = dict_next(&base_dict, e))
            e->key = data + (e->key - base_strs.data);
        mem_free(base_strs.data);
        base_strs.data = data;
        base_strs.reserved = reserved;
    }
    char* copy = base_strs.data + base_strs.used;
    memcpy(copy, text, size);
    base_strs.used += size;
    return copy;
}

void _record(const char* text) {
    DictEntry* e = dict_entry(&base_dict, text);
    if (e) {
        // The count is kept in the pointer itself, which is never dereferenced.
        e->value = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(e->value) + 1);
        return;
    }
    dict_insert(&base_dict, _base_copy(text), reinterpret_cast<void*>(uintptr_t(1)));
}

// Adds every recorded text that base.loc lacks, after its entries.
void _loc_write_base(void) {
    MmlDocument doc;
    if (file_exists(BASE_PATH)) {
        char* text = txtfile_read(BASE_PATH);
        bool parsed = mml_deserialize(&doc, text);
        mem_free(text);
        if (!parsed)
            LOG_ERROR("Can't parse %s", BASE_PATH);
    } else {
        mml_empty(&doc);
        mml_set_name(&doc, mml_root(&doc), "lang");
        mml_setval_str(&doc, mml_root(&doc), "base");
    }
    NodeIdx root = mml_root(&doc);
    // Leaves only the new texts to append. This uses up base_dict, so recording has to stop
    // afterwards.
    for (NodeIdx n = mml_get_first_child(&doc, root); n; n = mml_get_next(&doc, n))
        dict_delete(&base_dict, mml_get_name(&doc, n));
    for (DictEntry* e = dict_next(&base_dict, nullptr); e; e = dict_next(&base_dict, e))
        if (e->value)
            mml_append(&doc, root, mml_node(&doc, e->key, e->key));
    char* out = mml_serialize(&doc);
    if (!file_replace(BASE_PATH, out, strlen(out)))
        LOG_WARNING("%s could not be written, the previous file is kept", BASE_PATH);
    mem_free(out);
    mml_free(&doc);
}

void _stop_recording(void) {
    // base_dict is set up only while genbase is true, so there is nothing to free otherwise.
    if (!genbase)
        return;
    dict_free(&base_dict);
    mem_free(base_strs.data);
    base_strs.data = nullptr;
    base_strs.used = base_strs.reserved = 0;
    genbase = false;
}

}  // namespace

extern "C" void loc_init(const char*, bool no_base) {
    // A repeated call discards what was recorded so far without writing it.
    _stop_recording();
    genbase = !no_base;
    if (!genbase)
        return;
    dict_init(&base_dict);
    base_strs.data = static_cast<char*>(MEM_ALLOC(INITIAL_BASE_BYTES));
    base_strs.used = 0;
    base_strs.reserved = INITIAL_BASE_BYTES;
}

extern "C" void loc_select(const char* lang_path) {
    if (current_lang && strcmp(current_lang, lang_path) == 0)
        return;
    _forget_language();
    if (strcmp(lang_path, "base") == 0)
        return;

    char* text = txtfile_read(lang_path);
    const bool parsed = mml_deserialize(&loc_mml, text);
    mem_free(text);
    if (!parsed)
        LOG_ERROR("Unable to parse lang %s", lang_path);
    // Set only after a successful parse, so _forget_language never frees a dictionary that was not
    // set up.
    current_lang = strclone(lang_path);
    dict_init(&loc_dict);
    NodeIdx root = mml_root(&loc_mml);
    for (NodeIdx n = mml_get_first_child(&loc_mml, root); n; n = mml_get_next(&loc_mml, n))
        dict_insert(&loc_dict, mml_get_name(&loc_mml, n), const_cast<char*>(mml_getval_str(&loc_mml, n)));
    passthrough = false;
}

extern "C" const char* loc_str(const char* text) {
    // Comes before the passthrough return, so texts are recorded even with no language selected.
    if (genbase)
        _record(text);
    if (passthrough)
        return text;
    const char* translation = static_cast<const char*>(dict_get(&loc_dict, text));
    if (translation)
        return translation;
    LOG_WARNING("Can't translate string \"%s\"", text);
    return text;
}

extern "C" void loc_close(void) {
    if (genbase)
        _loc_write_base();
    _stop_recording();
    _forget_language();
    passthrough = true;
}
