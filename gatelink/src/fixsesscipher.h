// The session's wire cipher: the DES framing of application messages (fixdes.h) behind a small
// opaque handle, so that the engine units need not see the cipher's types.
#pragma once

namespace gl {

struct sessCipher;

// Prepares the three keys from the session's 8-byte key. nullptr when out of memory.
sessCipher *sessCipherNew(const unsigned char key[8]);
// Wipes and releases the keys; null is a no-op.
void sessCipherFree(sessCipher *c);
// The key of enciphered sessions: key DesKey of section CLIENT in the engine ini
// "<basePath>/<targetCompId>.ini" when present, else the default key. 0, or -1 when the ini
// gives a value that is not 8 characters (the key is then left cleared). Never logs the key.
int sessCipherKey(const char *basePath, const char *targetCompId, unsigned char key[8]);
// fixenc / fixdec over one message (see fixdes.h for the results).
int sessEncipher(const sessCipher *c, const char *msg, int len, char *out, int outSize);
int sessDecipher(const sessCipher *c, const char *msg, int len, char *out, int outSize);

} // namespace gl
