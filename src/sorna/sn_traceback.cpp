// Writes a Lua call stack as text into a buffer of fixed size, cut off when full. `_traceback`
// walks the levels and `_describe` words each one, with `_find_name` searching the globals and
// state tables for functions that Lua gives no name. The error handler stores a stack only while
// none is kept, so it must be forgotten after each report before another can be stored. The fatal
// error path writes to the caller's buffer instead.
#define MEM_FILE "src\\sorna\\sn_traceback"

#include "sorna/sn_traceback.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The levels shown from the innermost, and from the outermost, of a deep stack.
constexpr int kFirstLevels = 12;
constexpr int kLastLevels = 10;

char kept[4096];
bool has_kept;

struct Text {
    char* out;
    size_t size;
    size_t len;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= size)
            return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(out + len, size - len, format, args);
        va_end(args);
        // vsnprintf returns the length the whole text would need, so a cut piece must not be added
        // in full: with size 10, len 7 and n 5, two characters fit and `len` becomes 9.
        if (n > 0)
            len = len + size_t(n) < size ? len + size_t(n) : size - 1;
    }
};

// The string key under which table `t` holds the function at `fn`.
bool _key_of(lua_State* l, int fn, int t, char* name, size_t size) {
    lua_pushnil(l);
    while (lua_next(l, t)) {
        // The type test comes first, because lua_tostring would change a number key in place and
        // upset lua_next.
        if (lua_type(l, -2) == LUA_TSTRING && lua_rawequal(l, -1, fn)) {
            snprintf(name, size, "%s", lua_tostring(l, -2));
            lua_pop(l, 2);
            return true;
        }
        lua_pop(l, 1);
    }
    return false;
}

// A function the engine called by value has no name at its call: it is
// named after the global, or the state hook, that holds it.
bool _find_name(lua_State* l, lua_Debug* ar, char* name, size_t size) {
    // The deepest point holds eight values: the function, the globals, `states`, `storage` and two
    // pairs of key and value.
    if (!lua_checkstack(l, 8))
        return false;
    int top = lua_gettop(l);
    lua_getinfo(l, "f", ar);
    lua_pushvalue(l, LUA_GLOBALSINDEX);
    bool found = _key_of(l, top + 1, top + 2, name, size);
    if (!found) {
        lua_getfield(l, top + 2, "states");
        if (lua_istable(l, -1))
            lua_getfield(l, -1, "storage");
        // If `states` was no table, this tests that same value again and skips the search.
        if (lua_istable(l, -1)) {
            int storage = lua_gettop(l);
            lua_pushnil(l);
            while (!found && lua_next(l, storage)) {
                if (lua_istable(l, -1))
                    found = _key_of(l, top + 1, lua_gettop(l), name, size);
                lua_pop(l, 1);
            }
        }
    }
    lua_settop(l, top);
    return found;
}

// "function 'update'", "main chunk", "function <file:12>" or "?".
void _describe(lua_State* l, lua_Debug* ar, char* what, size_t size) {
    char name[64];
    if (*ar->namewhat)
        snprintf(what, size, "function '%s'", ar->name);
    else if (*ar->what == 'm')
        snprintf(what, size, "main chunk");
    else if (*ar->what == 'C' || *ar->what == 't')
        snprintf(what, size, "?");
    else if (_find_name(l, ar, name, sizeof(name)))
        snprintf(what, size, "function '%s'", name);
    else
        snprintf(what, size, "function <%s:%d>", ar->short_src, ar->linedefined);
}

void _traceback(lua_State* l, int first, Text* t) {
    t->add("stack traceback:");
    lua_Debug ar;
    int level = first;
    bool first_part = true;
    while (lua_getstack(l, level++, &ar)) {
        // With `first` 1 and levels up to 29, levels 1 to 12 are printed; `level` is then 14 and
        // moves up to 20, so 20 to 29 follow the dots.
        if (first_part && level > first + kFirstLevels) {
            first_part = false;
            if (lua_getstack(l, level + kLastLevels, &ar)) {
                t->add("\n\t...");
                while (lua_getstack(l, level + kLastLevels, &ar))
                    ++level;
                continue;
            }
            // The probe above used `ar` for another level, so the level in hand is fetched again.
            lua_getstack(l, level - 1, &ar);
        }
        lua_getinfo(l, "Sln", &ar);
        char what[160];
        _describe(l, &ar, what, sizeof(what));
        if (ar.currentline > 0)
            t->add("\n\t%s:%d: in %s", ar.short_src, ar.currentline, what);
        else if (strcmp(what, "?") == 0)
            t->add("\n\t%s: ?", ar.short_src);
        else
            t->add("\n\t%s: in %s", ar.short_src, what);
    }
}

}  // namespace

extern "C" int sorna_traceback_handler(lua_State* l) {
    if (!has_kept) {
        Text t{kept, sizeof(kept), 0};
        kept[0] = '\0';
        // Level 0 is this handler itself, so the text starts at its caller.
        _traceback(l, 1, &t);
        has_kept = true;
    }
    return 1;
}

extern "C" const char* sorna_traceback_kept(void) { return has_kept ? kept : ""; }

extern "C" void sorna_traceback_forget(void) { has_kept = false; }

extern "C" void sorna_traceback_where(lua_State* l, char* out, size_t size) {
    Text t{out, size, 0};
    out[0] = '\0';
    if (!l)
        return;
    lua_Debug ar;
    for (int level = 0; lua_getstack(l, level, &ar); ++level) {
        lua_getinfo(l, "Sln", &ar);
        // C functions have no current line, so the first level with one is the script position.
        if (ar.currentline <= 0)
            continue;
        char what[160];
        _describe(l, &ar, what, sizeof(what));
        t.add("  in %s:%d (%s)\n", ar.short_src, ar.currentline, what);
        _traceback(l, 0, &t);
        return;
    }
}
