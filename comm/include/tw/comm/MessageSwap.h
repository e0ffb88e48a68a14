// Byte-order conversion of message records: host records are little-endian,
// the wire is big-endian. Each message type has a row of fields to swap in
// one of two tables, the packed table (packed messages and the answer form
// of the session-parameters message) and the laid-out table with its
// special fields. A swap is its own inverse; only the character-set
// conversion of string fields and the reading of kind words depend on the
// direction.
#pragma once

#include "tw/comm/CommErrors.h"

#include <cstdint>

namespace tw::comm {

enum class SwapDir : std::uint8_t { kToWire, kToHost };

// The update kind that carries a document's header name: a Pascal string at 6, as kind 9's
// comment, though its number lies among the field kinds.
inline constexpr int kUpdateHeaderName = 8010;

// A field of a row: the byte offset, bit 15 set for a 32-bit field.
inline constexpr std::uint16_t kLongField = 0x8000;
constexpr std::uint16_t W(int offset) { return std::uint16_t(offset); }
constexpr std::uint16_t L(int offset) { return std::uint16_t(kLongField | offset); }

struct SwapRow {
    std::uint8_t type;
    std::uint8_t fieldCount;
    std::uint16_t fields[16];
    std::uint8_t stringCount;     // Pascal strings converted between character sets
    std::uint16_t strings[2];     // their offsets (rows of types whose string
                                  // offsets the object protocol has not fixed list none)
};

// Fields selected by a kind word: applies to records of type whose kind
// word (16-bit at kindOffset, itself swapped first on receipt and last on
// sending) lies in [kindLow, kindHigh].
struct KindRow {
    std::uint8_t type;
    std::uint16_t kindOffset;
    std::int32_t kindLow, kindHigh;
    std::uint8_t fieldCount;
    std::uint16_t fields[8];
};

// The packed table reaches the last request code, so that every reply carries its result
// most significant byte first.
inline constexpr int kPackedTableLast = 66;
inline constexpr int kLaidOutTableLast = 66;

// The packed table. Types without a row swap w0.
inline constexpr SwapRow kPackedRows[] = {
    {4, 13, {W(0), W(2), W(4), L(6), L(10), L(14), W(18), W(20), W(22), W(32), L(34), L(38), L(42)}, 1, {46}},
    {5, 4, {W(0), L(2), L(6), L(10)}, 0, {}},
    {7, 4, {W(0), W(4), W(6), L(30)}, 0, {}},
    {8, 2, {W(0), W(4)}, 0, {}},
    {10, 3, {W(0), W(2), W(4)}, 0, {}},
    {11, 3, {W(0), W(2), W(4)}, 0, {}},
    {12, 2, {W(0), W(2)}, 0, {}},
    {13, 3, {W(0), W(2), W(4)}, 0, {}},
    {15, 3, {W(0), W(2), W(4)}, 0, {}},
    {16, 3, {W(0), W(2), W(4)}, 0, {}},
    {19, 6, {W(0), W(2), W(4), L(6), L(10), L(14)}, 0, {}},
    {21, 4, {W(0), W(2), W(4), L(6)}, 0, {}},
    {22, 9, {W(0), W(2), L(8), L(12), W(16), L(50), L(54), L(58), L(62)}, 0, {}},
    {27, 4, {W(0), W(2), W(4), L(6)}, 0, {}},
    {30, 2, {W(0), W(2)}, 1, {9}},
    {38, 3, {W(0), W(2), W(4)}, 0, {}},  // the logoff warning: result, reason, lead (16-bit each)
    {39, 0, {}, 0, {}},
    {41, 6, {W(0), W(2), L(6), L(10), L(14), L(18)}, 0, {}},
    {42, 9, {W(0), W(2), L(8), L(12), W(16), L(50), L(54), L(58), L(62)}, 0, {}},  // as 22
    {43, 4, {W(0), W(2), W(4), L(6)}, 0, {}},                                       // as 27
    {51, 6, {W(0), W(10), W(12), W(14), L(16), W(20)}, 0, {}},
    {54, 7, {W(0), W(2), L(30), W(36), W(38), W(40), W(42)}, 0, {}},
    {59, 2, {W(0), W(2)}, 1, {9}},
    {60, 4, {W(0), W(4), W(6), L(30)}, 0, {}},
    {62, 4, {W(0), W(4), W(6), L(30)}, 0, {}},
    {63, 8, {W(0), W(2), W(4), W(6), W(8), W(12), W(14), L(38)}, 0, {}},
};

// Kind-selected fields of the packed table. Data reply 8 carries a head of
// four words (object number, data type, index, tag): the data type is its
// kind word.
inline constexpr KindRow kPackedKindRows[] = {
    {7, 2, 0, 0xFFFF, 4, {W(18), W(20), W(22), W(24)}},  // a document's saved rectangle
    {8, 2, 0, 0xFFFF, 1, {W(6)}},
    {60, 2, 0, 0xFFFF, 4, {W(18), W(20), W(22), W(24)}},
    {62, 2, 0, 0xFFFF, 0, {}},
};

// Packed data replies (type 8) by their data type, the kind word at 2: the length of a
// reply sent without one, from the layouts of the object protocol. The head is four words
// (object number, data type, index, a fourth word); what follows depends on the kind.
enum class Type8Length : std::uint8_t {
    kFixed,     // `value` bytes in all
    kString,    // a Pascal string at `value` ends the reply
    kPiece,     // a piece of data: its length at 8 (15 bits, bit 15 on the last piece), from 10
    kEnvelope,  // counts and dates, the author's name (at 18 from 1670, else 16), 6 bytes more
    kNameList,  // a count at 8, then the entries from 10: from 1656 a kind and a flag byte
                // before each name, before it the name alone
};
struct Type8Row {
    std::int32_t kindLow, kindHigh;
    Type8Length rule;
    std::uint16_t value;
};
inline constexpr Type8Row kType8Rows[] = {
    {1, 1, Type8Length::kFixed, 98},     // an item record of a container
    {27, 27, Type8Length::kFixed, 98},   // the current item record
    {3, 3, Type8Length::kEnvelope, 0},
    {4, 5, Type8Length::kNameList, 0},
    {14, 14, Type8Length::kNameList, 0},
    {34, 34, Type8Length::kNameList, 0},
    {6, 6, Type8Length::kPiece, 0},      // the body
    {12, 12, Type8Length::kPiece, 0},    // a whole file
    {32, 32, Type8Length::kPiece, 0},    // the second stream
    {35, 35, Type8Length::kPiece, 0},    // resource data
    {20, 20, Type8Length::kPiece, 0},    // form fields in chunks
    {7, 7, Type8Length::kFixed, 242},    // an attachment record, head included
    {9, 9, Type8Length::kString, 8},     // the subject past its 29th character
    {10, 10, Type8Length::kString, 11},  // a directory name entry
    {11, 11, Type8Length::kFixed, 90},   // a directory list entry (its last name at 86)
    {33, 33, Type8Length::kFixed, 90},
    {21, 21, Type8Length::kString, 14},  // a history record: kind, date, the name
    {24, 24, Type8Length::kFixed, 8},    // the end of data: the head alone
    {26, 26, Type8Length::kString, 90},  // a session: its open objects' types counted at 90
    {800, 0xFFFF, Type8Length::kPiece, 0},  // database parts and single fields by their ids
};
// The packed length of type 8: a reply of a kind without a row.
inline constexpr int kType8Standard = 250;
// The row of a type-8 kind, or null (the packed length of type 8 then).
const Type8Row* FindType8Row(int kind);
// The data length of a packed type-8 record in host order for a peer of that version, by its
// row, never above kMaxMessage + 1 (too long); the packed length of type 8 without a row.
int Type8DataLength(const std::uint8_t* record, int version);

// The laid-out table. Types without a row convert nothing.
inline constexpr SwapRow kLaidOutRows[] = {
    {4, 1, {W(32)}, 2, {0, 16}},  // the login record (LoginRecord.h): user id and password
    {7, 3, {W(0), W(2), W(4)}, 0, {}},  // the open request: object number, index, a third word
    // The update request: object number and index; the attribute fields that follow
    // depend on its kind (the special fields).
    {9, 2, {W(0), W(4)}, 0, {}},
    {10, 2, {W(0), W(4)}, 0, {}},
    // The delete request: object number and index (the kind at 2 is a special field).
    {11, 2, {W(0), W(4)}, 0, {}},
    {12, 1, {W(0)}, 0, {}},
    // The create request: container, tag, form, resource id, then a document's placement.
    {13, 8, {W(26), W(28), W(30), W(32), W(34), W(36), W(38), W(40)}, 0, {}},
    {15, 7, {W(0), W(2), W(4), W(6), W(8), W(10), W(12)}, 0, {}},
    {16, 4, {W(0), W(2), W(4), W(6)}, 0, {}},
    {17, 1, {W(0)}, 0, {}},
    {18, 1, {W(0)}, 0, {}},
    {19, 2, {W(0), W(2)}, 0, {}},
    {20, 5, {W(0), W(2), L(4), L(8), L(12)}, 0, {}},
    {21, 10, {W(0), W(2), W(4), L(6), L(10), W(14), L(48), L(52), L(56), L(60)}, 0, {}},
    {22, 4, {W(0), W(2), W(6), L(8)}, 0, {}},
    {24, 3, {W(0), W(2), W(4)}, 0, {}},
    {25, 3, {W(0), W(2), W(4)}, 0, {}},
    {26, 3, {W(0), W(2), W(4)}, 0, {}},
    {27, 10, {W(0), W(2), W(4), L(6), L(10), W(14), L(48), L(52), L(56), L(60)}, 0, {}},
    {29, 2, {W(0), W(2)}, 0, {}},
    {30, 3, {W(0), W(2), W(4)}, 1, {10}},
    {34, 4, {W(0), W(2), W(4), W(6)}, 0, {}},
    {41, 2, {W(44), W(46)}, 0, {}},  // a directory list's kind mask and group filter
    {42, 4, {W(0), W(2), W(6), L(8)}, 0, {}},  // as 22
    {43, 4, {W(0), W(2), W(6), L(8)}, 0, {}},  // as 22
    {51, 4, {W(10), W(12), L(14), W(18)}, 0, {}},
    {52, 2, {W(42), W(44)}, 0, {}},
    {55, 2, {W(0), W(2)}, 0, {}},
    {57, 2, {W(0), W(2)}, 0, {}},
    {58, 2, {W(0), W(2)}, 1, {4}},
    {59, 3, {W(0), W(2), W(4)}, 1, {10}},
    {61, 1, {W(2)}, 0, {}},
    {63, 3, {W(0), W(2), W(4)}, 0, {}},
    {64, 4, {W(0), W(6), L(8), L(12)}, 0, {}},  // object type, client tag, user id, user file
    {65, 4, {W(0), W(6), L(8), L(12)}, 0, {}},
    {66, 6, {W(0), W(2), W(4), W(6), W(8), W(10)}, 0, {}},
};

// Kind-selected fields of the laid-out table (beyond the special fields).
inline constexpr KindRow kLaidOutKindRows[] = {
    {0, 0, 0, -1, 0, {}},
};

// Converts a packed message record in place; types above 66 are left as
// they are.
void SwapRequestBody(std::uint8_t* record, int type, SwapDir dir);
// Converts a laid-out message record in place; types above 66 are left as
// they are.
// Fields that do not lie wholly within `length` bytes are not converted.
void SwapReplyBody(std::uint8_t* record, int type, SwapDir dir, int length = kMaxMessage);
// The laid-out special fields: after the table when sending, before it when
// receiving.
void SwapLaidOutSpecial(std::uint8_t* record, int type, SwapDir dir);
// Type-8 version rule: swaps the word at 8 for the kinds that carry it when
// version is 2441 or later; kind is read in host order.
void SwapType8Field(std::uint8_t* record, int kind, int version);

}  // namespace tw::comm
