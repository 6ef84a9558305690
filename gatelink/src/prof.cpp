/*
 * Parses INI-style text into named sections of key/value pairs held in one arena, and answers
 * lookups by section and key. pfLoad reads a whole file, with up to three opening attempts, and
 * hands the text to pfParse, which splits it into logical lines for parseLine. Lookups go through
 * a current section: pfSetSection selects it, pfGetValue reads from it, and pfGet does both,
 * leaving the selection changed. pfFree releases the arena with every section, table and value at
 * once and deletes any object attached with pfSetDerived.
 */
#include "prof.h"

#include "heap.h"
#include "log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <thread>

namespace gl {

namespace {

// Section names and keys longer than 63 characters are truncated; logical lines hold at most 510
// characters.
constexpr int kNameMax = 63;
constexpr int kLineMax = 510;
constexpr int kKeyBuckets = 5;

// Payload of a hash-table symbol: keyCmp compares against key, and value is a NUL-terminated copy
// in the arena.
struct pfKey {
    char key[kNameMax + 1];
    char *value;
};

struct pfSection {
    char name[kNameMax + 1];
    hsTab *tab;
    pfSection *next;
};

// Ignores case, so keys differing only in case compare equal.
int keyCmp(const void *key, const void *payload) {
    return strcasecmp(static_cast<const char *>(key), static_cast<const pfKey *>(payload)->key);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

struct pfProfile {
    hpArena *arena = nullptr;
    pfSection *first = nullptr;
    pfSection *last = nullptr;
    pfSection *current = nullptr;
    std::unique_ptr<pfDerived> derived;
};

namespace {

char *arenaDup(hpArena *arena, const char *s, std::size_t n) {
    auto *p = static_cast<char *>(hpAlloc(arena, n + 1, false));
    if (!p) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Linear search in file order, ignoring case; the first match wins.
pfSection *findSection(const pfProfile *pf, const char *name) {
    for (pfSection *s = pf->first; s; s = s->next)
        if (strcasecmp(s->name, name) == 0) return s;
    return nullptr;
}

// Parses one logical line (already stripped of its line end). `skipping` is set while the
// keys of a duplicate section are being ignored.
int parseLine(pfProfile *pf, char *line, std::size_t len, pfSection *&cur, bool &skipping) {
    // Leading blanks are dropped; empty lines and lines starting with ';' are ignored.
    std::size_t b = 0;
    while (b < len && isBlank(line[b]))
        ++b;
    line += b;
    len -= b;
    if (len == 0 || line[0] == ';') return 0;
    if (line[0] == '[') {
        // The name runs to ']' or to the line end when there is none, and is not trimmed:
        // "[Order]x" gives "Order", "[ A ]" gives " A ".
        std::size_t e = 1;
        while (e < len && line[e] != ']')
            ++e;
        std::size_t n = e - 1;
        if (n > kNameMax) n = kNameMax;
        char name[kNameMax + 1];
        std::memcpy(name, line + 1, n);
        name[n] = '\0';
        // A repeated section keeps its first definition; its later keys are skipped until the next
        // new section.
        if (findSection(pf, name)) {
            skipping = true;
            cur = nullptr;
            return 0;
        }
        auto *sec = static_cast<pfSection *>(hpAlloc(pf->arena, sizeof(pfSection), true));
        if (!sec) {
            libLog(LOG_ERR, "sec == NULL");
            return -3;
        }
        std::memcpy(sec->name, name, n + 1);
        sec->tab = hsMakeTab(pf->arena, kKeyBuckets, hsStrHash, keyCmp);
        if (!sec->tab) {
            libLog(LOG_ERR, "sec->tab == NULL");
            return -3;
        }
        if (pf->last)
            pf->last->next = sec;
        else
            pf->first = sec;
        pf->last = sec;
        cur = sec;
        skipping = false;
        return 0;
    }
    // Keys before any section, or inside a skipped duplicate, are ignored.
    if (!cur || skipping) return 0;

    // Key: quoted, or up to the first "=" after the first character.
    char key[kNameMax + 1];
    std::size_t keyLen = 0;
    std::size_t pos = 0;
    // A quoted key keeps its blanks and may contain '='; anything between the closing quote and
    // the next '=' is ignored.
    if (line[0] == '\'') {
        std::size_t e = 1;
        while (e < len && line[e] != '\'')
            ++e;
        keyLen = e - 1;
        if (keyLen > kNameMax) keyLen = kNameMax;
        std::memcpy(key, line + 1, keyLen);
        pos = e < len ? e + 1 : len;
        while (pos < len && line[pos] != '=')
            ++pos;
    } else {
        // The search starts at index 1, so a leading '=' belongs to the key: "=a=b" gives key "=a"
        // and value "b". Without '=' the whole line is the key, with an empty value.
        std::size_t e = 1;
        while (e < len && line[e] != '=')
            ++e;
        std::size_t k = e;
        while (k > 0 && isBlank(line[k - 1]))
            --k;
        keyLen = k > kNameMax ? kNameMax : k;
        std::memcpy(key, line, keyLen);
        pos = e;
    }
    key[keyLen] = '\0';
    const char *val = "";
    std::size_t valLen = 0;
    // The value is trimmed of blanks at both ends and otherwise kept verbatim: "secretCols = 554 ,
    // 96 " gives "554 , 96".
    if (pos < len && line[pos] == '=') {
        std::size_t vb = pos + 1, ve = len;
        while (vb < ve && isBlank(line[vb]))
            ++vb;
        while (ve > vb && isBlank(line[ve - 1]))
            --ve;
        val = line + vb;
        valLen = ve - vb;
    }
    // A duplicate key in the same section keeps its first value.
    if (hsLookup(cur->tab, key)) return 0;
    auto *kv = static_cast<pfKey *>(hsNewSym(cur->tab, key, sizeof(pfKey)));
    char *value = kv ? arenaDup(pf->arena, val, valLen) : nullptr;
    // An allocation failure returns -3, which stops the whole parse.
    if (!kv || !value) {
        libLog(LOG_ERR, "keyVal == NULL");
        return -3;
    }
    std::memcpy(kv->key, key, keyLen + 1);
    kv->value = value;
    return 0;
}

// Splits text at '\n' into chunks of at most 510 characters, so a 600-character line becomes
// logical lines of 510 and 90 characters.
int parseAll(pfProfile *pf, const char *text, std::size_t len) {
    pfSection *cur = nullptr;
    bool skipping = false;
    char line[kLineMax + 1];
    std::size_t i = 0;
    while (i < len) {
        // A physical line longer than 510 characters continues as the next logical line.
        std::size_t n = 0;
        bool ended = false;
        while (i < len && n < kLineMax) {
            char c = text[i++];
            if (c == '\n') {
                ended = true;
                break;
            }
            line[n++] = c;
        }
        // Consumes a line end that falls right after a full chunk so it is not read as an extra
        // empty line.
        if (!ended && i < len && text[i] == '\n' && n == kLineMax) {
            ++i; // the line end falls right after a full chunk
        }
        // Strips a trailing CR so CRLF text parses like LF text.
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
            --n;
        line[n] = '\0';
        // A NUL inside the line ends it, as a C text line would.
        n = std::strlen(line);
        int rc = parseLine(pf, line, n, cur, skipping);
        if (rc != 0) return rc;
    }
    return 0;
}

} // namespace

// Null text parses as empty, giving a profile with no sections; on failure *out stays nullptr and
// the partial profile is freed.
int pfParse(const char *text, std::size_t len, pfProfile **out) {
    if (!out) return -3;
    *out = nullptr;
    auto *pf = new (std::nothrow) pfProfile;
    if (!pf || !(pf->arena = hpMakeArena())) {
        delete pf;
        libLog(LOG_ERR, "hpf->lsSec == NULL");
        return -3;
    }
    int rc = parseAll(pf, text ? text : "", text ? len : 0);
    if (rc != 0) {
        pfFree(pf);
        return rc;
    }
    *out = pf;
    return 0;
}

int pfLoadWithRetryWait(const char *path, pfProfile **out, int retryWaitMs) {
    if (!out) return -3;
    *out = nullptr;
    // Paths over 1024 characters return -8 before anything is copied into the fixed buffer.
    if (!path || std::strlen(path) > 1024) {
        libLog(LOG_ERR, "strlen(pffile) > 1024");
        return -8;
    }
    char norm[1025];
    std::strcpy(norm, path);
    // Backslashes become slashes, so Windows-style paths open here.
    for (char *p = norm; *p; ++p)
        if (*p == '\\') *p = '/';
    std::FILE *fp = nullptr;
    // Three attempts with a wait only between them: with 1000 ms a missing file costs 2 s before
    // -4 is returned.
    for (int attempt = 0; attempt < 3 && !fp; ++attempt) {
        fp = std::fopen(norm, "rb");
        if (!fp && attempt < 2 && retryWaitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(retryWaitMs));
    }
    if (!fp) {
        libLog(LOG_ERR, "file(%s)can't open, try 3 sec., errno(%d)", norm, errno);
        libLog(LOG_ERR, "fd == NULL");
        return -4;
    }
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    // A read error returns -10 even when part of the file was read.
    bool bad = std::ferror(fp) != 0;
    std::fclose(fp);
    if (bad) {
        libLog(LOG_ERR, "ferror(fd)");
        return -10;
    }
    return pfParse(text.data(), text.size(), out);
}

int pfLoad(const char *path, pfProfile **out) {
    // Waits 1000 ms between opening attempts.
    return pfLoadWithRetryWait(path, out, 1000);
}

pfDerived *pfGetDerived(pfProfile *pf) {
    return pf ? pf->derived.get() : nullptr;
}

// Takes ownership of d and frees any previous object; with no profile d is deleted at once.
void pfSetDerived(pfProfile *pf, pfDerived *d) {
    if (pf)
        pf->derived.reset(d);
    else
        delete d;
}

void pfFree(pfProfile *pf) {
    if (!pf) return;
    // One call frees every section, table and value; deleting pf then destroys the derived object.
    hpFreeArena(pf->arena);
    delete pf;
}

// An unknown section returns kPfNotFound and leaves the current selection unchanged.
int pfSetSection(pfProfile *pf, const char *section) {
    if (!pf || !section) return kPfNotFound;
    pfSection *s = findSection(pf, section);
    if (!s) return kPfNotFound;
    pf->current = s;
    return 0;
}

const char *pfGetValue(const pfProfile *pf, const char *key) {
    // nullptr until a section has been selected, and when the key is absent.
    if (!pf || !pf->current || !key) return nullptr;
    auto *kv = static_cast<const pfKey *>(hsLookup(pf->current->tab, key));
    return kv ? kv->value : nullptr;
}

const char *pfGet(pfProfile *pf, const char *section, const char *key) {
    // On success the section stays selected, so a later pfGetValue reads from it.
    if (pfSetSection(pf, section) != 0) return nullptr;
    return pfGetValue(pf, key);
}

} // namespace gl
