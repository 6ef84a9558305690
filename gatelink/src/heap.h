// Arena allocator and hash table.
//
// An arena is a chain of blocks; storage is handed out from the front of a block's free area
// and never freed one allocation at a time: freeing the arena frees everything. A hash table
// lives in an arena; its entries carry two link words in front of the payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gl {

inline constexpr std::size_t kHpBlockSize = 4096;  // standard block, header included
inline constexpr std::size_t kHpHeaderSize = 16;   // block header: marker, size, free, next
inline constexpr int kHpNoMemory = -3;

struct hpBlock;

struct hpArena {
    hpBlock *first = nullptr;
};

// Creates an empty arena (no block yet). Returns nullptr when out of memory.
hpArena *hpMakeArena();
// Frees every block and the arena itself. nullptr is a no-op.
void hpFreeArena(hpArena *arena);
// Allocates n bytes (rounded up to a multiple of 4) from the first block with room, or from a
// new block put at the front of the chain (4096 bytes, or n + 16 when n > 4080). Zero-fills
// when asked. Returns nullptr (after logging) when a block cannot be allocated.
void *hpAlloc(hpArena *arena, std::size_t n, bool zero);

// Test view of the chain: number of blocks and the size of the i-th block (front first).
int hpBlockCount(const hpArena *arena);
std::size_t hpBlockSizeAt(const hpArena *arena, int i);
std::size_t hpBlockFreeAt(const hpArena *arena, int i);

// ---- Hash table ---------------------------------------------------------------------------

using hsHashFn = unsigned (*)(const void *key);
// Compares a key with an entry's payload: 0 when they match.
using hsCmpFn = int (*)(const void *key, const void *payload);
// Orders two payloads for the sorted walk (negative, 0, positive).
using hsSortFn = int (*)(const void *a, const void *b);
// Visits one payload during a walk; a non-zero result is counted as a failure by hsPtab.
using hsVisitFn = int (*)(void *payload, void *ctx);

struct hsLink;

struct hsTab {
    hpArena *arena = nullptr;
    int nBuckets = 0;
    int nEntries = 0;
    hsHashFn hash = nullptr;
    hsCmpFn cmp = nullptr;
    hsLink **heads = nullptr;
};

// Makes a table of nBuckets (127 when not positive) in the arena. nullptr when out of memory.
hsTab *hsMakeTab(hpArena *arena, int nBuckets, hsHashFn hash, hsCmpFn cmp);
// Allocates a zero-filled entry with room for payloadSize bytes and inserts it at the head of
// the bucket of key. Returns the payload, or nullptr when out of memory.
void *hsNewSym(hsTab *tab, const void *key, std::size_t payloadSize);
// Finds the first entry of key's bucket (newest first) that compares equal to key.
void *hsLookup(const hsTab *tab, const void *key);
// Unlinks the entry whose payload is given (found through key's bucket). 0, or -1 when absent.
int hsRemove(hsTab *tab, const void *key, void *payload);
// Visits every entry: without sort, bucket 0 upwards and newest first within a bucket; with
// sort, all entries ordered by it (Shell sort, gaps 1, 4, 13, 40, ... in decreasing order).
// Returns the number of visits whose result was non-zero, or -3 when out of memory.
int hsPtab(hsTab *tab, hsVisitFn visit, void *ctx, hsSortFn sort = nullptr);

// Hash and compare helpers for NUL-terminated names compared without regard to case.
unsigned hsStrHash(const void *key);          // h = h * 16 + c over the exact bytes
unsigned hsStrHashNoCase(const void *key);    // the same over lower-cased bytes

} // namespace gl
