// sprpack: packs a folder of PNG images into power-of-two atlas PNGs, a
// sprite sheet description (for sprsheet.init) and an animation description
// (for anim.init).
//
//   sprpack [options] INPUT_FOLDER OUT
//
// Writes OUT.mml, OUT.png (OUT_2.png, ... when one atlas is not enough) and,
// when there are sequences, OUT_anims.mml. See README.md beside this file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "image.h"
#include "memory.h"
#include "pack.h"
#include "utils.h"

namespace {

using sprpack::fail;
using sprpack::Item;
using sprpack::Options;
using sprpack::Picture;

// Turns the command line into settings, reads and groups the PNG files, and hands them to the
// packing functions that place, paint and describe them. The settings pass by const reference
// through the whole run, and the images travel as a vector of items that shaping sizes, packing
// places and painting reads, so those steps must run in that order. Reading and packing finish
// before the first output is written, so input refused by either leaves no files behind. Failures
// are thrown as sprpack::Error and end in main as one message and exit code 1.
const char* const USAGE =
    "usage: sprpack [options] INPUT_FOLDER OUT\n"
    "  writes OUT.mml (sprite sheet), OUT.png (+ OUT_2.png, ...) and OUT_anims.mml\n"
    "  --prefix P          texture folder as the game loads it (default: the folder of OUT)\n"
    "  --max-size N        largest atlas side, a power of two 64-16384 (default 2048)\n"
    "  --padding N         texels around each image, 0-16 (default 1)\n"
    "  --no-trim           keep transparent borders\n"
    "  --pivot X,Y         pivot as fractions of the image size (default 0.5,0.5)\n"
    "  --pivot NAME=X,Y    the pivot of one sprite\n"
    "  --fps N             frame rate of every sequence (default 10)\n"
    "  --fps NAME=N        the frame rate of one sequence\n"
    "  --stop NAME         the sequence stays on its last frame instead of looping\n"
    "  --strip NAME=WxH    NAME.png is a strip of WxH frames (rows left to right, top to bottom)\n";

// Bounds on what a folder may ask for, so hostile input ends with a message.
constexpr size_t MAX_FILES = 4096;
// 2^26 is 67,108,864 texels, or 256 MiB at four bytes each, counted over the whole folder.
constexpr uint64_t MAX_TOTAL_PIXELS = uint64_t{1} << 26;
constexpr size_t MAX_NAME = 31;
constexpr uint32_t MAX_PADDING = 16;
constexpr uint32_t MAX_FPS = 1000;
constexpr size_t MAX_PREFIX = 200;

// Explicit ranges keep the answer independent of the locale. A byte outside ASCII matches none of
// them, and neither does a slash, so a checked name cannot contain a folder.
bool _is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

void _check_name(const std::string& name, const std::string& what) {
    if (name.empty() || name.size() > MAX_NAME)
        fail(what + " '" + name + "': names are 1 to " + std::to_string(MAX_NAME) + " characters");
    for (char c : name)
        if (!_is_name_char(c))
            fail(what + " '" + name + "': names use only letters, digits, '_', '-' and '.'");
}

uint32_t _parse_uint(const std::string& text, uint32_t low, uint32_t high, const std::string& what) {
    // With at most nine digits the largest value is 999999999, which fits 32 bits, so stoul cannot
    // throw and the cast loses nothing. The digits-only test also refuses signs, blanks and
    // trailing text, which stoul would let through.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        fail(what + ": '" + text + "' is not a whole number");
    uint32_t v = static_cast<uint32_t>(std::stoul(text));
    if (v < low || v > high)
        fail(what + ": " + text + " is outside " + std::to_string(low) + "-" + std::to_string(high));
    return v;
}

std::pair<double, double> _parse_pivot(const std::string& text) {
    double x = 0, y = 0;
    char extra = 0;
    // The %c catches trailing text: "0.5,1" converts two fields, while "0.5,1px" converts three
    // and is refused. %lf also reads nan and inf, hence the isfinite tests. Values below 0 or
    // above 1 are allowed, so a pivot may lie outside its image.
    if (sscanf(text.c_str(), "%lf,%lf%c", &x, &y, &extra) != 2 || !std::isfinite(x) || !std::isfinite(y) ||
        std::fabs(x) > 16 || std::fabs(y) > 16)
        fail("--pivot: '" + text + "' is not X,Y (fractions of the image size, at most 16 away)");
    return {x, y};
}

// "NAME=VALUE" into its parts; false when there is no '='.
bool _split_named(const std::string& text, std::string* name, std::string* value) {
    // The first '=' splits. On false the outputs are untouched and callers may read the text as a
    // plain value; a bad name ends in fail instead.
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    *name = text.substr(0, eq);
    *value = text.substr(eq + 1);
    _check_name(*name, "option for");
    return true;
}

Options _parse_args(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures i by reference, so taking a value moves the loop past it, and the value may
        // itself begin with '-'. A second call would take another argument, which is why the
        // branches keep the result in v.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value\n" + USAGE);
            return argv[++i];
        };
        std::string name, rest;
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            exit(0);
        } else if (arg == "--prefix") {
            o.prefix = value();
            o.prefix_given = true;
        } else if (arg == "--max-size") {
            o.max_size = _parse_uint(value(), 64, IMAGE_MAX_SIDE, "--max-size");
            // A power of two shares no bit with the number below it: 2048 & 2047 is 0, but 3000 &
            // 2999 is 2992. Zero would pass this test; the range above already excludes it.
            if (o.max_size & (o.max_size - 1))
                fail("--max-size: " + std::to_string(o.max_size) + " is not a power of two");
        } else if (arg == "--padding") {
            o.padding = _parse_uint(value(), 0, MAX_PADDING, "--padding");
        } else if (arg == "--no-trim") {
            o.trim = false;
        } else if (arg == "--pivot") {
            std::string v = value();
            if (_split_named(v, &name, &rest))
                o.pivots[name] = _parse_pivot(rest);
            else
                std::tie(o.pivot_x, o.pivot_y) = _parse_pivot(v);
        } else if (arg == "--fps") {
            std::string v = value();
            if (_split_named(v, &name, &rest))
                o.fps_of[name] = _parse_uint(rest, 1, MAX_FPS, "--fps");
            else
                o.fps = _parse_uint(v, 1, MAX_FPS, "--fps");
        } else if (arg == "--stop") {
            std::string v = value();
            _check_name(v, "--stop");
            o.stops[v] = true;
        } else if (arg == "--strip") {
            std::string v = value();
            if (!_split_named(v, &name, &rest))
                fail("--strip: '" + v + "' is not NAME=WxH");
            size_t x = rest.find('x');
            if (x == std::string::npos)
                fail("--strip: '" + v + "' is not NAME=WxH");
            o.strips[name] = {_parse_uint(rest.substr(0, x), 1, IMAGE_MAX_SIDE, "--strip width"),
                              _parse_uint(rest.substr(x + 1), 1, IMAGE_MAX_SIDE, "--strip height")};
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option " + arg + "\n" + USAGE);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        fail(std::string("expected INPUT_FOLDER and OUT\n") + USAGE);
    o.input = positional[0];
    o.out = positional[1];
    _check_name(std::filesystem::path(o.out).filename().string(), "OUT");
    // OUT assets/ui/hud gives the prefix assets/ui/, while a bare hud or an absolute path leaves
    // it empty. The flag, rather than a test for an empty string, lets the user ask for no prefix
    // at all.
    if (!o.prefix_given) {
        std::filesystem::path folder = std::filesystem::path(o.out).parent_path();
        if (!folder.empty() && folder.is_relative())
            o.prefix = folder.generic_string() + "/";
    }
    if (o.prefix.size() > MAX_PREFIX)
        fail("--prefix: longer than " + std::to_string(MAX_PREFIX) + " characters");
    // The cast makes bytes from 0x80 up compare as large values, so UTF-8 folder names pass while
    // the space and control characters are caught. A derived prefix is checked as well as a given
    // one.
    for (char c : o.prefix)
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '(' || c == ')' || c == '#' || c == 0x7F)
            fail("--prefix: '" + o.prefix + "' holds a space, quote, parenthesis, '#' or control character");
    return o;
}

