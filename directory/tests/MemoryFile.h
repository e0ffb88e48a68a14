// An open stored file held in memory, for the tests and fuzz targets of the
// access lists and gaps.
#pragma once

#include <string>

#include "tw/testsupport/BytesFile.h"

namespace tw::directory {

using MemoryFile = testing::BytesFile<std::string>;

}  // namespace tw::directory
