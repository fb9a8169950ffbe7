#define MEM_FILE "src\\sorna\\sn_mml"

#include "sorna/sn_mml.h"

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

int _read_text(lua_State* l, const char* text, const char* message) {
    MmlDocument doc;
    if (!mml_deserialize(&doc, text))
        return luaL_error(l, "%s", message);
    _push_tree(l, &doc);
    mml_free(&doc);
    return 1;
}

// The name or value of the node table at `index`: a string, or a number
// in its string form; null for anything else. The text stays on the stack.
const char* _push_text(lua_State* l, int index, const char* field) {
    lua_pushstring(l, field);
    lua_rawget(l, index);
    int type = lua_type(l, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return nullptr;
    return lua_tostring(l, -1);
}

// Pushes the name and value of the node table at `index`; false (the stack
// as it was) when it is not a table or lacks either.
bool _push_texts(lua_State* l, int index) {
    if (!lua_istable(l, index))
        return false;
    int top = lua_gettop(l);
    if (_push_text(l, index, "name") && _push_text(l, index, "value"))
        return true;
    lua_settop(l, top);
    return false;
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
// usable name or value, or a table that contains itself, frees the document
// and returns false.
bool _build(lua_State* l, int index, MmlDocument* doc) {
    mml_empty(doc);
    // The tables on the path from the root: path[depth] and on_path[table].
    lua_newtable(l);
    int path = lua_gettop(l);
    lua_newtable(l);
    int on_path = lua_gettop(l);

    bool ok = _push_texts(l, index);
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
            lua_pushnil(l);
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
        bool cycle = lua_toboolean(l, -1);
        lua_pop(l, 1);
        if (cycle || !_push_texts(l, table)) {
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
    if (!ok)
        mml_free(doc);
    return ok;
}

char* _to_text(lua_State* l, const char* fname) {
    MmlDocument doc;
    if (!_build(l, 1, &doc))
        sorna_error(l, SORNA_BADARGS, fname);
    char* text = mml_serialize(&doc);
    mml_free(&doc);
    return text;
}

int sn_mml_read(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    char* text = txtfile_read(path);
    MmlDocument doc;
    bool parsed = mml_deserialize(&doc, text);
    mem_free(text);
    if (!parsed)
        return luaL_error(l, "Unable to read mml from file");
    _push_tree(l, &doc);
    mml_free(&doc);
    return 1;
}

int sn_mml_read_str(lua_State* l) {
    return _read_text(l, luaL_checkstring(l, 1), "Unable to read mml from string");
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
