/*
 * Provides a bump allocator over a chain of malloc'd blocks, plus a chained hash table whose
 * buckets, entries and sort scratch all come from such an arena. hpAlloc uses the first block,
 * front to back, with room after its used bytes; otherwise it pushes a new block to the front.
 * Single allocations are never given back; hpFreeArena frees every block at once. The table keeps
 * a doubly linked list per bucket with each payload placed right after its two link words, so
 * hsRemove and hsPtab work from payload pointers alone.
 */
#include "heap.h"

#include "log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace gl {

namespace {
constexpr char kHeapMarker[4] = {'H', 'E', 'A', 'P'};
} // namespace

// Block header: marker, block size, bytes still free, next block (16 bytes on 64-bit hosts is
// not guaranteed, so the header is accounted as kHpHeaderSize and the storage follows it).
struct hpBlock {
    char marker[4];
    std::uint32_t size; // whole block, header included
    std::uint32_t free; // bytes still free at the end of the storage
    hpBlock *next;
    unsigned char *storage() { return reinterpret_cast<unsigned char *>(this) + sizeof(hpBlock); }
};

// With 8-byte pointers the header is 24 bytes, more than kHpHeaderSize; the assert keeps the extra
// bytes each malloc adds to at most 16.
static_assert(sizeof(hpBlock) <= 2 * kHpHeaderSize);

hpArena *hpMakeArena() { return new (std::nothrow) hpArena; }

void hpFreeArena(hpArena *arena) {
    if (!arena)
        return;
    for (hpBlock *b = arena->first; b;) {
        hpBlock *next = b->next;
        std::free(b);
        b = next;
    }
    delete arena;
}

void *hpAlloc(hpArena *arena, std::size_t n, bool zero) {
    if (!arena)
        return nullptr;
    // Rounds up to a multiple of 4: n = 5 gives 8, and n = 0 stays 0.
    n = (n + 3) & ~std::size_t{3};
    for (hpBlock *b = arena->first; b; b = b->next) {
        // Sizes count in units of 4; each start is kept on a pointer boundary so that any
        // structure may live in the arena.
        std::size_t used = b->size - kHpHeaderSize - b->free;
        std::size_t pad = (alignof(std::max_align_t) > 8 ? 8 : alignof(void *)) - 1;
        // The pad is measured from the block's storage start, not from absolute addresses. Example
        // with mask 7: used 12 gives pad 4, so an 8-byte request needs 12 free bytes.
        pad = ((used + pad) & ~pad) - used;
        if (b->free >= n + pad) {
            unsigned char *p = b->storage() + used + pad;
            b->free -= static_cast<std::uint32_t>(n + pad);
            if (zero)
                std::memset(p, 0, n);
            return p;
        }
    }
    // Example: n = 5000 exceeds 4080, so the block is 5016 bytes and its free count starts at 0;
    // smaller requests get a 4096-byte block.
    std::size_t blockSize = n > kHpBlockSize - kHpHeaderSize ? n + kHpHeaderSize : kHpBlockSize;
    // The header struct may be larger than the nominal 16 bytes; allocate the difference so the
    // nominal storage size is always available.
    auto *b = static_cast<hpBlock *>(
        std::malloc(blockSize - kHpHeaderSize + sizeof(hpBlock)));
    if (!b) {
        libLog(LOG_ERR, "Error: \"%s\" (%d) at file %s, line %d", "hp == NULL", kHpNoMemory,
               "src/ut/heap", __LINE__);
        return nullptr;
    }
    std::memcpy(b->marker, kHeapMarker, 4);
    b->size = static_cast<std::uint32_t>(blockSize);
    b->free = static_cast<std::uint32_t>(blockSize - kHpHeaderSize - n);
    // New blocks go to the front, so the next search tries the newest block first; older blocks
    // with room are still found after it.
    b->next = arena->first;
    arena->first = b;
    if (zero)
        std::memset(b->storage(), 0, n);
    return b->storage();
}

int hpBlockCount(const hpArena *arena) {
    int n = 0;
    for (const hpBlock *b = arena ? arena->first : nullptr; b; b = b->next)
        ++n;
    return n;
}

std::size_t hpBlockSizeAt(const hpArena *arena, int i) {
    const hpBlock *b = arena->first;
    // The arena must not be null here. An index past the end gives 0, and a negative index gives
    // the front block.
    while (b && i-- > 0)
        b = b->next;
    return b ? b->size : 0;
}

std::size_t hpBlockFreeAt(const hpArena *arena, int i) {
    const hpBlock *b = arena->first;
    while (b && i-- > 0)
        b = b->next;
    return b ? b->free : 0;
}

// ---- Hash table ---------------------------------------------------------------------------

