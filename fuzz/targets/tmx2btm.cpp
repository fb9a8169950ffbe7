// tmx2btm's conversion (TMX and TSX text in, BTM0 and atlas PNGs out). The
// input is the map "map.tmx", then, after a zero byte, "set.tsx" and, after
// another, "b.tsx"; the images the tilesets may name are fixed ones
// ("tiles.png" 64 x 64, "spaced.png" 72 x 72 for a margin of 1 and a spacing
// of 2, "odd.png" 37 x 23, "tiny.png" 1 x 1). A refused map must leave no
// engine allocation behind; a converted one is read back: every part of the
// BTM0 file in its place to the last byte, layers and grid decompressing to
// their sizes, every tile value naming an atlas and a tile inside it, every
// atlas a power-of-two PNG of whole tiles, objects on the map.
// fuzz-args: -rss_limit_mb=4096
#include <cstring>
#include <map>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "convert.h"
#include "objects.h"
#include "fuzz_support.h"
#include "image.h"
#include "lz.h"

namespace {

void check(bool ok) {
    if (!ok)
        abort();
}

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

std::string png(uint32_t w, uint32_t h) {
    std::string pixels(size_t(w) * h * 4, '\0');
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        pixels[4 * i] = char(i * 7);
        pixels[4 * i + 1] = char(i / w * 13);
        pixels[4 * i + 3] = char(i % 3 ? 255 : 0);
    }
    std::string out;
    stbi_write_png_to_func(append, &out, int(w), int(h), 4, pixels.data(), int(w * 4));
    return out;
}

const std::map<std::string, std::string>& images() {
    static const std::map<std::string, std::string> files = {
        {"tiles.png", png(64, 64)}, {"spaced.png", png(72, 72)}, {"odd.png", png(37, 23)}, {"tiny.png", png(1, 1)}};
    return files;
}

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;

    uint32_t u32() {
        check(size - at >= 4);
        const uint8_t* p = data + at;
        at += 4;
        return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t u16() {
        check(size - at >= 2);
        at += 2;
        return uint16_t(data[at - 2] | data[at - 1] << 8);
    }
    std::string text() {
        uint32_t n = u32();
        check(size - at >= n);
        at += n;
        return std::string(reinterpret_cast<const char*>(data + at - n), n);
    }
    // A compressed block of exactly `expected` bytes.
    std::string block(uint64_t expected) {
        uint32_t n = u32();
        check(size - at >= n && expected <= UINT32_MAX);
        uint32_t len = 0;
        uint8_t* out = lz_decompress_ex(data + at, n, uint32_t(expected), &len);
        check(out != nullptr && len == expected);
        std::string bytes(reinterpret_cast<char*>(out), len);
        mem_free(out);
        at += n;
        return bytes;
    }
};

void check_result(const tmx2btm::Result& result) {
    check(!result.files.empty() && result.files.back().path == "out.btm");
    const std::string& btm = result.files.back().bytes;
    Reader r{reinterpret_cast<const uint8_t*>(btm.data()), btm.size()};
    check(btm.compare(0, 4, "BTM0") == 0);
    r.at = 4;
    const uint32_t tw = r.u16(), th = r.u16(), w = r.u32(), h = r.u32();
    const uint64_t cells = uint64_t(w) * h;
    check(tw && th && w && h && tw <= 512 && th <= 512);
    const uint32_t atlases = r.u32();
    check(atlases == result.files.size() - 2 && atlases <= 64);
    std::vector<uint32_t> tiles_in(atlases);
    for (uint32_t i = 0; i < atlases; ++i) {
        const tmx2btm::OutputFile& f = result.files[i];
        check(f.path == "out_" + std::to_string(i) + ".png" && r.text() == f.path);
        uint32_t aw = 0, ah = 0, format = 0;
        void* px = image_load_memory(f.bytes.data(), f.bytes.size(), &aw, &ah, &format);
        check(px != nullptr);
        mem_free(px);
        check(aw % tw == 0 && ah % th == 0 && aw / tw <= 32 && ah / th <= 32);
        check((aw / tw & (aw / tw - 1)) == 0 && (ah / th & (ah / th - 1)) == 0);
        tiles_in[i] = aw / tw * (ah / th);
        for (uint32_t a = r.u32(); a > 0; --a) {
            uint32_t duration = r.u32(), first = r.u32(), last = r.u32();
            check(duration > 0 && first <= last && last < tiles_in[i]);
        }
    }
    const uint32_t objects = r.u32();
    for (uint32_t n = objects; n > 0; --n) {
        r.u32();
        check(r.u32() < w && r.u32() < h);
    }
    // The objects file reads back as MML holding the same objects.
    const tmx2btm::OutputFile& listed = result.files[atlases];
    check(listed.path == "out_objects.mml");
    check(tmx2btm::objects_mml_count(listed.bytes) == long(objects));
    const uint32_t layers = r.u32();
    check(layers <= 16);
    for (uint32_t l = 0; l < layers; ++l) {
        r.text();
        std::string values = r.block(cells * 2);
        for (uint64_t k = 0; k < cells; ++k) {
            uint32_t v = uint8_t(values[2 * k]) | uint8_t(values[2 * k + 1]) << 8;
            check(v == 0 || ((v >> 10) < atlases && (v & 1023) < tiles_in[v >> 10]));
        }
    }
    r.block((cells + 7) / 8);
    check(r.at == btm.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    static const char* const names[] = {"map.tmx", "set.tsx", "b.tsx"};
    std::map<std::string, std::string> files = images();
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    for (const char* name : names) {
        const char* cut = static_cast<const char*>(memchr(p, 0, size_t(end - p)));
        files[name] = std::string(p, cut ? cut : end);
        if (!cut)
            break;
        p = cut + 1;
    }
    tmx2btm::Options options;
    options.map = "map.tmx";
    options.out = "out.btm";
    options.collision_property = "solid";
    options.max_cells = 1u << 22;
    auto read = [&](const std::string& path, std::string* bytes) {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        *bytes = it->second;
        return true;
    };
    const uint32_t before = fuzz::bytes_in_use();
    bool converted = false;
    tmx2btm::Result result;
    try {
        result = tmx2btm::convert(options, read);
        converted = true;
    } catch (const tmx2btm::Refused&) {
        // refused with its message: only the accounting is checked
    }
    fuzz::expect_no_growth(before);
    if (converted)
        check_result(result);
    fuzz::expect_no_growth(before);
    return 0;
}