// The size from a PNG's header, read before decoding so that a huge image is
// refused without allocating for it.
void _png_size(const std::string& path, uint32_t* width, uint32_t* height) {
    // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, the
    // letters IHDR, then width at offset 16 and height at 20. A shorter file fails the read and is
    // refused.
    unsigned char head[24];
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof(head)) ||
        memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0)
        fail(path + ": not a PNG file");
    // PNG stores the high byte first, so 00 00 01 2C gives 300. Each byte is widened before its
    // shift to keep the top one out of a signed int's sign bit.
    auto be32 = [&](int at) {
        return (uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) | (uint32_t{head[at + 2]} << 8) |
               uint32_t{head[at + 3]};
    };
    *width = be32(16);
    *height = be32(20);
}

Picture _load_png(const std::string& path, const Options& o, uint64_t* total_pixels) {
    uint32_t w = 0, h = 0;
    _png_size(path, &w, &h);
    if (w == 0 || h == 0 || w > o.max_size || h > o.max_size)
        fail(path + ": " + std::to_string(w) + "x" + std::to_string(h) +
              " does not fit an atlas of at most " + std::to_string(o.max_size) + " texels a side");
    *total_pixels += uint64_t{w} * h;
    if (*total_pixels > MAX_TOTAL_PIXELS)
        fail("the images hold more than " + std::to_string(MAX_TOTAL_PIXELS) + " texels together");
    uint32_t lw = 0, lh = 0, format = 0;
    void* data = image_load(path.c_str(), &lw, &lh, &format);
    if (!data)
        fail(path + ": the PNG cannot be decoded");
    // The limits above and the copy below use the header's size, so the decoder has to agree with
    // it. The buffer is released first because fail throws.
    if (lw != w || lh != h || format != IMAGE_FORMAT_RGBA8888) {
        mem_free(data);
        fail(path + ": the PNG cannot be decoded");
    }
    Picture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(size_t{w} * h);
    memcpy(p.pixels.data(), data, p.pixels.size() * 4);
    mem_free(data);
    return p;
}

