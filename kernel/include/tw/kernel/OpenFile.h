// The open-file record that the sessions' open objects share: one per open stored
// file, with the lock word that guards its item records across yields.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CFile.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/StorageMap.h"

namespace tw::kernel {

struct OCB;

// The stored file behind an open-file record. Reads and writes may yield.
class OFRFile {
public:
    virtual ~OFRFile() = default;
    // Reads size bytes at offset; 0 or a file code (41xx).
    virtual Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) = 0;
    // Writes size bytes at offset; 0 or a file code (41xx).
    virtual Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) = 0;
    // Cuts or extends the file to length bytes; 0 or a file code (4110 where not supported).
    virtual Result SetLength(std::uint32_t length) { return 4110; }
    // Takes the room for the file to be length bytes long before it is written, so that a
    // full disk is found before anything is overwritten; 0 or a file code with the file as it
    // was. Files that need no room taken answer 0.
    virtual Result Reserve(std::uint32_t length) { return 0; }
    // The file's length; 0 or a file code.
    virtual Result GetLength(std::uint32_t* length) { return 4110; }
    // Pushes written data to the disk; 0 or a file code.
    virtual Result Flush() { return 0; }
    // Pushes written data to the disk, or notes it for a sync a little later where the file
    // allows (bookkeeping only: see SyncLaterNote); 0 or a file code.
    virtual Result FlushLater() { return Flush(); }
    // The file's information record; 0 or a file code.
    virtual Result GetInfo(foundation::CFileInfo* info) { return 4110; }
    virtual Result SetInfo(const foundation::CFileInfo* info) { return 4110; }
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

    // The stored object open on the file (StoredObject.h).
    ObjSpec spec{};                  // the object as it was opened
    std::int16_t objType = 0;
    bool ownsFile = false;           // file is deleted with the record
    bool resourceFork = false;       // the file is open on its resource fork
    bool headerChanged = false;
    bool itemStale = false;          // the item record in the parent needs refreshing
    bool opening = false;            // its file and header are still being read (ObjOpen)
    std::uint32_t owner = 0;
    OCB* writer = nullptr;           // the one open object that may change it (OCBClaimWriter)
    StorageMap sm{};                 // data parts in memory
    std::uint32_t dataForkLength = 0;  // type 6 and 35
    std::uint32_t rsrcForkLength = 0;
    std::uint32_t dataLength = 0;      // types 5 and 14
    std::uint8_t header[1024] = {};
};

}  // namespace tw::kernel
