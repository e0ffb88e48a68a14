// A reader of record files over a stream. A record file is a sequence of
// records, each a big-endian header of a 16-bit signed type and a 16-bit
// unsigned length, followed by length bytes of data; after the first record,
// a record of odd length is followed by one pad byte.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/foundation/CStream.h"

namespace tw::foundation {

class CRecordFile : public CRoot {
public:
    static constexpr std::uint32_t kInitialBuffer = 1000;

    // A reader with a locked buffer of 1000 bytes.
    CRecordFile();
    // Frees the buffer (the stream stays the caller's).
    ~CRecordFile() override;
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Reads from in (which stays the caller's, and must outlive the reader): moves it
    // to position 0 and reads the first record; 0, or -1 when in is null or the first
    // record cannot be read.
    int Open(CStream* in);
    // Reads the next record: *type (sign-extended) and *length, and returns its data,
    // valid until the next read; null at the end of the stream, on a short read, a
    // record running past the end of the stream, or no memory (outputs then unset).
    const unsigned char* ReadRecord(std::int32_t* type, std::int32_t* length);

    // 0 before the first record, 3 after it.
    std::int16_t GetVersion() const { return fVersion; }

private:
    bool Fill(void* dst, std::int32_t count);

    CStream* fIn = nullptr;
    std::int16_t fVersion = 0;
    LBHandle fBuffer = 0;
    std::uint32_t fCapacity = 0;
    unsigned char* fData = nullptr;
};

}  // namespace tw::foundation
