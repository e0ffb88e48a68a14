// The small system files of the store, at the root of the system volume: the
// system profile "ConfMap" (stored with its checksum and scrambled), the
// statistics "Stats" and the server lock "ServLock", with the operations that
// bind a FID file object to a stored file and a few small utilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {

inline constexpr std::size_t kSysProfileSize = 1194;
inline constexpr std::size_t kStatsSize = 268;
inline constexpr std::size_t kSysProfileChecksumOffset = 1072;
// Result of a folder that is not there.
inline constexpr Result kErrNoFolder = 1081;

struct TW_PACKED SysProfile {
    std::uint8_t bytes[kSysProfileSize];
};
TW_ASSERT_SIZE(SysProfile, 1194);

struct TW_PACKED StatsRecord {
    std::uint8_t bytes[kStatsSize];
};
TW_ASSERT_SIZE(StatsRecord, 268);

// Fields of the records by byte offset (little-endian).
std::uint16_t RecordGet16(const std::uint8_t* record, std::size_t offset);
std::uint32_t RecordGet32(const std::uint8_t* record, std::size_t offset);
void RecordPut16(std::uint8_t* record, std::size_t offset, std::uint16_t value);
void RecordPut32(std::uint8_t* record, std::size_t offset, std::uint32_t value);

// The system profile the running server holds.
SysProfile& ServerSysProfile();

// A new system profile: zero with the defaults of a fresh store.
void InitSysProfile(SysProfile* record);
// True when the stored checksum holds, the u32 at 1068 is 0 and the format version lies in
// [1.0, 100.0).
bool CheckSysProfile(const SysProfile& record);
// What CheckSysProfile finds wrong, as a phrase; "" when the record is sound.
const char* SysProfileFault(const SysProfile& record);
// The CRC-16 of the record with its checksum field zeroed.
std::uint16_t SysProfileChecksum(const SysProfile& record);
// Reads or writes "ConfMap" in the folder (volume: FID volume id, folder: file number), or
// without a volume at folderName\ConfMap. 0, 4105 reading a missing file, or a file error.
// A missing file is created on a write.
Result SysProfileReadWrite(std::uint16_t volume, std::uint32_t folder, const char* folderName,
                           SysProfile* record, bool read);
// A new statistics record: zero, the time in bytes 0-3 and u16 1 at offset 4.
void InitStatsRecord(StatsRecord* record);
// Reads or writes "Stats" in the folder; a read starts from a new record and fails (4105) for
// a missing file; a write creates a missing file.
Result StatsReadWrite(std::uint16_t volume, std::uint32_t folder, StatsRecord* record, bool read);

// Takes the exclusive lock of "ServLock" in the folder (created if missing) and keeps it open:
// 1, or 0 when it cannot be opened or another process holds the lock.
int TakeServerLock(std::uint16_t volume, std::uint32_t folder);
void ReleaseServerLock();
// 1 when MASTER.FID and VOLUME.FID exist in the data root but neither ConfMap nor UserDir does.
int IsNewStore();

// Reads the whole open (or openable) file into out, at most max - 1 characters; 0 or 4108.
Result ReadWholeFile(foundation::CFile* file, std::string* out, std::size_t max);
// The same for a file of the system root (or of its sub-folder folderName), at most 10000.
Result ReadSystemVolumeFile(const char* folderName, const char* name, std::string* out);

// FID file objects.
// A new FID file in *file; 1002 when memory is short.
Result CreateFIDFile(CFIDFile** file);
void DeleteFIDFile(CFIDFile* file);
// Places the file on the stored file the ObjSpec names (its volume number in the volume table).
Result AttachFIDFile(CFIDFile* file, const ObjSpec& spec);
// The folder number of the post-office folder (FID 252) of volume n; 1081 when missing.
Result FidQueryVolume(std::int16_t volume, std::uint32_t* folder);
// The folder number of the folder named (Pascal) inside *folder of volume n; a ':' in the name
// is reported and the lookup goes on. 1081 when missing.
Result GetDirID(std::int16_t volume, std::uint32_t* folder, ConstStringPtr name);
// The ObjSpec of the container "C" at the root of volume n (name "ENInfo"); -1 on failure.
int MakeFolderSpec(std::int16_t volume, ObjSpec* spec);
// The host path of a stored file (the name, when given, as its leaf); 0 or a file error.
Result FidGetPath(std::int16_t volume, std::uint32_t fileNumber, ConstStringPtr name, char* dest,
                  std::size_t max);
// The leaf name of the file the ObjSpec names (Pascal, 32 bytes).
Result FidGetFileName(const ObjSpec& spec, StringPtr dest);
// The FID of a host path (made when missing).
Result FidFromPath(const char* path, std::uint16_t* volumeId, std::uint32_t* fileNumber);
// The volume-table number of the volume holding a host path; 0 or 4119.
Result VolumeFromPath(const char* path, std::int16_t* volume);
// The object specifier (type 6, a plain file) of a host path.
Result SpecFromPath(const char* path, ObjSpec* spec);

// Small utilities.
// String id of list 0 (index id + 1) into dest as a Pascal string (empty when missing).
void GetMsgString(int id, StringPtr dest);
// Logs "ASSERT FAILURE: %s" and goes on.
void ServerAssert(const char* text);
// Position n of a grid of 82 x 50 cells over width (at least one column; 5 when width <= 0).
void StaggerPosition(int n, std::int16_t* left, std::int16_t* top, int width);
// One letter per set bit: A M D C E W I @ d R S F O c v H a.
void FormatFlagLetters(std::uint32_t flags, char* dest);
// "Tarnwick", kept in a global buffer.
const char* InitProductName();

}  // namespace tw::kernel
