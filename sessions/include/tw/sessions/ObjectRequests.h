// The requests that change objects: create (13), update (9), insert data (10)
// and delete items or data (11), and the writes of an open document's parts
// they run through the object's storage map. Bodies are as the link delivers
// them (host order); every length is checked against the body that came.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
struct CreateAttributes;
}

namespace tw::sessions {

// Request body offsets.
// Update (9): ObjID, kind, item index; kinds 6, 20, 32: offset (32-bit) at 6, length at 10,
// data at 12; kind 9: subject (Pascal) at 6; kind 1: position (32-bit) at 8, name (Pascal) at
// 22; kinds 15, 16: nothing more; kinds of 1000 and above: length at 8, data at 10.
// Insert (10): ObjID, data type, index, offset (32-bit) at 6, length at 10, data at 12.
// Delete (11): ObjID, kind, index; kind 6: length at 4, offset (32-bit) at 6.
// Create (13): object type (8-bit), name (Pascal, 23 characters), container ObjID at 26,
// client tag at 28, form number at 30, the resource id at 32 (the server's), and for a document
// its attributes at 34: the window placement, four 16-bit words (top, left, bottom, right) up to
// the request's end at 42; all four 0 (as older clients send them): none.
inline constexpr int kCreateContainerAt = 26;
inline constexpr int kCreateTagAt = 28;
inline constexpr int kCreateFormAt = 30;
inline constexpr int kCreateAttributesAt = 34;

// Attributes of a document: 0, or 1020 when the placement's bottom or right lies before its
// top or left.
Result CheckObjAttributes(const kernel::CreateAttributes& attributes);
// Gives the open document ocb the attributes (its header is written with it): 0, 1014 for an
// object without a file, or CheckObjAttributes' refusal.
Result ApplyObjAttributes(kernel::OCB& ocb, const kernel::CreateAttributes& attributes);

// Writes a client may not make: data type 117 and request 8009 never, the group's rights
// field of a privilege-group form only an administrator.
inline constexpr int kFieldNeverWritten = 117;
inline constexpr int kRequestNeverWritten = 8009;
inline constexpr int kGroupRightsField = 1202;
inline constexpr int kGroupForm = 124;
// Whether the current session may write dataType of the open document: 0, 1014 for the
// fields never written, 1029 for the group's field without administrator rights.
Result CheckFieldWrite(const kernel::OCB& ocb, int dataType);

// Writes n bytes at offset into data type 6, 20 or 32 of the open document, replacing what is
// there and extending the part past its end; 9 sets the subject, 3 the option word, 8010 the
// header's name, 1000 and above replace that field. 0, 1008 without the write right, 1014 for
// an object without parts and as CheckFieldWrite, 1017 for another data type, 1020 for an offset past the part, or
// the map's code (nothing changed on failure).
Result PutObjectData(kernel::OCB& ocb, int dataType, std::int32_t offset, const std::uint8_t* data,
                     std::int32_t n);
// Inserts n bytes at offset (0 to the part's length, else 1020) into data type 6 or 32; into a
// field (1000 and above) at offset of its datum, the long text or data that follows the field's
// update (a field not written yet takes them whole at offset 0; 1020 past the datum's end, 1018
// past 65,535 bytes; a server form shows what it keeps of the datum). Into a name list (4, 5, 14, 34) the
// bytes are one 58-byte name record and offset is its position, clamped to the list (1020 for
// another size). Codes as PutObjectData.
Result InsertObjectData(kernel::OCB& ocb, int dataType, std::int32_t offset, const std::uint8_t* data,
                        std::int32_t n);
// Deletes n bytes at offset of data type 6 (the body's text) or 32 (its style runs): 1020 when
// the range leaves the part (unchanged), 1017 for another data type.
Result DeleteObjectData(kernel::OCB& ocb, int dataType, std::int32_t offset, std::int32_t n);

// The request handlers: each sends its reply and returns the send's result.
Result SessUpdateObject(const std::uint8_t* body);
Result SessInsertObjectData(const std::uint8_t* body);
Result SessDeleteObject(const std::uint8_t* body);
Result SessCreateObject(const std::uint8_t* body);

}  // namespace tw::sessions
