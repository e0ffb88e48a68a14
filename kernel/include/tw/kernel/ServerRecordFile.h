// A settings record the server keeps as a file of its own in the system folder "Server".
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

class CFIDFile;

// Opens the record file leafName in the system folder "Server" with access (created first when
// create and it is missing): 0; kErrNoFolder while the store has no such folder; or the file's
// code.
Result OpenServerRecordFile(CFIDFile& file, const char* leafName, std::uint32_t access, bool create);

}  // namespace tw::kernel
