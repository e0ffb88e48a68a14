// The file-system layer: plain functions between the portable file classes
// and the host file system. Paths are host paths ("C:\dir\leaf", Windows-1252
// C strings unless said otherwise); results are 0 or the codes of FileErrors.h.
//
// A file's resource fork and its Macintosh information (type and creator in
// bytes 16-23, big-endian) live in the streams ":AFP_Resource" and
// ":AFP_AfpInfo" of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "tw/Types.h"
#include "tw/foundation/FileErrors.h"

namespace tw::foundation {

// Attribute flags of LBFileInfo.
enum : std::uint32_t {
    kLBAttrFolder = 1,
    kLBAttrReadOnly = 2,
    kLBAttrHidden = 4,
    kLBAttrSystem = 8,
    kLBAttrArchive = 16,
};

// File-layer information of one entry (also a disk file's search record).
struct TW_PACKED LBFileInfo {
    std::uint32_t attributes;
    std::uint32_t modDate;      // seconds since 1904-01-01
    std::uint32_t createDate;   // seconds since 1904-01-01
    std::uint32_t dataLength;   // 0xFFFFFFFF for 4 GB and more
    std::uint32_t rsrcLength;
    std::uint32_t fileType;
    std::uint32_t creator;
    char name[32];              // C string (Pascal from LBGetFileInfoP); empty for a name of 32 or more
};
TW_ASSERT_SIZE(LBFileInfo, 60);

// Request bits of LBGetDriveInfo.
enum : std::uint32_t {
    kLBDriveName = 1,
    kLBDriveLabel = 2,
    kLBDriveDesc = 4,
    kLBDriveKind = 8,
    kLBDriveSpace = 32,
    kLBDriveSerial = 256,
    kLBDriveCreateDate = 512,
    kLBDriveModDate = 1024,
};

struct TW_PACKED LBDriveInfo {
    std::uint8_t reserved1[6];
    std::uint16_t drive;          // 0 = A
    std::uint32_t kind;           // as LBGetDriveType
    std::uint32_t totalKB;
    std::uint32_t freeKB;
    std::uint8_t reserved2[8];
    std::uint32_t serial;
    std::uint32_t createDate;     // the serial read as a DOS date and time, seconds since 1904
    std::uint32_t modDate;
    unsigned char name[256];      // "X:" as a Pascal string
    unsigned char label[256];     // Pascal string
    unsigned char desc[172];      // Pascal string, at most 171 characters
};
TW_ASSERT_SIZE(LBDriveInfo, 724);

// A folder search; kLBNoSearch while none runs.
using LBSearchHandle = std::intptr_t;
inline constexpr LBSearchHandle kLBNoSearch = -1;

// The idle hook: called after each read and during folder walks with its context.
using LBIdleHook = void (*)(std::uint32_t context);

// Installs the process-wide idle hook (null removes it).
void LBFileSetHooks(std::uint32_t context, LBIdleHook hook);
// The process-wide idle hook and its context (*context may be null).
LBIdleHook LBGetIdleHook(std::uint32_t* context);
// Calls the process-wide idle hook when one is installed.
void LBCallIdleHook();

// Names and folders.
// The program's own full host path into buf; 4103 when it does not fit, 4105 when unknown.
Result LBAppRelName(char* buf, std::size_t size);
// Drive index (0 = A) of the program's path; -1 when it does not begin with a letter.
int LBGetAppDrive();
// True when LBStat finds the entry.
bool LBExists(const char* path);
// True when LBStat finds the entry and it is a folder.
bool LBIsFolder(const char* path);
// Modification date (seconds since 1904); 0 when the entry cannot be read.
std::uint32_t LBGetModDate(const char* path);
// The entry's record without its Macintosh part; 4125 without a record, 4105 when missing.
Result LBStat(const char* path, LBFileInfo* info);
// The entry's full record (name, attributes, dates, lengths, type, creator); as LBStat on failure.
Result LBGetFileInfo(const char* path, LBFileInfo* info);
// LBGetFileInfo for a Pascal path; the record's name is a Pascal string.
Result LBGetFileInfoP(ConstStringPtr path, LBFileInfo* info);
// Resource length, type and creator (outs may be null); missing streams give zeros and 0.
Result LBGetMacInfo(const char* path, std::uint32_t* rsrcLength, std::uint32_t* type, std::uint32_t* creator);
// Type and creator from the information stream; 4103 for a long path, 4105 when missing.
Result LBGetTypeCreator(const char* path, std::uint32_t* type, std::uint32_t* creator);
// Writes type and creator into the information stream (made when missing, unless both are 0);
// 4103 for a long path, else the mapped failure.
Result LBSetTypeCreator(const char* path, std::uint32_t type, std::uint32_t creator);
// Length of the resource fork (0 on failure); 4105 for a long path or no fork, 4128 seek failed.
Result LBGetResourceForkSize(const char* path, std::uint32_t* length);

// Folder search. "." and ".." and the stream siblings never come back; a pattern without
// wildcards finds that one entry.
// Starts a search on pattern ("C:\dir\*.*"); 4107 when nothing matches, 4103 over the path limit.
Result LBFindFirst(const char* pattern, LBFileInfo* info, LBSearchHandle* search);
// The next entry; 4125 for a null or closed search; at the end clears the record, closes
// the search and returns 4107.
Result LBFindNext(LBSearchHandle* search, LBFileInfo* info);
// Ends a search and sets the handle to kLBNoSearch; 4125 for a null or closed handle.
Result LBFindClose(LBSearchHandle* search);

// Drives (index 0 = A).
// "X:" into out (3 bytes); 4118 outside 0-25.
Result LBDriveName(int index, char* out);
// The n-th drive from C: into *drive; 4125 for a null out or negative n, 4107 above 23.
Result LBIndexToDrive(int n, std::uint16_t* drive);
// Kind of the drive: 0 none, 1 unknown, 2 floppy, 3 removable, 4 fixed, 5 remote, 6 CD-ROM, 7 RAM disk.
std::uint32_t LBGetDriveType(int index);
// True when the drive exists.
bool LBDriveExists(int index);
// The remote name of a network drive into out (172 bytes); 4119 for a drive that is not remote.
Result LBGetDriveDesc(int index, char* out);
// Free and total space in KB (each saturates at 0xFFFFFFFF); 4105 for no such drive.
Result LBGetDriveSpace(int index, std::uint32_t* freeKB, std::uint32_t* totalKB);
// Fills the parts of the record selected by the request bits; 4125 without a record,
// 4119 for no such drive, a space failure clears both space fields and is returned.
Result LBGetDriveInfo(int index, std::uint32_t request, LBDriveInfo* info);

// Opens a document with its program, or starts a program with the parameters; mapped failure.
Result LBExecute(const char* path, const char* parameters);

// The file-library code for a Windows error number (unknown numbers give 4113).
Result LBMapWin32Error(std::uint16_t error);
// The file-library code for a Linux errno value (unknown values give 4113).
Result LBMapErrno(int error);

// The folder-path limit: reads NTPathLimit of section Debug of "TWSERVER.INI" in the
// installation home (1-127 become 220, 0 none) and keeps it; returns it.
std::uint32_t LBGetNTPathLimit();
// The folder-path limit in force (0: none).
std::uint32_t LBPathLimit();

// Times. A file time counts 100 ns units since 1601-01-01.
// Makes the process-wide 1904 epoch as a file time (done on first use in any case).
void LBInitMacEpoch();
// The 1904 epoch as a file time.
std::uint64_t LBMacEpoch();
// Seconds since 1904; 0 before the epoch, 0xFFFFFFFF when too late for 32 bits.
std::uint32_t LBFileTimeToMacSeconds(std::uint64_t fileTime);
// The file time of seconds since 1904.
void LBMacSecondsToFileTime(std::uint32_t seconds, std::uint64_t* fileTime);
// Seconds since 1904 of a DOS date and time; 0 for 0, an invalid date, or a time after now.
std::uint32_t LBDosTimeToMacSeconds(std::uint32_t dosTime);
// Seconds since 1970 of a calendar time; 0 for an invalid date or one outside 1970-2106.
std::uint32_t DateToUnixSeconds(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1904 of a Linux time (through its file time).
std::uint32_t LBUnixTimeToMacSeconds(const struct timespec& t);
// The Linux time of seconds since 1904.
struct timespec LBMacSecondsToUnixTime(std::uint32_t seconds);

}  // namespace tw::foundation
