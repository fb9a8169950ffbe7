// "KVS0" key-value store files (keyval_init). A refused file must leave no
// engine allocation behind. A loaded store gives every pair the file holds;
// a few keys are then written (one with a text taken from the store itself),
// the store is saved, and loading the saved file gives the same pairs.
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "keyval.h"

namespace {

using Pairs = std::map<std::string, std::string>;

uint32_t le32(const std::string& b, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The pairs of a file the store accepted: slot by slot, a key met again
// takes the later value.
Pairs stored_pairs(const std::string& file) {
    Pairs pairs;
    uint64_t n_slots = uint64_t(le32(file, 20)) + 1;
    uint32_t base = le32(file, 28);
    const char* texts = file.data() + 44 + n_slots * 16;
    for (uint64_t i = 0; i < n_slots; ++i) {
        uint32_t key = le32(file, 44 + i * 16);
        if (key)
            pairs[texts + (key - base)] = texts + (le32(file, 44 + i * 16 + 4) - base);
    }
    return pairs;
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void expect_store_holds(const Pairs& pairs) {
    for (const auto& [key, value] : pairs) {
        const char* got = keyval_get(key.c_str(), nullptr);
        if (!got || value != got || keyval_get_bool(key.c_str(), value.empty()) != !value.empty())
            abort();
        keyval_get_int(key.c_str(), 0);
        keyval_get_float(key.c_str(), 0.0);
    }
}

// Writes a few keys, and records what the store now holds for them.
void write_some(Pairs* pairs, const uint8_t* data, size_t size) {
    auto record = [&](const std::string& key) { (*pairs)[key] = keyval_get(key.c_str(), ""); };
    if (!pairs->empty()) {
        // The first key takes the last key's value, passed as the store's own text.
        const std::string first = pairs->begin()->first, last = pairs->rbegin()->first;
        keyval_set(first.c_str(), keyval_get(last.c_str(), nullptr));
        record(first);
        if ((*pairs)[first] != (*pairs)[last])
            abort();
    }
    int32_t number = 0;
    memcpy(&number, data, size < sizeof(number) ? size : sizeof(number));
    keyval_set("fuzz.text", "a value");
    keyval_set_int("fuzz.int", number);
    keyval_set_float("fuzz.float", number / 7.0);
    keyval_set_bool("fuzz.bool", number & 1);
    for (const char* key : {"fuzz.text", "fuzz.int", "fuzz.float", "fuzz.bool"})
        record(key);
    if (keyval_get_int("fuzz.int", ~number) != number || keyval_get_bool("fuzz.bool", !(number & 1)) != (number & 1))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".kvs");
    uint32_t before = fuzz::bytes_in_use();
    if (!fuzz::run([&] { keyval_init(path); })) {
        fuzz::expect_no_growth(before);
        return 0;
    }
    Pairs pairs = stored_pairs(std::string(reinterpret_cast<const char*>(data), size));
    expect_store_holds(pairs);
    write_some(&pairs, data, size);
    expect_store_holds(pairs);
    keyval_close();

    // The saved store: it loads, holds the same pairs and nothing else.
    if (!fuzz::run([&] { keyval_init(path); }))
        abort();
    expect_store_holds(pairs);
    if (stored_pairs(read_file(path)) != pairs)
        abort();
    keyval_close();
    fuzz::expect_no_growth(before);
    return 0;
}
