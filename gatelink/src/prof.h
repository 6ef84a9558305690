// Ini-style profile reader: sections in square brackets, key = value lines, ";" comments.
// Section names are compared without regard to case; a key is found through the bucket of
// its exact spelling and then compared without regard to case. The first of two sections or
// keys of the same name wins; later duplicates are ignored. Values are raw bytes (code page
// 950 texts pass unchanged).
#pragma once

#include <cstddef>

namespace gl {

struct pfProfile;

// What a user of a profile derives from it and keeps with it (for example the record layouts
// built from its sections); released with the profile.
struct pfDerived {
    virtual ~pfDerived() = default;
};
// The profile's derived data, or nullptr; pfSetDerived hands it over to the profile (replacing
// and releasing what was there).
pfDerived *pfGetDerived(pfProfile *pf);
void pfSetDerived(pfProfile *pf, pfDerived *d);

inline constexpr int kPfNotFound = 100;

// Reads a profile file. 0 and *out set; -8 path longer than 1024; -4 cannot open (three
// attempts one second apart); -10 read error; -3 out of memory. Failures are logged.
int pfLoad(const char *path, pfProfile **out);
// Same, with the one-second retry wait replaced (tests pass 0).
int pfLoadWithRetryWait(const char *path, pfProfile **out, int retryWaitMs);
// Parses profile text from memory (same rules as a file). 0 or -3.
int pfParse(const char *text, std::size_t len, pfProfile **out);
void pfFree(pfProfile *pf);

// Makes the named section current. 0, or kPfNotFound (100) when absent.
int pfSetSection(pfProfile *pf, const char *section);
// Value of key in the current section, or nullptr.
const char *pfGetValue(const pfProfile *pf, const char *key);

// Convenience: value of section/key or nullptr (changes the current section).
const char *pfGet(pfProfile *pf, const char *section, const char *key);

} // namespace gl
