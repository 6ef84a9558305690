// Password hashing for the simulator's users file: PBKDF2 with HMAC-SHA-256 (RFC 8018) over a
// random per-user salt. Stored form: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gs {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
Sha256Digest hmacSha256(std::string_view key, std::string_view data);
// Derives outLen bytes (RFC 8018, PRF HMAC-SHA-256).
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations,
                         std::size_t outLen);

inline constexpr int kPwIterations = 4096;

// Hashes a password with the given salt into the stored form.
std::string pwHash(std::string_view password, std::string_view salt,
                   int iterations = kPwIterations);
// True when password matches the stored form (compared in constant time). A malformed stored
// form never matches.
bool pwVerify(std::string_view password, std::string_view stored);

std::string toHex(std::string_view bytes);
// Decodes lower- or upper-case hex; false on odd length or a bad digit.
bool fromHex(std::string_view hex, std::string *out);

} // namespace gs
