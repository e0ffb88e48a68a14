// Field tables: how a form's fields move out of a fixed record into wire form
// (FieldToWire) and back (WireToField), and the stored field stream of a form
// (u16 field id, u16 data length, then the wire value; big-endian).
//
// A wire value is a u16 wire type and the data: text as a Pascal string, a
// number in 2 or 4 bytes, a bit as a 16-bit 0 or 1, raw data as it stands.
// A 32-bit field always goes out in all 32 bits (wire type 14), so values
// above 32767 survive a round trip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::directory {

// Record types.
enum : std::uint16_t {
    kFieldText = 1,      // Pascal string of at most size characters
    kField16 = 2,
    kField32 = 3,
    kFieldBit16 = 4,     // bit number size of a 16-bit word
    kFieldByte = 5,
    kFieldBit32 = 6,     // bit number size of a 32-bit word
    kFieldCounted = 7,   // u16 length, then the bytes (outgoing only)
};
// Wire types.
enum : std::uint16_t {
    kWireText = 0,
    kWireShort = 6,
    kWireShort7 = 7,
    kWireLong = 14,
    kWireRaw = 80,
};

struct TW_PACKED FieldTableEntry {
    std::uint16_t fieldId;
    std::uint16_t recordType;   // 0 ends the table
    std::uint16_t wireType;
    std::uint16_t offset;
    std::uint16_t size;
};
TW_ASSERT_SIZE(FieldTableEntry, 10);

// The longest data of a stored field that is read.
inline constexpr std::size_t kStoredFieldMax = 402;
// The largest wire value FieldToWire writes (type word and a counted field of 65535 bytes).
inline constexpr std::size_t kWireValueMax = 2 + 65535;

// Converts the table entry's field of the record (recordSize bytes) into out (capacity bytes):
// 1 with *length (the 2-byte type included), 0 when the types do not fit ("FTO: Type
// mismatch [%d]" printed), the field lies outside the record or out is too small.
int FieldToWire(const void* record, std::size_t recordSize, const FieldTableEntry& entry, std::uint8_t* out,
                std::size_t capacity, std::size_t* length);
// Stores the wire value (length bytes) of fieldId into the record through the table: 1 when
// stored, 0 when the table has no such field, the types do not fit ("FTI: Type mismatch [%d]"),
// or the value is short or lies outside the record.
int WireToField(void* record, std::size_t recordSize, const FieldTableEntry* table, const std::uint8_t* value,
                std::size_t length, std::uint16_t fieldId);
// Writes the stored form (header and value) of each field that converts while it fits:
// *length = the bytes written. 0, or 1002 when a field did not fit.
Result PackFieldList(std::uint8_t* buffer, const void* record, std::size_t recordSize, const FieldTableEntry* table,
                     std::size_t* length, std::size_t capacity);
// Reads stored fields while a header is left and stores each through the table (data over
// 402 bytes is read as its first 402). The number of fields stored; a field whose length
// passes the end stops the reading.
int UnpackFieldList(const std::uint8_t* buffer, std::size_t length, void* record, std::size_t recordSize,
                    const FieldTableEntry* table);

// A record and the table its fields go through.
struct FieldTarget {
    void* record = nullptr;
    std::size_t size = 0;
    const FieldTableEntry* table = nullptr;  // null: takes nothing
};
// As UnpackFieldList, each field into first, or into second when first does not take it.
int UnpackFieldList(const std::uint8_t* buffer, std::size_t length, const FieldTarget& first,
                    const FieldTarget& second);

}  // namespace tw::directory
