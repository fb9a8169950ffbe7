/* The key-value store's journal: "<store path>.journal", beside the store's
   KVS0 file (its snapshot). Each save between two snapshots appends one
   record holding the pairs written since the save before; loading reads
   the snapshot and then replays the records, as far as they are whole.

     header  20 bytes
       0   "KVJ0"
       4   size of the snapshot it extends (64 bits)
       12  CRC-32 of that snapshot's bytes
       16  CRC-32 of the 16 bytes above
     records, one per save
       0   L: bytes of pairs
       4   CRC-32 of the 4 bytes of L followed by the L bytes of pairs
       8   pairs: key length, key bytes, value length, value bytes (lengths
           32 bits, texts without zero bytes), one after another

   All numbers are little-endian. While the store is open the file may run
   on past its records with zeros written ahead of them (for the records to
   come), where a replay stops as at any record that is not whole. A
   journal whose header does not name the
   snapshot beside it (left by a run whose snapshot was then replaced) is
   never replayed. Replay stops at the first record that is cut short, fails
   its CRC or does not hold whole pairs: that record and everything after it
   are ignored, so a save cut by a crash is either all there or not at all. */
#ifndef TREVAN_KEYVAL_JOURNAL_H
#define TREVAN_KEYVAL_JOURNAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEYVAL_JOURNAL_HEADER_SIZE 20
#define KEYVAL_JOURNAL_RECORD_HEAD 8

uint32_t keyval_journal_crc(uint32_t crc, const void* data, size_t size);

void keyval_journal_header(uint8_t out[KEYVAL_JOURNAL_HEADER_SIZE], uint64_t snapshot_size, uint32_t snapshot_crc);
/* True when f starts with a whole journal header; gives what it binds to. */
bool keyval_journal_read_header(FILE* f, uint64_t* snapshot_size, uint32_t* snapshot_crc);

/* A record being built: KEYVAL_JOURNAL_RECORD_HEAD bytes, then the pairs. */
typedef struct {
    uint8_t* data;
    size_t used;
    size_t reserved;
} KeyvalRecord;

void keyval_record_init(KeyvalRecord* r);
void keyval_record_free(KeyvalRecord* r);
void keyval_record_clear(KeyvalRecord* r);
void keyval_record_add(KeyvalRecord* r, const char* key, size_t key_len, const char* value, size_t value_len);
/* Fills in the record's length and CRC; the record is then data[0, used). */
void keyval_record_seal(KeyvalRecord* r);

/* Starts the journal at path, bound to the snapshot and holding one sealed
   record, through the replace-file helper. Then opens it for appending:
   the descriptor, or -1 (the journal is removed again) on failure. */
int keyval_journal_create(const char* path, uint64_t snapshot_size, uint32_t snapshot_crc, const KeyvalRecord* r);
/* Opens an existing journal for appending (never through a symlink). */
int keyval_journal_open(const char* path);
/* Writes a sealed record at `at`, the end of the journal's whole part, and
   waits for it to reach the disk. *room is the file's size: when the record
   does not fit, zeros are written ahead first. On failure the journal is
   cut back to `at` and false returned; *cut_back tells whether that cut
   worked (if not, the journal is no longer to be appended to). */
bool keyval_journal_append(int fd, uint64_t at, uint64_t* room, const KeyvalRecord* r, bool* cut_back);
/* Cuts the journal back to its whole part (after a replay that stopped
   early), so that later records follow the last whole one. */
bool keyval_journal_cut(int fd, uint64_t size);

typedef void (*KeyvalPairFn)(const char* key, size_t key_len, const char* value, size_t value_len, void* user);
/* Reads the records that follow the header in f, up to the first one that
   is not whole, calling pair for each of their pairs in order; a record's
   pairs are given only once the whole record has been checked. Returns the
   bytes of the whole part, header included. */
uint64_t keyval_journal_replay(FILE* f, KeyvalPairFn pair, void* user);

#ifdef __cplusplus
}
#endif

#endif
