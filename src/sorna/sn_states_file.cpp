#define MEM_FILE "src\\sorna\\sn_states_file"

// Save files of the state stack ("MSV0"), all numbers 32-bit little-endian:
// the magic, the number of states, then per state from the bottom of the
// stack its name length and name, and the length and bytes of the string
// its save hook returned.

#include <cstdio>
#include <cstring>

#include "memory.h"
#include "sorna/sn_states_stack.h"
#include "utils.h"

namespace {

constexpr uint32_t MSV0_MAGIC = 0x3056534D;

void _put_u32(char*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t _get_u32(const unsigned char* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The whole image replaces `path` only once it is completely on disk.
void _write_replacing(const char* path, const char* bytes, size_t size) {
    ReplacingFile r;
    if (!file_replace_open(&r, path))
        LOG_ERROR("Unable to open file %s for writing", path);
    fwrite(bytes, 1, size, r.f);
    if (!file_replace_commit(&r))
        LOG_ERROR("File writing error");
}

bool _read_at(FILE* f, uint32_t pos, void* dest, uint32_t size) {
    return fseek(f, static_cast<long>(pos), SEEK_SET) == 0 && fread(dest, 1, size, f) == size;
}

}  // namespace

extern "C" void sorna_states_save(const char* path) {
    // Every state's string is collected before anything is written: a save
    // hook that fails must not cost the previous file. The stack is taken
    // before the first hook runs, and the file is written from that copy.
    int32_t stack[STATES_MAX_STACK];
    const uint32_t count = states.size;
    memcpy(stack, states.stack, sizeof(stack[0]) * count);
    StateBlob saved[STATES_MAX_STACK] = {};
    size_t size = 8;
    for (uint32_t i = 0; i < count; ++i) {
        states_call(stack[i], STATE_SAVE, 0.0f, nullptr, &saved[i]);
        size += 8 + strlen(states.names[stack[i]]) + saved[i].len;
    }
    char* bytes = static_cast<char*>(MEM_ALLOC(size));
    char* p = bytes;
    _put_u32(p, MSV0_MAGIC);
    _put_u32(p, count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = states.names[stack[i]];
        uint32_t name_len = static_cast<uint32_t>(strlen(name));
        _put_u32(p, name_len);
        memcpy(p, name, name_len);
        p += name_len;
        _put_u32(p, static_cast<uint32_t>(saved[i].len));
        if (saved[i].len)
            memcpy(p, saved[i].data, saved[i].len);
        p += saved[i].len;
        mem_free(saved[i].data);
    }
    _write_replacing(path, bytes, size);
    mem_free(bytes);
}

extern "C" bool sorna_states_load(const char* path) {
    if (!file_exists(path))
        return false;
    FILE* f = file_open(path);
    uint32_t size = static_cast<uint32_t>(file_size(f));
    unsigned char head[8];
    if (size < 4 || !_read_at(f, 0, head, 4) || _get_u32(head) != MSV0_MAGIC) {
        file_close(f);
        return false;
    }

    // Everything the file records is checked before the stack changes.
    const char* damage = nullptr;
    uint32_t count = 0;
    int32_t indices[STATES_MAX_STACK];
    uint32_t data_pos[STATES_MAX_STACK], data_len[STATES_MAX_STACK];
    if (size < 8 || !_read_at(f, 4, head + 4, 4)) {
        damage = "truncated";
    } else {
        count = _get_u32(head + 4);
        if (count > STATES_MAX_STACK - states.size)
            damage = "more states than the stack has room for";
    }
    uint32_t pos = 8;
    for (uint32_t i = 0; !damage && i < count; ++i) {
        unsigned char len_bytes[4];
        char name[STATES_NAME_MAX];
        if (size - pos < 4 || !_read_at(f, pos, len_bytes, 4)) {
            damage = "truncated";
            break;
        }
        uint32_t name_len = _get_u32(len_bytes);
        pos += 4;
        if (name_len > STATES_NAME_MAX) {
            damage = "state name too long";
            break;
        }
        if (size - pos < name_len || !_read_at(f, pos, name, name_len)) {
            damage = "truncated";
            break;
        }
        pos += name_len;
        indices[i] = states_find(name, name_len);
        if (indices[i] < 0) {
            damage = "unknown state";
            break;
        }
        if (size - pos < 4 || !_read_at(f, pos, len_bytes, 4)) {
            damage = "truncated";
            break;
        }
        pos += 4;
        data_len[i] = _get_u32(len_bytes);
        if (data_len[i] > size - pos) {
            damage = "truncated";
            break;
        }
        data_pos[i] = pos;
        pos += data_len[i];
    }
    if (damage || count == 0) {
        if (damage)
            LOG_WARNING("Unable to load states from %s: %s", path, damage);
        file_close(f);
        return false;
    }

    for (uint32_t i = 0; i < count; ++i) {
        StateBlob data{static_cast<char*>(MEM_ALLOC(size_t{data_len[i]} + 1)), data_len[i]};
        bool read = _read_at(f, data_pos[i], data.data, data_len[i]);
        data.data[data.len] = '\0';
        if (!read) {
            mem_free(data.data);
            file_close(f);
            LOG_ERROR("File reading error. Unexpected EOF?");
        }
        // A load hook may have pushed states of its own.
        if (states.size >= STATES_MAX_STACK)
            LOG_ERROR("%s", states_stack_full_msg);
        states.stack[states.size++] = indices[i];
        states_call(indices[i], STATE_LOAD, 0.0f, &data, nullptr);
        mem_free(data.data);
    }
    file_close(f);
    return true;
}

