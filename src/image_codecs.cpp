// Decodes PNG, JPEG and the formats left enabled in stb_image from memory into 8-bit RGBA, rows
// without gaps. libpng and libjpeg report errors by a long jump, so each decoder is split in
// three: the public function owns the library object and a job record, a _run function sets the
// jump target, and a _read_all function does the work. Whatever was allocated is reachable through
// the job, so the public function can release it after a jump. Callers own the pixels returned.
#define MEM_FILE "src\\image"

#include "image_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "image.h"
#include "memory.h"

namespace {

// stb's memory goes through the accounting as well, so every decoder's
// pixels are released with mem_free.
void* _stb_malloc(size_t size) { return MEM_ALLOC(size); }
// A null p is a first allocation and goes to MEM_ALLOC.
void* _stb_realloc(void* p, size_t size) { return p ? MEM_REALLOC(p, size) : MEM_ALLOC(size); }
void _stb_free(void* p) { mem_free(p); }

}  // namespace

// PNG and JPEG have their own decoders; PNM and PIC are not image formats
// of this engine.
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#define STBI_MALLOC(size) _stb_malloc(size)
#define STBI_REALLOC(p, size) _stb_realloc((p), (size))
#define STBI_FREE(p) _stb_free(p)
// Gives stb the same limit on width and height that the other decoders keep.
#define STBI_MAX_DIMENSIONS IMAGE_MAX_SIDE
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Chunks that libpng inflates (iCCP, zTXt, iTXt) may not grow past this.
constexpr size_t PNG_CHUNK_MAX = 8u << 20;
// A progressive JPEG may carry any number of scans, each a pass over the
// whole picture; real files have a dozen.
constexpr int JPEG_MAX_SCANS = 500;

// Zero is refused too, so a picture that passes has at least one pixel.
bool _side_ok(uint32_t side) { return side >= 1 && side <= IMAGE_MAX_SIDE; }

// ---- PNG (libpng) ----

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Next byte to hand out. It stays at or below size, so size - pos in _png_read cannot wrap.
    size_t pos;
};

// Lives in image_decode_png, outside the function that calls setjmp, so its contents are still
// reliable after a jump.
struct PngJob {
    uint8_t* pixels;
    png_bytep* rows;
    uint32_t width, height;
};

// libpng asks for exactly n bytes and expects all of them; a shortfall goes to png_error, which
// does not return.
void _png_read(png_structp png, png_bytep out, size_t n) {
    PngSource* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->pos)
        png_error(png, "truncated");
    memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// libpng prints to standard error by default; a damaged file is reported
// by the null result instead.
void _png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; decoding goes on after them.
void _png_warning(png_structp, png_const_charp) {}

// Runs under the setjmp of _png_run, and any libpng call here may jump out. The transformations
// must be set between png_read_info and png_read_update_info.
void _png_read_all(png_structp png, png_infop info, PngJob* job) {
    png_read_info(png, info);
    job->width = png_get_image_width(png, info);
    job->height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    // Whatever the file holds becomes 8-bit RGBA; 16-bit channels keep
    // their high byte, and no gamma is applied.
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // Spreads the values over the full range: a 1-bit sample of 1 becomes 255.
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency given by a tRNS chunk becomes a real alpha channel.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Opaque pictures get 255 as their fourth byte. type is still the file's own, so pictures with
    // tRNS come here too; libpng adds no filler to rows that already have alpha.
    if (!(type & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // From here on png_get_rowbytes describes the transformed rows, not those in the file.
    png_read_update_info(png, info);
    const size_t stride = size_t(job->width) * 4;
    // The rows below are spaced by stride, so a longer row would run past its place: 100 pixels
    // must be exactly 400 bytes.
    if (png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected row layout");

    // Stored in the job at once, so an error in a later step cannot leak it.
    job->pixels = static_cast<uint8_t*>(MEM_ALLOC(stride * job->height));
    job->rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * job->height));
    for (uint32_t y = 0; y < job->height; ++y)
        job->rows[y] = job->pixels + stride * y;
    png_read_image(png, job->rows);
}

// libpng reports errors by a long jump back here; the job keeps what was
// allocated so far.
bool _png_run(png_structp png, png_infop info, PngJob* job) {
    // Returns 0 when set and nonzero after a jump. The work sits in a function of its own so that
    // no local changed after setjmp is read here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    _png_read_all(png, info, job);
    return true;
}

// ---- JPEG (libjpeg-turbo) ----

struct JpegErrors {
    // Must stay first: _jpeg_fail casts libjpeg's pointer to mgr back to the whole struct to find
    // jump.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

struct JpegJob {
    jpeg_decompress_struct info;
    uint8_t* pixels;
};

// libjpeg requires that error_exit does not return; the jump lands in _jpeg_run.
void _jpeg_fail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void _jpeg_message(j_common_ptr, int) {}

// Called by libjpeg as its progress monitor while it works through the data; scan 501 ends the
// decoding.
void _jpeg_limit_scans(j_common_ptr cinfo) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > JPEG_MAX_SCANS)
        _jpeg_fail(cinfo);
}

