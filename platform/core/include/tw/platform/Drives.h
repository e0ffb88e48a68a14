// The drive table: which Linux folder plays each drive letter.
//
// Portable code names files "X:\dir\leaf". Drive C: is the root of the Linux
// file system unless the table says otherwise; more drives come from section
// [Drives] of an INI file, one line per drive:
//     D=/srv/data                 a fixed drive
//     E=/media/cd,cdrom,DISC1     kind (fixed, removable, floppy, remote, cdrom, ramdisk) and label
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::platform {

// Drive kinds, numbered as the file layer reports them.
enum DriveKind : std::uint32_t {
    kDriveNone = 0,
    kDriveUnknown = 1,
    kDriveFloppy = 2,
    kDriveRemovable = 3,
    kDriveFixed = 4,
    kDriveRemote = 5,
    kDriveCdRom = 6,
    kDriveRamDisk = 7,
};

struct DriveEntry {
    std::string root;         // Linux folder, without a trailing "/" (the file-system root is "/")
    DriveKind kind = kDriveNone;
    std::string label;        // volume label, Windows-1252
    std::uint32_t serial = 0; // volume serial number, derived from the root
};

// Restores the default table: C: is "/", no other drive.
void ResetDriveTable();

// Adds (or replaces) drive index 0-25 playing the Linux folder root; false for a bad index
// or an empty root.
bool SetDriveRoot(int index, std::string_view root, DriveKind kind = kDriveFixed,
                  std::string_view label = {});

// Removes drive index 0-25 from the table; false for a bad index.
bool ClearDrive(int index);

// Adds the drives listed in section [Drives] of the INI file iniFile (a bare name lies in
// the installation home); returns how many lines were taken (a missing file gives 0).
int LoadDriveTable(const std::string& iniFile);

// The entry of drive index 0-25; null when there is no such drive.
const DriveEntry* GetDrive(int index);

// Free and total bytes of the file system holding drive index; 0 or an errno value
// (ENODEV for no such drive).
int GetDriveSpace(int index, std::uint64_t* freeBytes, std::uint64_t* totalBytes);

}  // namespace tw::platform
