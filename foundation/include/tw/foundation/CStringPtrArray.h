// A list of Pascal strings: an array of pointers to heap copies that the
// array owns and frees. A string taken out with RemoveAt becomes the
// caller's, to free with DisposePtr.
#pragma once

#include "tw/Types.h"
#include "tw/foundation/CPtrArray.h"

namespace tw::foundation {

class CStringPtrArray : public CPtrArray {
public:
    CStringPtrArray() = default;
    // Frees every string, from the last element to the first.
    ~CStringPtrArray() override;

    // Inserts a heap copy of s at the front; 1, or 0 when the insertion fails (the copy is freed).
    int AddPString(ConstStringPtr s);
    // As AddPString for a C string, kept as a Pascal string of at most 255 characters.
    int AddCString(const char* s);
    // The string of element index, or null when index is out of range.
    ConstStringPtr GetString(std::int32_t index) const;

    // Sort order of two string elements (addresses of element pointers): by the
    // bytes the two strings share, then the shorter first.
    static int Compare(const void* a, const void* b);
};

}  // namespace tw::foundation
