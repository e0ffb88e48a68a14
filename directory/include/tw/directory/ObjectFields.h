// The fields of a stored form: its field stream (the document's data part 20)
// read into fixed records through field tables.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"
#include "tw/kernel/ObjSpec.h"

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

}  // namespace tw::directory
