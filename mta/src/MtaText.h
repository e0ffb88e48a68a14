// The server's texts as mail transfer uses them, and small Pascal-string helpers.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "tw/kernel/Log.h"
#include "tw/kernel/SysFiles.h"

namespace tw::mta {

// String index of list (list 0: the single string id), "" when missing.
inline std::string Text(int list, int index) {
    char out[512];
    kernel::LookupMessage(list, index, out, sizeof out);
    return out;
}
inline std::string Text(int id) {
    unsigned char p[256];
    kernel::GetMsgString(id, p);
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
// Sets a Pascal string of at most max characters from a C string (longer text is cut).
inline void SetPascal(unsigned char* dest, int max, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > std::size_t(max)) n = std::size_t(max);
    dest[0] = static_cast<unsigned char>(n);
    std::memcpy(dest + 1, text, n);
}
inline void PascalToC(const unsigned char* p, char* out, std::size_t size) {
    std::snprintf(out, size, "%.*s", int(p[0]), reinterpret_cast<const char*>(p + 1));
}

// prefix (string 1090:prefixIndex) + subject, the prefix not doubled, at most 81 characters.
void PrefixedSubject(int prefixIndex, const unsigned char* subject, unsigned char* out);

}  // namespace tw::mta
