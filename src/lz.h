/* The engine's LZ codec (LZ77 with a 2 KiB window, used by tilemap files)
   and its Base64 codec (the usual alphabet and "=" pad, bits packed from the
   least significant end, so the text differs from RFC 4648 Base64).

   LZ stream: the uncompressed length n (4 bytes, little-endian), then groups
   of a flags byte and up to 8 items; bit k of the flags (bit 0 first) marks
   item k as a match (two bytes, little-endian m: length (m >> 11) + 3,
   offset m & 2047 from the window base, which is 0 while the output
   position p is at most 2048 and p - 2048 after that) or a literal byte.

   Every function returns a new buffer that the caller releases with
   mem_free, and its length through `out_len`. */
#ifndef TREVAN_LZ_H
#define TREVAN_LZ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest match among the window's candidates, the earliest on a tie (the
   stream is the same as a plain scan of the window gives), found through a
   hash index of 3-byte prefixes. */
uint8_t* lz_compress(const void* data, uint32_t n, uint32_t* out_len);

/* Decodes a stream that must promise exactly `expected` bytes; null, with
   nothing allocated, when it does not or promises more than its size
   allows, when it ends early, or when a match
   reaches before the output's start, beyond the window or past n. The
   engine's readers use this form: they know the size they need. */
uint8_t* lz_decompress_ex(const void* stream, uint32_t stream_len, uint32_t expected, uint32_t* out_len);

/* Decodes a stream of whatever length its header promises, with the same
   checks (null for a stream shorter than its 4-byte header). */
uint8_t* lz_decompress(const void* stream, uint32_t stream_len, uint32_t* out_len);

/* 4 x ceil(n / 3) characters; one zero byte follows them (not counted). */
char* base64_encode(const void* data, uint32_t n, uint32_t* out_len);

/* Null when the length is not a multiple of 4, when more than two "=" end the
   text, or when a character is outside the alphabet. */
uint8_t* base64_decode(const char* text, uint32_t length, uint32_t* out_len);

#ifdef __cplusplus
}
#endif

#endif
