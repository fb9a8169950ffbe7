#define MEM_FILE "src\\sorna\\sn_mml"

#include "sorna/sn_mml.h"

#include <cstring>

#include "darray.h"
#include "memory.h"
#include "mml.h"
#include "utils.h"

namespace {

// Both directions walk the tree with an explicit stack: a document nests as
// deep as its text does, and a script's tables as deep as it likes.

void _push_node(lua_State* l, MmlDocument* doc, NodeIdx node) {
    lua_createtable(l, 0, 3);
    lua_pushstring(l, mml_get_name(doc, node));
    lua_setfield(l, -2, "name");
    lua_pushstring(l, mml_getval_str(doc, node));
    lua_setfield(l, -2, "value");
}

// Pushes the root's table.
void _push_tree(lua_State* l, MmlDocument* doc) {
    // Node index + 1 -> its table, for the nodes whose children are pending.
    lua_newtable(l);
    int tables = lua_gettop(l);
    _push_node(l, doc, mml_root(doc));
    lua_pushvalue(l, -1);
    lua_rawseti(l, tables, 1);

    DArray pending = darray_create(sizeof(NodeIdx), 16);
    NodeIdx root = mml_root(doc);
    darray_append(&pending, &root);
    while (pending.size) {
        NodeIdx parent = static_cast<NodeIdx*>(pending.data)[--pending.size];
        lua_rawgeti(l, tables, static_cast<int>(parent) + 1);
        lua_pushnil(l);
        lua_rawseti(l, tables, static_cast<int>(parent) + 1);
        NodeIdx child = mml_get_first_child(doc, parent);
        if (child) {
            lua_newtable(l);
            for (int i = 1; child; child = mml_get_next(doc, child), ++i) {
                _push_node(l, doc, child);
                lua_pushvalue(l, -1);
                lua_rawseti(l, tables, static_cast<int>(child) + 1);
                lua_rawseti(l, -2, i);
                darray_append(&pending, &child);
            }
            lua_setfield(l, -2, "childs");
        }
        lua_pop(l, 1);
    }
    darray_free(&pending);
    lua_remove(l, tables);
}

// MML text ends at a zero byte: a text that holds one is refused rather
// than read only up to it.
bool _deserialize_whole(MmlDocument* doc, const char* text, size_t size) {
    return strlen(text) == size && mml_deserialize(doc, text);
}

int _read_text(lua_State* l, const char* text, size_t size, const char* message) {
    MmlDocument doc;
    if (!_deserialize_whole(&doc, text, size))
        return luaL_error(l, "%s", message);
    _push_tree(l, &doc);
    mml_free(&doc);
    return 1;
}

// Why a tree cannot be written; null when it can.
const char* const BAD_NODE = "bad node";
const char* const ZERO_BYTE = "names and values cannot hold zero bytes";
const char* const SHARED = "a table appears twice in the tree";
const char* const TOO_LARGE = "the document is too large to write";

// The name or value of the node table at `index`: a string, or a number
// in its string form. The text stays on the stack. Returns why not.
const char* _push_text(lua_State* l, int index, const char* field) {
    lua_pushstring(l, field);
    lua_rawget(l, index);
    int type = lua_type(l, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return BAD_NODE;
    size_t len;
    const char* text = lua_tolstring(l, -1, &len);
    return strlen(text) == len ? nullptr : ZERO_BYTE;
}

// Pushes the name and value of the node table at `index`; on failure (not
// a table, either missing or holding a zero byte) the stack stays as it was
// and the reason is returned.
const char* _push_texts(lua_State* l, int index) {
    if (!lua_istable(l, index))
        return BAD_NODE;
    int top = lua_gettop(l);
    const char* why = _push_text(l, index, "name");
    if (!why)
        why = _push_text(l, index, "value");
    if (why)
        lua_settop(l, top);
    return why;
}

// The length of the node table's childs array; 0 when childs is not a table.
int _child_count(lua_State* l, int index) {
    lua_pushliteral(l, "childs");
    lua_rawget(l, index);
    int n = lua_istable(l, -1) ? static_cast<int>(lua_objlen(l, -1)) : 0;
    lua_pop(l, 1);
    return n;
}

struct Level {
    NodeIdx node;
    NodeIdx last_child;
    int next;   // next entry of childs
    int count;  // entries of childs
};

// Builds `doc` from the node table at `index`. On a node table without a
// usable name or value, or a table met a second time (a cycle, or one
// table shared by two parents, which would be written once per path),
// frees the document and returns why.
const char* _build(lua_State* l, int index, MmlDocument* doc) {
    mml_empty(doc);
    // The tables on the path from the root, path[depth], and every table
    // met so far, seen[table] (1 while on the path).
    lua_newtable(l);
    int path = lua_gettop(l);
    lua_newtable(l);
    int on_path = lua_gettop(l);

    const char* why = _push_texts(l, index);
    bool ok = !why;
    if (ok) {
        mml_set_name(doc, mml_root(doc), lua_tostring(l, -2));
        mml_setval_str(doc, mml_root(doc), lua_tostring(l, -1));
        lua_pop(l, 2);
    }
    DArray levels = darray_create(sizeof(Level), 16);
    if (ok) {
        lua_pushvalue(l, index);
        lua_rawseti(l, path, 1);
        lua_pushvalue(l, index);
        lua_pushboolean(l, 1);
        lua_rawset(l, on_path);
        Level root = {mml_root(doc), 0, 1, _child_count(l, index)};
        darray_append(&levels, &root);
    }
    while (ok && levels.size) {
        int depth = static_cast<int>(levels.size);
        Level* top = static_cast<Level*>(darray_get(&levels, levels.size - 1));
        lua_rawgeti(l, path, depth);
        int table = lua_gettop(l);
        if (top->next > top->count) {
            lua_pushinteger(l, 2);
            lua_rawset(l, on_path);
            levels.size--;
            continue;
        }
        lua_pushliteral(l, "childs");
        lua_rawget(l, table);
        lua_rawgeti(l, -1, top->next++);
        lua_replace(l, table);
        lua_pop(l, 1);
        // The child is now at `table`.
        lua_pushvalue(l, table);
        lua_rawget(l, on_path);
        bool cycle = lua_type(l, -1) == LUA_TBOOLEAN;
        bool shared = lua_type(l, -1) == LUA_TNUMBER;
        lua_pop(l, 1);
        why = cycle ? BAD_NODE : shared ? SHARED : _push_texts(l, table);
        if (why) {
            ok = false;
            break;
        }
        NodeIdx node = mml_node(doc, lua_tostring(l, -2), lua_tostring(l, -1));
        lua_pop(l, 2);
        // Linked by hand: appending walks all earlier siblings.
        if (top->last_child)
            mml_get_nodeptr(doc, top->last_child)->next = node;
        else
            mml_append(doc, top->node, node);
        top->last_child = node;

        lua_pushvalue(l, table);
        lua_pushboolean(l, 1);
        lua_rawset(l, on_path);
        Level child = {node, 0, 1, _child_count(l, table)};
        lua_rawseti(l, path, depth + 1);
        darray_append(&levels, &child);
    }
    darray_free(&levels);
    lua_settop(l, path - 1);
    // A deep tree writes each line indented by its depth: its text may
    // outgrow what can be written however few nodes it has.
    if (ok && mml_serialized_length(doc) >= UINT32_MAX)
        why = TOO_LARGE;
    if (why)
        mml_free(doc);
    return why;
}

char* _to_text(lua_State* l, const char* fname) {
    MmlDocument doc;
    const char* why = _build(l, 1, &doc);
    if (why == BAD_NODE)
        sorna_error(l, SORNA_BADARGS, fname);
    if (why)
        luaL_error(l, "%s: %s", fname, why);
    char* text = mml_serialize(&doc);
    mml_free(&doc);
    return text;
}

int sn_mml_read(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    size_t size;
    char* text = txtfile_read_bytes(path, &size);
    MmlDocument doc;
    bool parsed = _deserialize_whole(&doc, text, size);
    mem_free(text);
    if (!parsed)
        return luaL_error(l, "Unable to read mml from file");
    _push_tree(l, &doc);
    mml_free(&doc);
    return 1;
}

int sn_mml_read_str(lua_State* l) {
    size_t size;
    const char* text = luaL_checklstring(l, 1, &size);
    return _read_text(l, text, size, "Unable to read mml from string");
}

int sn_mml_write(lua_State* l) {
    const char* path = luaL_checkstring(l, 2);
    char* text = _to_text(l, "mml.write");
    txtfile_write(path, text);
    mem_free(text);
    return 0;
}

int sn_mml_write_str(lua_State* l) {
    char* text = _to_text(l, "mml.write_str");
    lua_pushstring(l, text);
    mem_free(text);
    return 1;
}

const luaL_Reg mml_funcs[] = {
    {"read", sn_mml_read},
    {"read_str", sn_mml_read_str},
    {"write", sn_mml_write},
    {"write_str", sn_mml_write_str},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_mml(lua_State* l) {
    sorna_register_table(l, "mml", mml_funcs);
    return 0;
}
