// Copying a stored file (both forks) into a new file, as forwarding copies the
// attachments of a message.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {

// Copies the file source names (type 6 or 35) into the new file destination names (its type
// may differ), through buffer of size bytes, polling the session's link after each chunk:
// 0, or the first failing code; then the destination file is deleted and both objects are
// closed. 1016 for a buffer of no bytes.
Result ObjCopy(const ObjSpec& source, const ObjSpec& destination, void* buffer, std::int32_t size);

}  // namespace tw::kernel
