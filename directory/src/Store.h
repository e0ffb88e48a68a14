// File access of the directory through the FID layer: whole-file reads, and
// whole-file replacement (a new file written and synced, then swapped in for
// the old one), with a fault hook at every write, sync and swap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::kernel {
class CFIDFile;
}

namespace tw::directory {

// The FID volume id of a directory volume number (a volume-table number above 0, else the id).
std::uint16_t DirVolumeId(std::int16_t volume);

// Reads the whole file (volume, fileNumber): 0 or the file code.
Result ReadFileByNumber(std::int16_t volume, std::uint32_t fileNumber, std::vector<std::uint8_t>* out);
// Reads the whole file name in the folder: 0 or the file code (4105 missing).
Result ReadFileByName(std::int16_t volume, std::uint32_t folder, const char* name, std::vector<std::uint8_t>* out);
// The creation date (server time) of the named file of folder into *created: 0 or the file's code.
Result FileCreatedOf(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* created);
// The file number of name in the folder: 0 or the file code.
Result FileNumberOf(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* number);
// The file number of name in the folder, from the folder's node (a look-up by name would leave
// a node for a name that is not there): 0 when it has none.
std::uint32_t ChildFileNumber(std::int16_t volume, std::uint32_t folder, const char* name);
// Creates the folder name in folder: 0 with *number, or the file code.
Result MakeFolder(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* number);
// Creates the file name (empty, or with bytes): 0 with *number, or the file code.
Result MakeFile(std::int16_t volume, std::uint32_t folder, const char* name, const std::vector<std::uint8_t>& bytes,
                std::uint32_t* number);
// Writes and syncs "name~", the new contents of name, in the folder. On failure "name~" is gone.
Result WriteTemp(std::int16_t volume, std::uint32_t folder, const char* name, const std::vector<std::uint8_t>& bytes);
// Puts "name~" in the place of name (the old file deleted, "name~" renamed); *number = the new
// file's number, also when only the rename failed. 0 or the first failing code.
Result SwapTemp(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* number);
// Deletes "name~" when it is there.
Result DiscardTemp(std::int16_t volume, std::uint32_t folder, const char* name);
// WriteTemp, then SwapTemp.
Result ReplaceFile(std::int16_t volume, std::uint32_t folder, const char* name, const std::vector<std::uint8_t>& bytes,
                   std::uint32_t* number);
// Finishes a replacement that a stop interrupted: "name~" without "name" is renamed; beside
// "name" it takes name's place when committed is set and is deleted otherwise. 0 or the code.
Result FinishReplace(std::int16_t volume, std::uint32_t folder, const char* name, bool committed);
// Deletes name in the folder when it is there.
Result DeleteFile(std::int16_t volume, std::uint32_t folder, const char* name);

// Opens name in the folder for reading and writing, made empty when it is not there: 0 with
// *file and its *size, or the file code.
Result OpenGrowingFile(std::int16_t volume, std::uint32_t folder, const char* name,
                       std::unique_ptr<kernel::CFIDFile>* file, std::int32_t* size);
// Writes bytes at offset at of the open file and syncs them; on failure the file is cut back
// to at (what was written never stays half). 0 or the first failing code.
Result AppendSynced(kernel::CFIDFile& file, std::int32_t at, const std::vector<std::uint8_t>& bytes);
// Cuts the open file to length and syncs it: 0 or the code.
Result CutSynced(kernel::CFIDFile& file, std::int32_t length);

// The fault hook: called with "write", "sync" or "swap" before each such step; a result other
// than 0 fails the step with it. Null: no faults.
void SetFaultHook(std::function<Result(const char* step)> hook);

}  // namespace tw::directory
