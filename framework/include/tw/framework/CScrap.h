// A piece of text as the clipboard moves it (plain, RTF or styled): what
// kind it holds, and its contents to and from a handle in a data type.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/Handles.h"

namespace tw::framework {

class CScrap {
public:
    virtual ~CScrap() = default;
    // The parcel data type the scrap holds.
    virtual std::uint32_t GetKind() = 0;
    // Takes the handle's contents given in `type`; 0 on success.
    virtual Result Import(LBHandle handle, std::uint32_t type) = 0;
    // Writes the contents in `type` into the handle; 0 on success.
    virtual Result Export(LBHandle handle, std::uint32_t type) = 0;
    // Takes over another scrap's contents.
    virtual void CopyFrom(CScrap* other) = 0;
};

}  // namespace tw::framework
