// Display names of directory entries and the text fields of the record.
#include <algorithm>
#include <cstring>

#include "PageCodec.h"
#include "tw/directory/OrgDir.h"

namespace tw::directory {

namespace {

// Upper case of a Windows-1252 letter.
unsigned char Upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    return c;
}

// Appends to a length-prefixed string. s[0] is both the length and the write position, so it must
// be 0 at the start; characters beyond n are dropped.
struct Out {
    StringPtr s;
    int n;
    void Put(unsigned char c) {
        if (s[0] < n) s[++s[0]] = c;
    }
    void Put(ConstStringPtr p) {
        for (int i = 1; i <= p[0]; ++i) Put(p[i]);
    }
};

}  // namespace

// Chooses the form of the name by the room n, and out needs n + 1 bytes. For John Smith without
// initials, 10 gives "John Smith", 9 gives "J. Smith", 7 gives "Smith" and 4 gives "J.S.".
void ODFormatName(const ODEntry& e, StringPtr out, int n) {
    out[0] = 0;
    if (n <= 0) return;
    if (n > 255) n = 255;
    Out o{out, n};
    const int L = std::min<int>(e.lastName[0], kODNameMax);
    const int F = std::min<int>(e.firstName[0], kODNameMax);
    const int I = std::min<int>(e.initials[0], kODInitialsMax);
    if (n < L) {
        if (n > 3 && F > 0) {
            o.Put(Upper(e.firstName[1]));
            o.Put('.');
        }
        if (n > 2 * I + 4) {
            for (int i = 1; i <= I; ++i) {
                o.Put(e.initials[i]);
                o.Put('.');
            }
        }
        o.Put(Upper(e.lastName[1]));
        o.Put('.');
    } else if (n < L + 3 || (F == 0 && I == 0)) {
        o.Put(e.lastName);
    } else if (n < F + L + 1) {
        // The first name cannot be empty here: n is at least L + 3 and less than F + L + 1, so F
        // is above 2.
        o.Put(Upper(e.firstName[1]));
        o.Put('.');
        o.Put(' ');
        o.Put(e.lastName);
    } else {
        if (F > 0) {
            o.Put(e.firstName);
            o.Put(' ');
        }
        if (n >= L + F + 2 * I + 2) {
            for (int i = 1; i <= I; ++i) {
                o.Put(e.initials[i]);
                o.Put('.');
                o.Put(' ');
            }
        }
        o.Put(e.lastName);
    }
}

// The field needs max + 1 bytes, as the length byte comes first. Longer text is cut, and bytes
// behind a shorter one keep their old contents.
void ODSetText(unsigned char* field, int max, const char* text) {
    const std::size_t len = std::min<std::size_t>(std::strlen(text), std::size_t(max));
    field[0] = static_cast<unsigned char>(len);
    std::memcpy(field + 1, text, len);
}

void ODGetText(const unsigned char* field, char* out, std::size_t size) {
    if (size == 0) return;
    const std::size_t len = std::min<std::size_t>(field[0], size - 1);
    std::memcpy(out, field + 1, len);
    out[len] = 0;
}

}  // namespace tw::directory
