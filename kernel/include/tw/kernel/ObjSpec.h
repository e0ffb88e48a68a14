// Object specifier: names a stored object by its FID (volume, file number), its name
// and its kind. 40 bytes, as it travels in requests.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

struct TW_PACKED ObjSpec {
    std::int16_t volume;
    std::uint32_t fileNumber;
    unsigned char name[32];  // Pascal string, at most 31 characters
    std::int16_t kind;
};
TW_ASSERT_SIZE(ObjSpec, 40);

// Copies volume, file number and name (at most 31 characters) from source; sets kind.
void SetObjSpec(const ObjSpec& source, std::int16_t kind, ObjSpec& spec);
// Copies volume, file number and at most 23 characters of the name.
void CopyObjSpec(const ObjSpec& source, ObjSpec& target);
// Names the object: name cut to 31 characters, the rest of the name field cleared.
void SetObjSpecName(ObjSpec& spec, const char* name);

}  // namespace tw::kernel
