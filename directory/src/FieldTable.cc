// Moving fields between fixed records and their wire form.
#include "tw/directory/FieldTable.h"

#include <cstring>

#include "tw/kernel/Log.h"

namespace tw::directory {

namespace {

// Numbers on the wire have the high byte first, numbers in a record the low byte first (ReadLE,
// WriteLE). The value 0x1234 is 12 34 on the wire and 34 12 in the record.
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t Get32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

// The bytes a field takes in its record.
std::size_t FieldBytes(const FieldTableEntry& e) {
    switch (e.recordType) {
    // For a text, size is the most characters it holds, and the length byte comes on top: a size
    // of 23 takes 24 bytes. For a bit field, size is the number of the bit and adds nothing to the
    // width.
    case kFieldText: return std::size_t(e.size) + 1;
    case kField16: case kFieldBit16: return 2;
    case kField32: case kFieldBit32: return 4;
    case kFieldByte: return 1;
    case kFieldCounted: return 2;
    default: return 0;
    }
}

// An unknown record type has no bytes and is refused here. For kFieldCounted this covers only the
// two count bytes; Convert checks the bytes behind them once it has read the count.
bool Inside(const FieldTableEntry& e, std::size_t recordSize) {
    std::size_t n = FieldBytes(e);
    return n != 0 && std::size_t(e.offset) + n <= recordSize;
}

std::uint32_t ReadLE(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}
void WriteLE(std::uint8_t* p, std::size_t n, std::uint32_t v) {
    for (std::size_t i = 0; i < n; ++i, v >>= 8) p[i] = std::uint8_t(v);
}

}  // namespace

namespace {

// FieldToWire; *noRoom is set when only the capacity stopped it.
int Convert(const void* record, std::size_t recordSize, const FieldTableEntry& e, std::uint8_t* out,
            std::size_t capacity, std::size_t* length, bool* noRoom) {
    const auto* r = static_cast<const std::uint8_t*>(record);
    if (!Inside(e, recordSize)) return 0;
    const std::uint8_t* f = r + e.offset;
    const std::uint16_t w = e.wireType;
    auto put = [&](std::uint16_t type, const std::uint8_t* data, std::size_t n) {
        // The room is checked, type word included, before anything is written, so a refusal leaves
        // out and *length as they were. noRoom lets PackFieldList tell a full buffer from a field
        // that does not convert.
        if (2 + n > capacity) {
            *noRoom = true;
            return 0;
        }
        Put16(out, type);
        if (n) std::memcpy(out + 2, data, n);
        *length = 2 + n;
        return 1;
    };
    std::uint8_t num[4];
    switch (e.recordType) {
    case kFieldText: {
        if (w != kWireText) break;
        std::uint8_t text[256];
        text[0] = f[0] > e.size ? std::uint8_t(e.size) : f[0];
        std::memcpy(text + 1, f + 1, text[0]);
        return put(w, text, std::size_t(text[0]) + 1);
    }
    case kField16: case kFieldByte: case kField32: {
        if (w != kWireShort && w != kWireShort7 && w != kWireLong) break;
        // A 16-bit field is widened with its sign, so FFFE goes out as the long FFFFFFFE. A byte
        // is widened without one, so FF goes out as 255.
        std::uint32_t v;
        if (e.recordType == kFieldByte) v = f[0];
        else if (e.recordType == kField16) v = std::uint32_t(std::int32_t(std::int16_t(ReadLE(f, 2))));
        else v = ReadLE(f, 4);
        // A 32-bit field goes out whole; the others as asked.
        if (e.recordType == kField32 || w == kWireLong) {
            Put32(num, v);
            return put(kWireLong, num, 4);
        }
        Put16(num, v);
        return put(w, num, 2);
    }
    case kFieldBit16: case kFieldBit32: {
        if (w != kWireShort) break;
        std::size_t bytes = e.recordType == kFieldBit16 ? 2 : 4;
        if (e.size >= bytes * 8) return 0;
        Put16(num, (ReadLE(f, bytes) >> e.size) & 1);
        return put(w, num, 2);
    }
    case kFieldCounted: {
        if (w != kWireRaw) break;
        std::size_t n = ReadLE(f, 2);
        if (std::size_t(e.offset) + 2 + n > recordSize) return 0;
        return put(w, f + 2, n);
    }
    default: break;
    }
    kernel::ConsolePrintf("FTO: Type mismatch [%d]\n", e.fieldId);
    return 0;
}

}  // namespace

int FieldToWire(const void* record, std::size_t recordSize, const FieldTableEntry& e, std::uint8_t* out,
                std::size_t capacity, std::size_t* length) {
    bool noRoom = false;
    return Convert(record, recordSize, e, out, capacity, length, &noRoom);
}

int WireToField(void* record, std::size_t recordSize, const FieldTableEntry* table, const std::uint8_t* value,
                std::size_t length, std::uint16_t fieldId) {
    auto* r = static_cast<std::uint8_t*>(record);
    // The search ends at the entry with record type 0, so a table must have one. If an id is
    // listed twice, the first entry is used.
    const FieldTableEntry* e = table;
    while (e->recordType != 0 && e->fieldId != fieldId) ++e;
    if (e->recordType == 0 || length < 2 || !Inside(*e, recordSize)) return 0;
    const std::uint16_t w = Get16(value);
    const std::uint8_t* d = value + 2;
    const std::size_t n = length - 2;
    std::uint8_t* f = r + e->offset;
    switch (e->recordType) {
    case kFieldText:
        if (w != kWireText) break;
        // The text's own length byte must fit in the value received, or nothing is stored. A text
        // that is merely longer than the field is cut to the field's size.
        if (n < 1 || std::size_t(d[0]) + 1 > n) return 0;
        f[0] = std::uint8_t(d[0] > e->size ? e->size : d[0]);
        std::memcpy(f + 1, d + 1, f[0]);
        return 1;
    case kField16: case kField32: case kFieldByte: {
        if (w == kWireRaw && e->recordType == kField16) return 0;
        std::uint32_t v;
        if ((w == kWireShort || w == kWireShort7) && n >= 2) {
            v = Get16(d);
            // A short is widened with its sign for a 32-bit field. In the other direction WriteLE
            // keeps only the low bytes: the long 0x00012345 in a 16-bit field becomes 0x2345.
            if (e->recordType == kField32) v = std::uint32_t(std::int32_t(std::int16_t(v)));
        } else if (w == kWireLong && n >= 4) {
            v = Get32(d);
        } else {
            break;
        }
        WriteLE(f, FieldBytes(*e), v);
        return 1;
    }
    case kFieldBit16: case kFieldBit32: {
        if (w != kWireShort || n < 2) break;
        std::size_t bytes = FieldBytes(*e);
        if (e->size >= bytes * 8) return 0;
        std::uint32_t word = ReadLE(f, bytes);
        std::uint32_t bit = std::uint32_t(1) << e->size;
        // The whole word is read, changed in one bit and written back, so its other bits survive.
        // Any nonzero value sets the bit: with size 7, the word 0x0001 becomes 0x0081.
        word = Get16(d) ? (word | bit) : (word & ~bit);
        WriteLE(f, bytes, word);
        return 1;
    }
    default: break;
    }
    kernel::ConsolePrintf("FTI: Type mismatch [%d]\n", e->fieldId);
    return 0;
}

Result PackFieldList(std::uint8_t* buffer, const void* record, std::size_t recordSize, const FieldTableEntry* table,
                     std::size_t* length, std::size_t capacity) {
    std::size_t at = 0;
    Result r = 0;
    for (const FieldTableEntry* e = table; e->recordType != 0; ++e) {
        std::size_t n = 0;
        // Four bytes, the id and the value's length, go ahead of each value. Testing for them
        // first also keeps capacity - at - 4 from wrapping below zero.
        bool noRoom = at + 4 > capacity;
        if (noRoom || !Convert(record, recordSize, *e, buffer + at + 4, capacity - at - 4, &n, &noRoom)) {
            // A field that does not convert is left out, and as at has not moved, the next one
            // takes its place. A full buffer ends the list with 1002, and *length then covers the
            // whole fields packed so far.
            if (!noRoom) continue;
            r = 1002;
            break;
        }
        Put16(buffer + at, e->fieldId);
        Put16(buffer + at + 2, std::uint32_t(n));
        at += 4 + n;
    }
    *length = at;
    return r;
}

int UnpackFieldList(const std::uint8_t* buffer, std::size_t length, void* record, std::size_t recordSize,
                    const FieldTableEntry* table) {
    return UnpackFieldList(buffer, length, FieldTarget{record, recordSize, table}, FieldTarget{});
}

int UnpackFieldList(const std::uint8_t* buffer, std::size_t length, const FieldTarget& first,
                    const FieldTarget& second) {
    int stored = 0;
    std::size_t at = 0;
    while (length - at >= 4) {
        std::uint16_t id = Get16(buffer + at);
        std::size_t n = Get16(buffer + at + 2);
        at += 4;
        // A value that claims more bytes than remain ends the walk, while the fields stored before
        // it still count. This test also keeps at within length, so length - at cannot wrap.
        if (n > length - at) break;
        const std::size_t used = n > kStoredFieldMax ? kStoredFieldMax : n;
        int ok = first.table ? WireToField(first.record, first.size, first.table, buffer + at, used, id) : 0;
        // The second target gets the fields the first did not store, whether the id is not in its
        // table or the value was refused.
        if (!ok && second.table) ok = WireToField(second.record, second.size, second.table, buffer + at, used, id);
        stored += ok;
        at += n;
    }
    return stored;
}

}  // namespace tw::directory
