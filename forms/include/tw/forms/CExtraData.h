// Tagged records that a box carries in a singly linked list, so that code
// outside the box can attach its own data to it; COtherExtraData holds a copy
// of a block of bytes.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"

namespace tw::forms {

class CExtraData : public foundation::CRoot {
public:
    // Kind 80, no next record; counts the object.
    CExtraData();
    // Uncounts the object.
    ~CExtraData() override;
    CExtraData(const CExtraData&) = delete;
    CExtraData& operator=(const CExtraData&) = delete;
    // Sets the kind and pushes the record at the head of *list.
    void Attach(std::int32_t kind, CExtraData** list);
    // Live records in the program.
    static std::int32_t LiveCount();

    CExtraData* next_ = nullptr;
    std::int32_t kind_ = 80;
};

class COtherExtraData : public CExtraData {
public:
    COtherExtraData() = default;
    // Frees the data.
    ~COtherExtraData() override;
    // Attach, then keeps a copy of size bytes of source (an empty handle for 0); 0 or the copy's error.
    Result Set(std::int32_t kind, CExtraData** list, const void* source, std::uint32_t size);

    LBHandle data_ = 0;
};

}  // namespace tw::forms
