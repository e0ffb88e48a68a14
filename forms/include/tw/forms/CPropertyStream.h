// A growable stream of typed property records kept in one memory handle.
//
// Record: length L (one byte 1-255, or 0 and 32 bits), id (one byte 1-255, or
// 0 and 32 bits), a type byte, then L minus the id and type bytes of data;
// numbers big-endian, text in the stream character set, rectangles as four
// 16-bit numbers top, left, bottom, right. A stream whose first two bytes are
// 3 and 250 is untyped: no record has a type byte (its lengths and ids are
// read as in any stream) and data passes unconverted with type 0.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/forms/PropertyTables.h"

namespace tw::foundation {
class CFile;
}

namespace tw::forms {

// Walk callback: id, converted value (zero-terminated past its length), data length, data type
// (0 in an untyped stream) and context; 1 stops the walk.
using PropertyCallback = int (*)(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type,
                                 void* context);

// The walk met a record that does not fit the stream or its data type.
inline constexpr Result kErrBadStream = 4805;

class CPropertyStream : public foundation::CRoot {
public:
    // An empty handle holding the version record 4, 253, 2, 0, 1.
    CPropertyStream();
    ~CPropertyStream() override;
    CPropertyStream(const CPropertyStream&) = delete;
    CPropertyStream& operator=(const CPropertyStream&) = delete;

    // Back to the version record alone.
    void Reset();
    // True while the stream holds no more than the version record.
    bool IsEmpty() const { return length_ < 6; }
    // 1 when both streams hold the same bytes, else 0.
    int Equals(const CPropertyStream& other) const;
    // Appends one record (a Rect value is four 32-bit numbers); 0, -1 without a handle or with an id
    // below 1, 4803 for a number whose length does not fit its type, or the resize or lock error
    // (earlier records kept).
    Result WriteProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type);
    // Appends one record whose data is already in the stream's form (byte order, character set);
    // results as WriteProperty.
    Result WriteEncoded(std::uint32_t id, const void* data, std::uint32_t length, std::uint32_t type);
    // Append the records 251, 252 and 255; results as WriteProperty.
    Result WriteMarker251() { return WriteProperty(pid::kListBegin, nullptr, 0, kTypeNone); }
    Result WriteMarker252() { return WriteProperty(pid::kListEnd, nullptr, 0, kTypeNone); }
    Result WriteEnd() { return WriteProperty(pid::kEnd, nullptr, 0, kTypeNone); }
    // Walks the records up to 255 or until the callback answers 1; 0, -1 when the data cannot be locked,
    // kErrBadStream at a record that runs past the stream or whose length does not fit its type.
    Result Translate(PropertyCallback callback, void* context);
    // Offset of the data of the record where the last walk stopped, or the end.
    std::uint32_t Position() const { return position_; }
    // The checksum: CRC-16 from after the checksum record's value up to the end record's data,
    // bytes swapped, XOR 0x4F3E.
    std::uint16_t Checksum();
    // Replaces the bytes by a copy of h's; 0, -1 when h cannot be locked, or the copy's error (length 0).
    Result LoadFromHandle(LBHandle h);
    // Replaces the bytes by a copy of size bytes at data; 0 or the copy's error (length 0).
    Result LoadFromBytes(const void* data, std::uint32_t size);
    // Copies the bytes into h, resizing it; 0 or the copy's error.
    Result CopyToHandle(LBHandle h) const;
    // Overwrites bytes at offset (within the length); false when they do not fit.
    bool Patch(std::uint32_t offset, const void* bytes, std::uint32_t count);

    // The whole stream over the file, cut at its length; 0, 4802 when the data cannot be locked, or the first
    // failing step's code (the file closed without committing).
    Result WriteToFile(foundation::CFile* file);
    // The whole file as the stream; 0, 4107 for a short read or the file's code (the stream kept as it
    // was), or 4802 without memory (the stream emptied).
    Result ReadFromFile(foundation::CFile* file);

    std::uint32_t Length() const { return length_; }
    // The bytes, valid until the next change; null for an empty handle.
    const std::uint8_t* Bytes() const;

private:
    LBHandle data_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
};

}  // namespace tw::forms