struct hsLink {
    hsLink *next;
    hsLink *prev;
    // The payload starts right after the two links; hsRemove matches entries by this address.
    void *payload() { return this + 1; }
};

hsTab *hsMakeTab(hpArena *arena, int nBuckets, hsHashFn hash, hsCmpFn cmp) {
    if (nBuckets <= 0)
        nBuckets = 127;
    auto *tab = static_cast<hsTab *>(hpAlloc(arena, sizeof(hsTab), true));
    if (!tab)
        return nullptr;
    tab->heads = static_cast<hsLink **>(
        hpAlloc(arena, sizeof(hsLink *) * static_cast<std::size_t>(nBuckets), true));
    if (!tab->heads)
        return nullptr;
    tab->arena = arena;
    tab->nBuckets = nBuckets;
    tab->hash = hash;
    tab->cmp = cmp;
    return tab;
}

static int bucketOf(const hsTab *tab, const void *key) {
    // Hash values wrap modulo unsigned. With hsStrHash, "ab" hashes to 97*16+98 = 1650, which
    // falls in bucket 1650 % 127 = 126.
    return static_cast<int>(tab->hash(key) % static_cast<unsigned>(tab->nBuckets));
}

void *hsNewSym(hsTab *tab, const void *key, std::size_t payloadSize) {
    // The key only picks the bucket; the caller stores it in the zeroed payload so cmp can find
    // it. Inserting a key twice keeps both entries, and the newer one shadows the older in
    // hsLookup.
    auto *link = static_cast<hsLink *>(hpAlloc(tab->arena, sizeof(hsLink) + payloadSize, true));
    if (!link)
        return nullptr;
    int b = bucketOf(tab, key);
    link->next = tab->heads[b];
    link->prev = nullptr;
    if (link->next)
        link->next->prev = link;
    tab->heads[b] = link;
    ++tab->nEntries;
    return link->payload();
}

void *hsLookup(const hsTab *tab, const void *key) {
    for (hsLink *l = tab->heads[bucketOf(tab, key)]; l; l = l->next)
        if (tab->cmp(key, l->payload()) == 0)
            return l->payload();
    return nullptr;
}

int hsRemove(hsTab *tab, const void *key, void *payload) {
    int b = bucketOf(tab, key);
    for (hsLink *l = tab->heads[b]; l; l = l->next) {
        // The match is by payload address, not by cmp, so among duplicate keys only the given
        // entry is unlinked; its memory stays in the arena.
        if (l->payload() != payload)
            continue;
        if (l->prev)
            l->prev->next = l->next;
        else
            tab->heads[b] = l->next;
        if (l->next)
            l->next->prev = l->prev;
        --tab->nEntries;
        return 0;
    }
    return -1;
}

int hsPtab(hsTab *tab, hsVisitFn visit, void *ctx, hsSortFn sort) {
    int failures = 0;
    if (!sort) {
        for (int b = 0; b < tab->nBuckets; ++b)
            for (hsLink *l = tab->heads[b]; l; l = l->next)
                if (visit(l->payload(), ctx) != 0)
                    ++failures;
        return failures;
    }
    int n = tab->nEntries;
    if (n == 0)
        return 0;
    // Scratch space for the sorted walk is taken from the arena on every sorted call and is not
    // reused.
    auto **all = static_cast<void **>(
        hpAlloc(tab->arena, sizeof(void *) * static_cast<std::size_t>(n), false));
    if (!all)
        return kHpNoMemory;
    int k = 0;
    for (int b = 0; b < tab->nBuckets; ++b)
        for (hsLink *l = tab->heads[b]; l && k < n; l = l->next)
            all[k++] = l->payload();
    int gap = 1;
    // The gaps follow the 3h+1 sequence. For 100 entries the gap grows 1, 4, 13, 40, and the
    // passes then run with 40, 13, 4 and 1.
    while (gap < k / 3)
        gap = gap * 3 + 1;
    for (; gap >= 1; gap /= 3) {
        for (int i = gap; i < k; ++i) {
            void *v = all[i];
            int j = i;
            while (j >= gap && sort(all[j - gap], v) > 0) {
                all[j] = all[j - gap];
                j -= gap;
            }
            all[j] = v;
        }
    }
    for (int i = 0; i < k; ++i)
        if (visit(all[i], ctx) != 0)
            ++failures;
    return failures;
}

unsigned hsStrHash(const void *key) {
    unsigned h = 0;
    for (auto *p = static_cast<const unsigned char *>(key); *p; ++p)
        h = h * 16 + *p;
    return h;
}

unsigned hsStrHashNoCase(const void *key) {
    unsigned h = 0;
    for (auto *p = static_cast<const unsigned char *>(key); *p; ++p)
        h = h * 16 + static_cast<unsigned>(std::tolower(*p));
    return h;
}

} // namespace gl
