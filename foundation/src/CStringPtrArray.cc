/*
 * Holds Pascal strings as heap copies owned by the array: AddCString converts and passes on to
 * AddPString, and the destructor frees each copy.
 */
#include "tw/foundation/CStringPtrArray.h"

#include <cstring>

#include "tw/foundation/Handles.h"

namespace tw::foundation {

CStringPtrArray::~CStringPtrArray() {
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        void* p = nullptr;
        if (GetAt(i, &p)) DisposePtr(p);
    }
}

int CStringPtrArray::AddPString(ConstStringPtr s) {
    // The length byte is stored too: "abc" takes 4 bytes.
    const std::uint32_t size = s[0] + 1u;
    void* copy = NewPtr(size);
    if (!copy) return 0;
    std::memcpy(copy, s, size);
    // Once inserted, the copy belongs to the array; a failed insert leaves it to be freed here.
    if (InsertAt(0, &copy)) return 1;
    DisposePtr(copy);
    return 0;
}

int CStringPtrArray::AddCString(const char* s) {
    PString p;
    std::size_t n = std::strlen(s);
    if (n > 255) n = 255;
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, s, n);
    return AddPString(p);
}

ConstStringPtr CStringPtrArray::GetString(std::int32_t index) const {
    void* p = nullptr;
    return GetAt(index, &p) ? static_cast<ConstStringPtr>(p) : nullptr;
}

int CStringPtrArray::Compare(const void* a, const void* b) {
    const auto* s1 = *static_cast<const unsigned char* const*>(a);
    const auto* s2 = *static_cast<const unsigned char* const*>(b);
    const unsigned n = s1[0] < s2[0] ? s1[0] : s2[0];
    // Bytes decide first; on a tie the shorter string sorts first: "ab" against "abc" gives 2 - 3
    // = -1.
    if (int c = std::memcmp(s1 + 1, s2 + 1, n)) return c;
    return static_cast<int>(s1[0]) - static_cast<int>(s2[0]);
}

}  // namespace tw::foundation