std::vector<Item> _read_folder(const Options& o) {
    std::error_code error;
    std::filesystem::directory_iterator dir(o.input, error);
    if (error)
        fail(o.input + ": " + error.message());
    std::vector<std::string> files;
    for (const auto& entry : dir) {
        std::string file = entry.path().filename().string();
        // Five characters is the shortest name with something before .png. The comparison is
        // exact, so PIC.PNG is passed over without a message.
        if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0 || !entry.is_regular_file())
            continue;
        if (files.size() == MAX_FILES)
            fail(o.input + ": more than " + std::to_string(MAX_FILES) + " PNG files");
        files.push_back(file);
    }
    // Directory order is up to the file system; sorting makes runs repeatable, including which
    // file an error names first.
    std::sort(files.begin(), files.end());
    if (files.empty())
        fail(o.input + ": no PNG files");

    // Numbered frames: NAME_N.png for two or more N form the sequence NAME.
    std::map<std::string, std::map<uint32_t, std::string>> numbered;
    std::map<std::string, std::string> single;
    for (const std::string& file : files) {
        std::string name = file.substr(0, file.size() - 4);
        _check_name(name, "image");
        size_t cut = name.find_last_of('_');
        // One to four digits after the last underscore, with something before it, make a frame
        // number: walk_07 is frame 7 of walk, while _7, walk_ and walk_12345 stay plain names. A
        // name given to --strip is kept whole even when it ends in a number.
        bool digits = cut != std::string::npos && cut > 0 && cut + 1 < name.size() && name.size() - cut <= 5 &&
                      name.find_first_not_of("0123456789", cut + 1) == std::string::npos;
        if (digits && !o.strips.count(name)) {
            std::string base = name.substr(0, cut);
            uint32_t number = static_cast<uint32_t>(std::stoul(name.substr(cut + 1)));
            auto& frames = numbered[base];
            // walk_1 and walk_01 both mean frame 1, and storing the second would silently drop the
            // first.
            if (frames.count(number))
                fail(file + ": frame " + std::to_string(number) + " of " + base + " is also " +
                      frames[number] + ".png");
            frames[number] = name;
        } else {
            single[name] = file;
        }
    }
    // A number without companions belongs to the name: a lone door_2.png becomes the sprite
    // door_2. erase returns the next entry, so the loop steps forward itself only when it keeps
    // one.
    for (auto it = numbered.begin(); it != numbered.end();) {
        if (it->second.size() == 1) {
            single[it->second.begin()->second] = it->second.begin()->second + ".png";
            it = numbered.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [name, size] : o.strips)
        if (!single.count(name))
            fail("--strip " + name + ": there is no " + name + ".png");

    uint64_t total = 0;
    std::map<std::string, Item> items;
    // Refuses walk.png beside walk_0.png and walk_1.png, which would both be called walk. The
    // returned reference survives later additions, since map nodes do not move.
    auto add = [&](const std::string& name) -> Item& {
        if (items.count(name))
            fail(name + ": a sprite and a sequence have that name");
        Item& it = items[name];
        it.name = name;
        return it;
    };
    for (const auto& [base, frames] : numbered) {
        Item& it = add(base);
        it.sequence = true;
        // The inner map is ordered by number, so a running count finds the first gap: frames 0, 1,
        // 3 stop with frame 2 missing. Frame 10 follows 9, whatever the file names sort like.
        uint32_t expected = frames.begin()->first;
        if (expected > 1)
            fail(base + ": frames are numbered from 0 or 1, the first is " + std::to_string(expected));
        for (const auto& [number, name] : frames) {
            if (number != expected)
                fail(base + ": frame " + std::to_string(expected) + " is missing");
            ++expected;
            it.frames.push_back(_load_png(o.input + "/" + name + ".png", o, &total));
            const Picture& f = it.frames.back();
            if (f.width != it.frames[0].width || f.height != it.frames[0].height)
                fail(name + ".png: the frames of " + base + " differ in size");
        }
    }
    for (const auto& [name, file] : single) {
        Picture p = _load_png(o.input + "/" + file, o, &total);
        auto strip = o.strips.find(name);
        Item& it = add(name);
        if (strip == o.strips.end()) {
            it.frames.push_back(std::move(p));
            continue;
        }
        auto [fw, fh] = strip->second;
        // Parsing made both frame sides at least 1, so nothing divides by zero. A frame larger
        // than the picture leaves a remainder and is refused here too.
        if (p.width % fw || p.height % fh)
            fail(file + ": " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                  " is not whole frames of " + std::to_string(fw) + "x" + std::to_string(fh));
        it.sequence = true;
        for (uint32_t y = 0; y < p.height; y += fh)
            for (uint32_t x = 0; x < p.width; x += fw) {
                Picture f;
                f.width = fw;
                f.height = fh;
                f.pixels.resize(size_t{fw} * fh);
                for (uint32_t j = 0; j < fh; ++j)
                    for (uint32_t i = 0; i < fw; ++i)
                        f.pixels[size_t{j} * fw + i] = p.at(x + i, y + j);
                it.frames.push_back(std::move(f));
            }
        if (it.frames.size() < 2)
            fail(file + ": a strip needs at least 2 frames");
    }

    std::vector<Item> out;
    // The map hands the items on in name order. shape must come before the move, which takes the
    // frames away, and before pack, which works on shaped items.
    for (auto& [name, it] : items) {
        sprpack::shape(o, it);
        out.push_back(std::move(it));
    }
    // The items have been moved from, but their keys remain and a bool keeps its value through a
    // move. Testing count first stops operator[] from adding an entry.
    for (const auto& [name, v] : o.fps_of)
        if (!items.count(name) || !items[name].sequence)
            fail("--fps " + name + ": there is no sequence of that name");
    for (const auto& [name, v] : o.stops)
        if (!items.count(name) || !items[name].sequence)
            fail("--stop " + name + ": there is no sequence of that name");
    for (const auto& [name, v] : o.pivots)
        if (!items.count(name) || items[name].sequence)
            fail("--pivot " + name + ": there is no sprite of that name (sequences are drawn centred)");
    return out;
}

