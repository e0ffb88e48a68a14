/*
 * Converts message records in place between wire and host byte order. SwapRequestBody and
 * SwapReplyBody look the message type up in tables of field offsets, swap those fields and
 * translate the row's Pascal strings; kind rows add fields that depend on a kind word in the
 * record, and SwapLaidOutSpecial does the same in code for some types. A kind can be read only in
 * host order, so it is swapped first on the way in and last on the way out. The type 8 functions
 * size a record's data and swap one version-dependent word.
 */
#include "tw/comm/MessageSwap.h"

#include "Bytes.h"
#include "tw/comm/Charset.h"
#include "tw/comm/CommErrors.h"

namespace tw::comm {

using namespace detail;

namespace {

template <std::size_t N>
const SwapRow* FindRow(const SwapRow (&rows)[N], int type) {
    for (const SwapRow& r : rows)
        if (r.type == type) return &r;
    return nullptr;
}

// A field that does not lie wholly within the message's length is left alone: a pair cut
// by the end would carry its byte out of the message.
void SwapField(std::uint8_t* record, std::uint16_t field, int length = kMaxMessage) {
    // The kLongField bit marks a 32-bit field and the remaining bits are its offset. In a 12-byte
    // message a 16-bit field at 10 ends at 12 and is swapped, while a 32-bit one there would end
    // at 14 and is not.
    int off = field & ~kLongField;
    int end = length < kMaxMessage ? length : kMaxMessage;
    if (field & kLongField) {
        if (off + 4 <= end) Swap32(record + off);
    } else if (off + 2 <= end) {
        Swap16(record + off);
    }
}

void ConvertStrings(std::uint8_t* record, const SwapRow& row, SwapDir dir) {
    for (int i = 0; i < row.stringCount; ++i) {
        int off = row.strings[i];
        std::uint8_t* s = record + off;
        if (off + 1 + s[0] > kMaxMessage) continue;  // a length past the record converts nothing
        if (dir == SwapDir::kToWire)
            TranslatePStrOut(s);
        else
            TranslatePStrIn(s);
    }
}

template <std::size_t N>
void ApplyKindRows(const KindRow (&rows)[N], std::uint8_t* record, int type, SwapDir dir) {
    for (const KindRow& k : rows) {
        // A row with an empty range (high below low) is skipped whole, so it does not swap its
        // kind word either.
        if (k.type != type || k.kindHigh < k.kindLow) continue;
        std::uint8_t* kw = record + k.kindOffset;
        if (dir == SwapDir::kToHost) Swap16(kw);
        int kind = std::uint16_t(GetH16(kw));
        if (kind >= k.kindLow && kind <= k.kindHigh)
            for (int i = 0; i < k.fieldCount; ++i) SwapField(record, k.fields[i]);
        if (dir == SwapDir::kToWire) Swap16(kw);
    }
}

}  // namespace

void SwapRequestBody(std::uint8_t* record, int type, SwapDir dir) {
    if (type < 0 || type > kPackedTableLast) return;
    const SwapRow* row = FindRow(kPackedRows, type);
    if (dir == SwapDir::kToHost) ApplyKindRows(kPackedKindRows, record, type, dir);
    if (!row) {
        // A request type without a row still has its first word swapped; SwapReplyBody has no such
        // default.
        Swap16(record);
    } else {
        for (int i = 0; i < row->fieldCount; ++i) SwapField(record, row->fields[i]);
        ConvertStrings(record, *row, dir);
    }
    if (dir == SwapDir::kToWire) ApplyKindRows(kPackedKindRows, record, type, dir);
}

void SwapReplyBody(std::uint8_t* record, int type, SwapDir dir, int length) {
    if (type < 0 || type > kLaidOutTableLast) return;
    const SwapRow* row = FindRow(kLaidOutRows, type);
    if (dir == SwapDir::kToHost) ApplyKindRows(kLaidOutKindRows, record, type, dir);
    if (row) {
        for (int i = 0; i < row->fieldCount; ++i) SwapField(record, row->fields[i], length);
        ConvertStrings(record, *row, dir);
    }
    if (dir == SwapDir::kToWire) ApplyKindRows(kLaidOutKindRows, record, type, dir);
}

void SwapLaidOutSpecial(std::uint8_t* record, int type, SwapDir dir) {
    switch (type) {
        case 4: Swap16(record + 30); break;
        case 50: Swap16(record + 29); break;
        case 11: {
            // The kind at 2; a delete of data (the body, kind 6, or its style runs, kind 32) has
            // its 32-bit offset at 6.
            if (dir == SwapDir::kToHost) Swap16(record + 2);
            if (GetH16(record + 2) == 6 || GetH16(record + 2) == 32) Swap32(record + 6);
            if (dir == SwapDir::kToWire) Swap16(record + 2);
            break;
        }
        case 9:
        case 10: {
            if (dir == SwapDir::kToHost) Swap16(record + 2);
            // The cast keeps kinds from 0x8000 up positive, so they take the branch for 1000 and
            // above.
            int kind = std::uint16_t(GetH16(record + 2));
            if (type == 9) {
                if (kind == 6 || kind == 20 || kind == 32) {
                    Swap32(record + 6);
                    Swap16(record + 10);
                } else if (kind == 9 || kind == kUpdateHeaderName) {
                    // A comment or a name: a Pascal string at 6, kept as it is.
                } else if (kind >= 1000) {
                    Swap16(record + 6);
                    Swap16(record + 8);
                } else {
                    // Kinds that carry no data of their own: the attribute fields. The
                    // kinds with data (above, and 9 with its comment) keep it as it is.
                    Swap32(record + 8);
                    for (int off = 14; off <= 20; off += 2) Swap16(record + off);
                }
            } else if (kind == 12 || kind == 13) {
                Swap16(record + 6);
            } else {
                Swap32(record + 6);
                Swap16(record + 10);
            }
            if (dir == SwapDir::kToWire) Swap16(record + 2);
            break;
        }
        case 53: {
            if (dir == SwapDir::kToHost) Swap16(record);
            // ForceLogoff (selector 5) carries five 32-bit arguments.
            if (GetH16(record) == 5)
                for (int off = 2; off <= 18; off += 4) Swap32(record + off);
            if (dir == SwapDir::kToWire) Swap16(record);
            break;
        }
        default: break;
    }
}

const Type8Row* FindType8Row(int kind) {
    for (const Type8Row& r : kType8Rows)
        if (kind >= r.kindLow && kind <= r.kindHigh) return &r;
    return nullptr;
}

// The words at 2 and 8 are read with GetH16, so they must be in host order before the call.
int Type8DataLength(const std::uint8_t* record, int version) {
    const int kind = std::uint16_t(GetH16(record + 2));
    const Type8Row* row = FindType8Row(kind);
    if (!row) return kType8Standard;
    auto at = [&](int offset) { return offset < kMaxMessage ? int(record[offset]) : 0; };
    int length = 0;
    switch (row->rule) {
        case Type8Length::kFixed: length = row->value; break;
        // With a value of 6 and a length byte of 5 at that offset, this gives 6 + 1 + 5 = 12.
        case Type8Length::kString: length = row->value + 1 + at(row->value); break;
        // The top bit of the word is not part of the length: 0x8014 counts as 20 and gives 30.
        case Type8Length::kPiece: length = 10 + (std::uint16_t(GetH16(record + 8)) & 0x7FFF); break;
        case Type8Length::kEnvelope: {
            const int name = version >= 1670 ? 18 : 16;
            length = name + 1 + at(name) + 6;
            break;
        }
        case Type8Length::kNameList: {
            const int count = std::uint16_t(GetH16(record + 8));
            const int lead = version >= 1656 ? 2 : 0;
            length = 10;
            // From version 1656 two bytes precede each name, so names of 3 and 5 characters give
            // 10 + 6 + 8 = 24. The loop ends once length passes the record, however large count
            // is.
            for (int i = 0; i < count && length <= kMaxMessage; ++i) length += lead + 1 + at(length + lead);
            break;
        }
    }
    // One value stands for every length that does not fit, so a caller can tell it from a real
    // one.
    return length > kMaxMessage ? kMaxMessage + 1 : length;
}

// Swapping is its own inverse, so the same call serves both directions. The kind is passed in,
// which leaves the byte order of the record's own kind word out of it.
void SwapType8Field(std::uint8_t* record, int kind, int version) {
    if (version < 2441) return;
    if (kind == 6 || kind == 12 || kind == 13 || kind == 20 || kind == 32 || kind == 35 || kind >= 1000)
        Swap16(record + 8);
}

}  // namespace tw::comm
