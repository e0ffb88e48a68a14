// A database form stored in a folder, run as a transaction: what the sessions
// call when a client opens or sends one. The form's stored fields (numbers 1000
// and up) are the query; form 8000 goes to the built-in search with the folder
// that holds the form as its start; any other form names its extension in its
// field 4 (a Pascal name at the start of a 58-byte record).
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/DBExtensions.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::directory {

// True for the database form numbers 8000 to 8999.
bool IsDBFormNumber(int form);

// Runs the stored form: 0 with *ext and *transaction (the caller streams the result with
// DBResultStream and ends it); 1014 for a document that is no database form, 1069 when no
// extension answers for it, 1050 for a damaged field part, the store's or DBRunQuery's codes.
// folder (may be null) is the container that holds the form, folderName its name (Pascal).
// *options (may be null) gets the status's result options (TWDB_OPT_*), *reuse (may be null)
// the transaction whose open result the status asks to re-use (with TWDB_OPT_REUSE).
Result DBRunStoredForm(const kernel::ObjSpec& form, const kernel::ObjSpec* folder, ConstStringPtr folderName,
                       bool databaseRight, DBExtension** ext, std::uint32_t* transaction,
                       std::uint16_t* options = nullptr,
                       std::uint32_t* reuse = nullptr);

}  // namespace tw::directory
