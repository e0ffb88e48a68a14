// The formats parcels travel in between programs: "Rich Text Format",
// "FileContents", "FileGroupDescriptor", "Tarnwick Parcel Descriptor" and one
// private format per further data type, named "Tarnwick Data Format:<type>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::framework {

class CParcel;

struct TransferFormats {
    std::uint32_t rtf = 0;
    std::uint32_t fileContents = 0;
    std::uint32_t fileGroup = 0;
    std::uint32_t parcelDescriptor = 0;
};
// Registers the four named formats (once per window system); their numbers.
const TransferFormats& RegisterTransferFormats();
// The private format of a data type.
std::uint32_t RegisterPrivateFormat(std::uint32_t type);
// The data type a private format's name gives; kParcelNone for any other format or a
// name whose number is not a data type (decimal, at most 32 bits, nothing after it).
std::uint32_t PrivateFormatToType(std::uint32_t format);
// The same from the name itself.
std::uint32_t PrivateNameToType(const std::string& name);
// A format's name for the debug log: the standard ones, the registered name, else its number.
std::string FormatName(std::uint32_t format);

// What a drag inside the program carries (16 bytes, machine order): a zero, the item
// count, the program's instance and the parcel's id (never its address).
struct TW_PACKED ParcelDescriptor {
    std::uint32_t zero = 0;
    std::uint32_t count = 0;
    std::uint32_t instance = 0;
    std::uint32_t parcelId = 0;
};
TW_ASSERT_SIZE(ParcelDescriptor, 16);
// The instance number the descriptor carries for this process.
std::uint32_t ProgramInstance();

// A file group: a 32-bit count, then one 332-byte entry per item (flags 2, size 32 x 32,
// point 16,16, the item's file name, zero-terminated); an item without a record leaves its
// entry zero. Empty when the parcel has no items.
std::vector<std::uint8_t> BuildFileGroupDescriptor(CParcel& parcel);
inline constexpr std::size_t kFileDescriptorSize = 332;

}  // namespace tw::framework
