// The conversion of tmx2btm: a Tiled map (and the tilesets and images it
// names) into the bytes of a BTM0 tilemap and its atlas PNGs, all in
// memory. The caller reads the files the map names and writes the results.
#ifndef TREVAN_TMX2BTM_CONVERT_H
#define TREVAN_TMX2BTM_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tmx2btm {

// Every input file, as read, and a map or tileset text once unpacked.
constexpr size_t MAX_FILE_BYTES = size_t(64) << 20;
constexpr size_t MAX_TEXT_BYTES = size_t(256) << 20;

// What the map cannot be converted for, said in a line.
struct Refused {
    std::string message;
};

// BTM0 stores 16 bits per cell of a layer in blocks of at most 2^32 - 1 bytes.
constexpr uint64_t MAX_CELLS = 0x7FFFFFFFu;

struct Options {
    std::string map, out;  // paths as given
    std::string collision_layer, collision_property, texture_prefix;
    // The largest map converted, in cells. A map without tile layers costs
    // time and memory by its declared size alone (its collision grid is
    // still written whole); the fuzz target keeps that small.
    uint64_t max_cells = MAX_CELLS;
};

// The bytes of a file the map names (the map itself first): false when there
// is no such file; throws Refused when it may not be read (not a regular
// file, or larger than MAX_FILE_BYTES).
using ReadFile = std::function<bool(const std::string& path, std::string* bytes)>;

struct OutputFile {
    std::string path;
    std::string bytes;
};

struct Result {
    std::vector<OutputFile> files;  // the atlases, then the map
    std::string summary;            // one line: sizes and counts
    std::vector<std::string> notes; // what was changed to fit, a line each
};

// Throws Refused for anything BTM0 cannot hold or the files do not give.
Result convert(const Options& options, const ReadFile& read);

}  // namespace tmx2btm

#endif
