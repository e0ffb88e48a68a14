// A growable array of fixed-size elements kept in one memory handle.
//
// The handle always holds capacity x element-size bytes. The capacity starts
// at 10 elements, grows by 10 when an insertion finds the array full, and
// shrinks by 10 when a removal leaves more than 10 free slots.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"

namespace tw::foundation {

class CArray : public CRoot {
public:
    // Element comparison for Sort: below, equal to or above 0.
    using CompareFunc = int (*)(const void* a, const void* b);

    static constexpr std::int32_t kGrowBy = 10;

    // An empty array: capacity 10, count 0, element size 0.
    CArray();
    ~CArray() override;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    // Sets the element size and resizes the handle to capacity x size; 1, or 0 on
    // a memory error (the array then has room for what the handle holds, possibly none).
    int SetElementSize(std::uint32_t size);
    // The element count.
    std::int32_t GetCount() const { return fCount; }
    // Copies element index into dst; 1, or 0 (nothing copied) when index is not in 0..count-1.
    int GetAt(std::int32_t index, void* dst) const;
    // Copies src into element index; 1, or 0 (nothing changed) when index is not in 0..count-1.
    int SetAt(std::int32_t index, const void* src);
    // Inserts one element before index (index == count appends); 1, or 0 when
    // index is outside 0..count or the array cannot grow (nothing changed).
    int InsertAt(std::int32_t index, const void* src);
    // Removes element index and closes the gap; 1, or 0 when index is not in 0..count-1.
    int RemoveAt(std::int32_t index);
    // Index of the first element whose bytes equal key's, else -1.
    std::int32_t Find(const void* key) const;
    // Sorts the elements in place with compare, which gets two element addresses.
    void Sort(CompareFunc compare);

    // The element size in bytes.
    std::uint32_t GetElementSize() const { return fElementSize; }
    // The elements the handle has room for.
    std::int32_t GetCapacity() const { return fCapacity; }

protected:
    // Resizes the handle for capacity elements; 0 or the handle error (then nothing changed).
    Result Resize(std::int32_t capacity);

    LBHandle fHandle = 0;
    std::uint32_t fElementSize = 0;
    std::int32_t fCount = 0;
    std::int32_t fCapacity = kGrowBy;
};

}  // namespace tw::foundation
