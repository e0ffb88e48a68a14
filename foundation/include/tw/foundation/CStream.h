// An abstract byte stream. Every operation of the base class answers 0 and
// leaves the error code 0; concrete streams record the result of their last
// operation in the error code.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"

namespace tw::foundation {

// Result codes of the streams.
inline constexpr Result kErrStreamPosition = 4100;     // a position out of range
inline constexpr Result kErrStreamReadOnly = 4102;     // writing to a read-only stream
inline constexpr Result kErrStreamNotFound = 4104;     // no data: the resource was not found
inline constexpr Result kErrStreamSourceLocked = 6001; // the source handle cannot be locked

// Position modes of SetPosition: from the start, from the current position,
// from the end; any other value counts as from the start.
enum : std::int16_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

class CStream : public CRoot {
public:
    // Closes the stream; 0 or an error code.
    virtual Result Close();
    // Reads up to *count bytes into dst, setting *count to the bytes read (the base reads none); 0 or an error code.
    virtual Result Read(void* dst, std::int32_t* count);
    // Writes *count bytes from src, setting *count to the bytes written (the base writes none); 0 or an error code.
    virtual Result Write(const void* src, std::int32_t* count);
    // The read/write position.
    virtual std::int32_t GetPosition();
    // Moves the position to offset from the place mode names; 0 or an error code.
    virtual Result SetPosition(std::int32_t offset, std::int16_t mode);
    // The size of the stream's data in bytes.
    virtual std::int32_t GetSize();

    // The error code of the last operation.
    std::int16_t GetError() const { return fError; }

protected:
    std::int16_t fError = 0;
};

}  // namespace tw::foundation
