/*
 * Keeps the DES key schedule behind an opaque heap handle and works out the session key. The key
 * is the raw 8 bytes from the counterparty's ini, or the built-in default when that ini or its
 * entry is absent.
 */
#include "fixsesscipher.h"

#include "fixdes.h"
#include "prof.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include <new>

namespace gl {

struct sessCipher {
    fixDesKeys keys;
};

sessCipher *sessCipherNew(const unsigned char key[8]) {
    auto *c = new (std::nothrow) sessCipher;
    if (!c) return nullptr;
    // When key setup fails, the handle is freed, so callers get the same nullptr as when out of
    // memory.
    if (fixDesSetKey(&c->keys, reinterpret_cast<const char *>(key), 8) != 0) {
        delete c;
        return nullptr;
    }
    return c;
}

void sessCipherFree(sessCipher *c) {
    if (!c) return;
    fixDesClear(&c->keys);
    delete c;
}

int sessCipherKey(const char *basePath, const char *targetCompId, unsigned char key[8]) {
    std::memset(key, 0, 8);
    std::string path =
        std::string(basePath ? basePath : "") + "/" + (targetCompId ? targetCompId : "") + ".ini";
    pfProfile *pf = nullptr;
    const char *value = nullptr;
    // A missing or unreadable ini is not an error: the load is skipped, value stays null and the
    // default key is used below.
    if (::access(path.c_str(), R_OK) == 0 && pfLoadWithRetryWait(path.c_str(), &pf, 0) == 0)
        value = pfGet(pf, kFixDesIniSection, kFixDesIniKey);
    int rc = 0;
    // Null means no ini or no DesKey entry; only exactly 8 characters are accepted, and they are
    // taken as the key bytes as they are.
    if (!value)
        std::memcpy(key, kFixDesDefaultKey, 8);
    else if (std::strlen(value) == 8)
        std::memcpy(key, value, 8);
    else
        rc = -1;
    if (pf) pfFree(pf);
    return rc;
}

int sessEncipher(const sessCipher *c, const char *msg, int len, char *out, int outSize) {
    return fixenc(&c->keys, msg, len, out, outSize);
}

int sessDecipher(const sessCipher *c, const char *msg, int len, char *out, int outSize) {
    return fixdec(&c->keys, msg, len, out, outSize);
}

} // namespace gl
