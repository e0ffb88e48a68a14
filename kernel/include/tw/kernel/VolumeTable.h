// The volume table: the server's own list of the FID volumes that hold its
// store, which are mounted, which take new files, which is the default for new
// files and which are write-protected because their disk is nearly full.
// Volume numbers run from 1 to the count; out-of-range numbers never fail hard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

// Entry flags.
enum : std::uint8_t {
    kVolNew = 0x01,             // not yet confirmed by the operator
    kVolFidProtected = 0x02,    // write-protected by the FID system (cleared at every scan)
    kVolWritable = 0x04,        // takes new files; watched for low disk space
    kVolLowSpace = 0x08,        // write-protected because disk space is low
    kVolChanged = 0x10,         // the FID volume file needs flushing
    kVolOnline = 0x20,
    kVolMounted = 0x40,
    kVolSeen = 0x80,            // seen in the current scan
};

inline constexpr std::int16_t kVolumeNotMounted = std::int16_t(-32768);  // 32768 as stored

struct TW_PACKED VolumeEntry {
    unsigned char label[32];  // Pascal string, at most 31 characters; empty = free entry
    std::int16_t volumeId;    // FID volume id; 32768 = not mounted
    std::uint8_t flags;
    std::uint8_t reserved[5];
};
TW_ASSERT_SIZE(VolumeEntry, 40);

struct VolumeTable {
    std::int16_t count = 0;
    VolumeEntry* entries = nullptr;  // count entries (new[])
};

// The server's table and the system volume (its number and the folder of the system root).
VolumeTable* ServerVolumeTable();
void SetServerVolumeTable(VolumeTable* table);
std::int16_t SystemVolume();
std::uint32_t SystemRootFolder();
void SetSystemVolume(std::int16_t volume, std::uint32_t rootFolder);
// The minimum free space of a writable volume in bytes (system profile offset 998).
std::uint32_t MinimumFreeSpace();
// Volumes write-protected for low space.
int LowSpaceCount();
// Frees a table's entries.
void FreeVolumeTable(VolumeTable* table);

// The entry's FID id when n is valid and mounted, else 32768.
std::int16_t GetVolumeRef(int n);
// The number of the mounted volume with that FID id; 0 when none or id is 0.
int FindVolumeByRef(std::int16_t id);
bool IsVolumeValid(int n);
// True when n is invalid or the FID system write-protects it.
bool IsVolumeWriteProtected(int n);
// True when n is write-protected for low space.
bool IsVolumeMarked(int n);
void ClearVolumeMark(int n);
void MarkVolumeChanged(int n);
// The label of n into dest (a 32-byte Pascal buffer; empty when invalid).
void GetVolumeName(int n, StringPtr dest);

// Scans the FID system's volumes into the table: 1 when an entry was added, 0 otherwise, -1
// for a missing table.
int FindVolumes(VolumeTable* table);
// Reads or writes "VTMap" in the folder (volume: a volume number above 0, else a FID id).
// 0, 1002, or a file error.
Result VolumeTableReadWrite(std::int16_t volume, std::uint32_t folder, bool read, VolumeTable* table,
                            bool freeAfterWrite);
// Sets the online and writable bits of n; a volume made writable gets its folder "U" and its
// container "C" when it has no container yet. 0, 1030 for the system volume set offline or
// read-only, 4119 when the FID system has no such volume, or the failure that kept the
// container from being made (the volume then stays as it was writable or not). Invalid n gives 0.
Result SetVolumeState(int n, bool online, bool writable);
// The default volume when valid and writable, else the system volume; its label into dest.
int GetDefaultVolume(StringPtr dest);
// -1 unless n is valid and writable; with testOnly only the test, else n becomes the default.
int SetDefaultVolume(int n, bool testOnly);
// The writable volumes as "label=n;label=n" behind a u16 length (the final ";" not counted);
// entries that would pass max characters are left out with all after them.
void ListVolumes(std::uint8_t* dest, std::size_t max);
// Prints "Warning: Volume '%#s' is not mounted." for every confirmed unmounted entry.
void WarnUnmountedVolumes();
// "%luK free %lu files" (or "%luK free") of n, "\t<Offline>" when it is not mounted; also its
// label and its total kilobytes and file count.
struct VolumeInfo {
    char text[64];
    unsigned char label[32];
    std::uint32_t totalKB;
    std::uint32_t files;
};
void VolumeInfoLine(int n, VolumeInfo* dest);

}  // namespace tw::kernel
