// Inner operations of the FID system shared by its modules, the post-office
// maker and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/kernel/FidSystem.h"

namespace tw::kernel {

inline constexpr std::size_t kFidHeaderSize = 32;
inline constexpr std::size_t kFidRecordSize = 64;
inline constexpr std::size_t kFidMasterRecordSize = 256;

// A volume file's header, read from either form.
struct FidHeader {
    std::uint16_t headerSize = 0;
    std::uint16_t recordSize = 0;
    std::uint16_t volumeId = 0;
    std::uint16_t flags = 0;
    std::uint32_t referenceId = 0;
    std::uint32_t lastFileNumber = 0;
    std::uint32_t count = 0;
    bool converted = false;  // the older "VHdr" form
};

// Reads and checks a header: 0, or 4118 for a short or bad one.
Result FidParseVolumeHeader(const std::uint8_t* data, std::size_t size, FidHeader* header);
// Reads a master file image into the volume list: 0, 4118, 4108.
Result FidParseMaster(const std::uint8_t* data, std::size_t size, const char* name);
// The master file image of the volume list.
std::vector<std::uint8_t> FidMasterImage(std::uint16_t lastVolumeId, const FidVolume* volumes);
// Loads one volume's file into its tree: 0 or the load error (the volume is then read-only).
Result FidLoadVolume(FidVolume* volume);
// Writes the queued nodes and the header of one volume.
Result FidSaveVolume(FidVolume* volume);
// Rewrites a volume file without its deleted records when it is due (data: the file's bytes,
// replaced by the new image).
Result FidOptimizeFile(FidVolume* volume, const std::string& path, std::vector<std::uint8_t>& data,
                       std::uint32_t headerCount);
// Writes a file under a new name, makes it permanent and renames it over path.
Result FidWriteFileSafely(const std::string& path, const void* data, std::size_t size);
// Adopts a "VOLUME.FID" found on another drive.
Result FidAdoptVolumeFile(int drive, FidVolume* given);
int FidPrimaryDrive();
bool FidDebugOn();
// The Linux path of the volume's FID file ("" when its drive is unknown).
std::string FidVolumeFilePath(const FidVolume* volume);

}  // namespace tw::kernel

namespace tw::kernel {

// Writes the FID files of a new single-volume store into the post-office folder (a Linux path):
// MASTER.FID listing the primary volume of the drive, and VOLUME.FID holding the post-office
// folder. 0, 4106 when either file exists, or the write's error.
Result FidMakeStore(const std::string& postOfficeFolder);

}  // namespace tw::kernel
