// Small support routines: checked number conversion, bounded strings, directories, TCP.
#pragma once

#include <cstddef>
#include <string>

namespace gl {

// Reads a decimal number: blanks around it ignored, an optional "-", digits and at most one
// "." (the fraction is dropped). An empty text passes as 0. 0 on success, -1 otherwise (a
// missing text, a text of 256 characters or more, any other character).
int uAtoi(const char *text, int *out);
// Same over a byte range (not NUL-terminated).
int uAtoiN(const char *text, std::size_t len, int *out);

// Tokenizer over a delimiter set: skips leading delimiters, ends the token with a NUL, stores
// where the next search starts. Returns the token or nullptr. (Also exported as strtoken.)
char *uStrtoken(char *text, const char *delims, char **next);

// Copies at most n - 1 bytes and always terminates (n >= 1). Returns the length copied.
std::size_t uStrlcpy(char *dst, const char *src, std::size_t n);
// Length of src, at most max.
std::size_t uStrnlen(const char *src, std::size_t max);
// Removes trailing and leading blanks in place; returns s.
char *uTrim(char *s);
// Text of a system error number (strerror_r into a thread-local buffer).
const char *uErrText(int err);

// Creates every missing directory along path (a path that is empty is left alone). 0 or -1.
int uMkdirs(const std::string &path);

// Opens a TCP connection to host (dotted address or name) and port (decimal or service name).
// Returns the connected socket (blocking), or a negative value after logging.
int TCPConnect(const char *host, const char *port);
// Puts a socket into non-blocking mode. 0 or -1.
int uSetNonBlocking(int fd);
// Receives once into buf; a receive that would block is retried every millisecond until
// timeoutSec have passed and then returns 0. Returns bytes read, 0 (closed or timed out) or a
// negative value on error.
int readSome(int fd, char *buf, int size, int timeoutSec);

} // namespace gl
