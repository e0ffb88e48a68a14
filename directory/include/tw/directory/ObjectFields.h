// The fields of a stored form: its field stream (the document's data part 20)
// read into fixed records through field tables.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::directory {

// The data part that holds a form's stored fields.
inline constexpr int kFormFieldsPart = 20;

// Reads the fields of a stored document's bytes (DocHeader, then its data parts): with formId
// 0 or more and another form number in the header, nothing is read. Each field goes to first,
// or to second when first does not take it; *stored = the fields stored. 0; 1050 for bytes
// that are no document or whose field part runs past them.
Result GetObjectFieldsFromImage(const std::vector<std::uint8_t>& image, int formId, const FieldTarget& first,
                                const FieldTarget& second, int* stored);
// The same for the stored object spec: from its open file when a session has it open (the
// part as the session holds it), else from its file. 0, 1050, or the file's code.
Result GetObjectFields(const kernel::ObjSpec& spec, int formId, const FieldTarget& first, const FieldTarget& second,
                       int* stored);

// The same for a document open now (a memory form has no file to read): 0, 1014 for an object
// without a field part, or the read's code.
Result GetOpenObjectFields(const kernel::OCB& ocb, const FieldTarget& first, const FieldTarget& second, int* stored);
// The name records of a stored document's name list (data part 4, 5, 14 or 34), from its open
// file when a session has it open, else from its file: 0, 1050 for bytes that are no document
// or whose list runs past them, or the file's code.
Result GetObjectNames(const kernel::ObjSpec& spec, int part, std::vector<NameID>* names);
// The same for a document open now.
Result GetOpenObjectNames(const kernel::OCB& ocb, int part, std::vector<NameID>* names);
// Replaces the name list part of the open document (open with the write right) with names:
// 0, 1014 for an object without name lists, 1020 for more than 65,535 names, or the map's code.
Result PutObjectNames(kernel::OCB& ocb, int part, const std::vector<NameID>& names);

// How PutObjectFields writes.
enum : int {
    kFieldsAppend = 0,   // each field appended after *length bytes of the form's field part
    kFieldsReplace = 1,  // each field replaces the stored field of its id (added when missing)
};
// Writes every field of the table that converts out of the record into the open document's
// field part (its storage map; the document must be open with the write right). Append mode
// inserts them after *length bytes and adds the bytes written to *length. 0; 1014 for an
// object without a field part; 1020 for *length past the part; the map's code.
Result PutObjectFields(kernel::OCB& ocb, const void* record, std::size_t recordSize, const FieldTableEntry* table,
                       std::size_t* length, int mode);
// Sends one field of the record as the client shows it: the table entry's field converted
// (FieldToWire) goes to send with its field id; when the next table entry keeps the same field
// id (a field the record holds in a second place) that one goes the same way. 0; 1017 when the
// field does not convert; send's code.
using FieldSender = std::function<Result(std::uint16_t fieldId, const std::uint8_t* value, std::size_t length)>;
Result SendObjectFields(const void* record, std::size_t recordSize, const FieldTableEntry* entry,
                        const FieldSender& send);
// Opens the stored document spec, replaces the table's fields from the record and closes it
// with its changes: 0, or the open's or PutObjectFields' code.
Result WriteObjectFields(const kernel::ObjSpec& spec, const void* record, std::size_t recordSize,
                         const FieldTableEntry* table);

}  // namespace tw::directory
