// "KVJ0" journals of the key-value store, replayed onto a fixed snapshot at
// keyval_init. The input's first byte picks what the target mends before
// writing the rest as the journal: bit 0, the header (bound to the
// snapshot); bit 1, every record's CRC. The store must then hold the
// snapshot's pairs updated by every whole record before the first one that
// is not (worked out here on its own); a save after the replay follows the
// last whole record; closing leaves the snapshot alone, with the same pairs,
// and no engine allocation.
#include <zlib.h>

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

void put_le32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

uint32_t crc(const std::string& b, size_t at, size_t size, uint32_t start = 0) {
    return uint32_t(crc32(start, reinterpret_cast<const Bytef*>(b.data() + at), uInt(size)));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

const Pairs SNAPSHOT_PAIRS = {{"name", "Ada"}, {"score", "3"}, {"music", ""}};

// The snapshot every input extends, made once by the store itself.
const std::string& snapshot_bytes(const std::string& path) {
    static const std::string bytes = [&] {
        remove(path.c_str());
        remove((path + ".journal").c_str());
        keyval_init(path.c_str());
        for (const auto& [key, value] : SNAPSHOT_PAIRS)
            keyval_set(key.c_str(), value.c_str());
        keyval_close();
        return read_file(path);
    }();
    return bytes;
}

// The records' pairs, in order, as far as the records are whole; with
// mend_crcs the records' CRCs are first made right.
void replay(std::string& journal, bool mend_crcs, Pairs* pairs) {
    size_t at = 20;
    while (journal.size() - at >= 8) {
        uint32_t size = le32(journal, at);
        if (size > journal.size() - at - 8)
            break;
        uint32_t sum = crc(journal, at + 8, size, crc(journal, at, 4));
        if (mend_crcs)
            put_le32(journal, at + 4, sum);
        if (le32(journal, at + 4) != sum)
            break;
        Pairs record;
        size_t p = at + 8, end = at + 8 + size;
        bool whole = true;
        while (whole && p < end) {
            std::string texts[2];
            for (std::string& text : texts) {
                if (end - p < 4 || le32(journal, p) > end - p - 4) {
                    whole = false;
                    break;
                }
                text = journal.substr(p + 4, le32(journal, p));
                p += 4 + text.size();
                whole = whole && text.find('\0') == std::string::npos;
            }
            if (whole)
                record[texts[0]] = texts[1];
        }
        if (!whole)
            break;
        for (const auto& [key, value] : record)
            (*pairs)[key] = value;
        at = end;
    }
}

void expect_store_holds(const Pairs& pairs) {
    for (const auto& [key, value] : pairs) {
        const char* got = keyval_get(key.c_str(), nullptr);
        if (!got || value != got)
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    if (size == 0)
        return 0;
    // Saves wait for the disk: in memory (tmpfs) they run much faster.
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    const std::string path = folder + "trevan_fuzz_" + std::to_string(getpid()) + ".kvs";
    const std::string journal_path = path + ".journal";
    const std::string& snapshot = snapshot_bytes(path);
    uint32_t before = fuzz::bytes_in_use();

    std::string journal(reinterpret_cast<const char*>(data + 1), size - 1);
    bool bound = false;
    if (data[0] & 1) {
        if (journal.size() < 20)
            journal.resize(20);
        journal.replace(0, 4, "KVJ0");
        put_le32(journal, 4, uint32_t(snapshot.size()));
        put_le32(journal, 8, 0);
        put_le32(journal, 12, crc(snapshot, 0, snapshot.size()));
        put_le32(journal, 16, crc(journal, 0, 16));
    }
    if (journal.size() >= 20 && journal.compare(0, 4, "KVJ0") == 0 && le32(journal, 4) == snapshot.size() &&
        le32(journal, 8) == 0 && le32(journal, 12) == crc(snapshot, 0, snapshot.size()) &&
        le32(journal, 16) == crc(journal, 0, 16))
        bound = true;
    Pairs pairs = SNAPSHOT_PAIRS;
    if (bound)
        replay(journal, data[0] & 2, &pairs);
    write_file(path, snapshot);
    write_file(journal_path, journal);

    if (!fuzz::run([&] { keyval_init(path.c_str()); }))
        abort();
    expect_store_holds(pairs);
    // A save after the replay, and the files as a crash would leave them.
    keyval_set("fuzz.after", "replay");
    pairs["fuzz.after"] = "replay";
    keyval_flush();
    const std::string saved_snapshot = read_file(path), saved_journal = read_file(journal_path);
    keyval_close();
    if (access(journal_path.c_str(), F_OK) == 0)
        abort();

    write_file(path, saved_snapshot);
    write_file(journal_path, saved_journal);
    if (!fuzz::run([&] { keyval_init(path.c_str()); }))
        abort();
    expect_store_holds(pairs);
    keyval_close();
    if (!fuzz::run([&] { keyval_init(path.c_str()); }))
        abort();
    expect_store_holds(pairs);
    keyval_close();
    fuzz::expect_no_growth(before);
    return 0;
}
