// The open-file record that the sessions' open objects share: one per open stored
// file, with the lock word that guards its item records across yields.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

// The stored file behind an open-file record. Reads and writes may yield.
class OFRFile {
public:
    virtual ~OFRFile() = default;
    // Reads size bytes at offset; 0 or a file code (41xx).
    virtual Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) = 0;
    // Writes size bytes at offset; 0 or a file code (41xx).
    virtual Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) = 0;
};

struct OFR {
    std::int16_t volume = 0;         // the file's FID: volume number
    std::uint32_t fileNumber = 0;    // and file number
    std::uint32_t lock = 0;          // lock word: 0 free, 1 taken
    int lockOwner = -1;              // the task that holds it (-1: none)
    std::uint32_t itemOffset = 0;    // where the item records begin (the header size)
    std::int16_t aclCount = 0;
    OFRFile* file = nullptr;
    std::int32_t refs = 0;
    std::int32_t slot = 0;
};

}  // namespace tw::kernel