// Adobe files store CMYK inverted: each channel times K gives the colour.
void _jpeg_cmyk_to_rgba(uint8_t* px, size_t count) {
    for (size_t i = 0; i < count; ++i, px += 4) {
        // Read before the loop overwrites the fourth byte with alpha. A channel of 200 with K 128
        // gives 200 * 128 / 255 = 100.
        unsigned k = px[3];
        px[0] = static_cast<uint8_t>(px[0] * k / 255);
        px[1] = static_cast<uint8_t>(px[1] * k / 255);
        px[2] = static_cast<uint8_t>(px[2] * k / 255);
        px[3] = 255;
    }
}

void _jpeg_read_all(JpegJob* job, const uint8_t* data, size_t size) {
    jpeg_decompress_struct* info = &job->info;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    // The sides are checked before decompression starts, so before memory for the picture is
    // requested.
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK || !_side_ok(info->image_width) ||
        !_side_ok(info->image_height))
        _jpeg_fail(reinterpret_cast<j_common_ptr>(info));
    // libjpeg turns YCCK into CMYK but neither into RGB, so those files are read as CMYK and
    // converted afterwards. Either way a pixel has four bytes.
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    if (info->output_components != 4)
        _jpeg_fail(reinterpret_cast<j_common_ptr>(info));
    const size_t stride = size_t(info->output_width) * 4;
    job->pixels = static_cast<uint8_t*>(MEM_ALLOC(stride * info->output_height));
    while (info->output_scanline < info->output_height) {
        // jpeg_read_scanlines advances output_scanline, which both picks the row and ends the
        // loop.
        JSAMPROW row = job->pixels + stride * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    if (cmyk)
        _jpeg_cmyk_to_rgba(job->pixels, size_t(info->output_width) * info->output_height);
}

bool _jpeg_run(JpegJob* job, JpegErrors* errors, const uint8_t* data, size_t size) {
    if (setjmp(errors->jump))
        return false;
    _jpeg_read_all(job, data, size);
    return true;
}

}  // namespace

extern "C" bool image_is_png(const uint8_t* data, size_t size) {
    return size >= sizeof(PNG_SIGNATURE) && memcmp(data, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0;
}

extern "C" bool image_is_jpeg(const uint8_t* data, size_t size) {
    // The start-of-image marker FF D8 and the first byte of the marker after it.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

extern "C" void* image_decode_png(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!image_is_png(data, size))
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, _png_error, _png_warning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    PngSource src{data, size, 0};
    PngJob job{};
    bool ok = false;
    if (info) {
        png_set_read_fn(png, &src, _png_read);
        png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
        png_set_chunk_malloc_max(png, PNG_CHUNK_MAX);
        ok = _png_run(png, info, &job);
    }
    // Done on success and failure alike; job.pixels is not libpng's memory and survives it.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    mem_free(job.rows);
    if (!ok) {
        mem_free(job.pixels);
        return nullptr;
    }
    *width = job.width;
    *height = job.height;
    return job.pixels;
}

extern "C" void* image_decode_jpeg(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!image_is_jpeg(data, size))
        return nullptr;
    JpegErrors errors;
    JpegJob job{};
    job.info.err = jpeg_std_error(&errors.mgr);
    // These replace defaults that jpeg_std_error has just filled in, so they must come after it.
    errors.mgr.error_exit = _jpeg_fail;
    errors.mgr.emit_message = _jpeg_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = _jpeg_limit_scans;
    jpeg_create_decompress(&job.info);
    // Set only now because jpeg_create_decompress clears the struct, apart from err and
    // client_data.
    job.info.progress = &progress;
    bool ok = _jpeg_run(&job, &errors, data, size);
    // The size is copied out while the decompressor still exists.
    if (ok) {
        *width = job.info.output_width;
        *height = job.info.output_height;
    }
    jpeg_destroy_decompress(&job.info);
    if (!ok) {
        mem_free(job.pixels);
        return nullptr;
    }
    return job.pixels;
}

extern "C" void* image_decode_stb(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    // stb takes the length as an int.
    if (size > INT32_MAX)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    // The 4 asks for RGBA whatever the file holds; channels receives the file's own count and is
    // not used.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
    if (!pixels)
        return nullptr;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return pixels;
}
