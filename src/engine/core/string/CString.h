#pragma once

// Bounded operations on NUL-terminated char buffers. A capacity ("size") counts bytes
// including the terminating NUL. Comparisons order characters as signed bytes and fold
// ASCII letters only.

inline constexpr int MAX_QPATH = 64;

// Copies at most destsize - 1 bytes and always terminates; bytes after the NUL are left as
// they were. Drops on a null pointer or a destsize below 1.
void Zk_strncpyz(char* dest, const char* src, int destsize);

// Appends src, cutting it so the whole text fits in size bytes. Fatal when dest is already
// size bytes long or longer.
void Zk_strcat(char* dest, int size, const char* src);

// vsnprintf into dest. Returns the length of the complete text, which exceeds size - 1 when
// it was cut (a Notice says so).
int Com_sprintf(char* dest, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Formats into a ring of scratch text owned by the calling thread. The result stays intact
// until that thread has formatted about 32000 more bytes: use it at once or copy it.
// Drops when the text would be 32000 characters or more.
char* va(const char* format, ...) __attribute__((format(printf, 1, 2)));

// -1, 0 or 1, case-sensitive, at most n characters.
[[nodiscard]] int Zk_strncmp(const char* s1, const char* s2, int n);
// -1, 0 or 1 ignoring case; a null string sorts before any other.
[[nodiscard]] int Zk_stricmp(const char* s1, const char* s2);
[[nodiscard]] int Zk_stricmpn(const char* s1, const char* s2, int n);

char* Zk_strlwr(char* s);

// First case-insensitive occurrence of needle; text itself for an empty needle; null if none.
[[nodiscard]] const char* Zk_stristr(const char* text, const char* needle);

// Copies src into dest (MAX_QPATH bytes) without the extension of its last path component.
void COM_StripExtensionQPath(const char* src, char* dest);