void _write_text(const std::string& path, const std::string& text) {
    if (!file_replace(path.c_str(), text.data(), text.size()))
        fail(path + ": cannot be written");
}

void _run(const Options& o) {
    std::vector<Item> items = _read_folder(o);
    std::vector<sprpack::AtlasSize> sizes = sprpack::pack(o, items);
    std::string base = std::filesystem::path(o.out).filename().string();
    std::string folder = std::filesystem::path(o.out).parent_path().string();
    std::string dir = folder.empty() ? "" : folder + "/";
    std::error_code error;
    // create_directories also returns false when there was nothing to create, so an existing
    // folder is tested for first.
    if (!folder.empty() && !std::filesystem::is_directory(folder) &&
        !std::filesystem::create_directories(folder, error))
        fail(folder + ": " + error.message());
    // Each atlas is painted, written and released before the next, so the pixels of one atlas at a
    // time are held beside the source images.
    for (size_t a = 0; a < sizes.size(); ++a) {
        std::vector<uint32_t> atlas = sprpack::paint(o, items, static_cast<uint32_t>(a), sizes[a]);
        image_write_png((dir + sprpack::atlas_name(base, static_cast<uint32_t>(a))).c_str(),
                        static_cast<uint32_t>(sizes[a].width), static_cast<uint32_t>(sizes[a].height), atlas.data());
    }
    std::string source = std::filesystem::path(o.input).filename().string();
    _write_text(o.out + ".mml", sprpack::sheet_text(o, items, sizes.size(), base, source));
    bool sequences = std::any_of(items.begin(), items.end(), [](const Item& it) { return it.sequence; });
    if (sequences)
        _write_text(o.out + "_anims.mml", sprpack::anims_text(o, items));
    printf("sprpack: %zu images in %zu atlas%s: %s.mml%s\n", items.size(), sizes.size(),
           sizes.size() == 1 ? "" : "es", o.out.c_str(), sequences ? (", " + o.out + "_anims.mml").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        _run(_parse_args(argc, argv));
    } catch (const sprpack::Error& e) {
        fprintf(stderr, "sprpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
