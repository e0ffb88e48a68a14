// Sound data as the client accepts it: a 'snd ' resource of format 1 holding
// uncompressed 8-bit samples, or a RIFF WAVE image whose "data" chunk follows
// its "fmt " chunk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tw/Types.h"
#include "tw/platform/sound/WaveOut.h"

namespace tw::framework {

// Where the samples of a parsed sound are and how to play them.
struct ParsedSound {
    std::vector<std::uint8_t> format;  // the format record handed to the device
    std::uint32_t length = 0;          // sample bytes
    std::uint32_t offset = 0;          // from the start of the data
};

// Parses data; 0 with out filled, -1 when the data is not an accepted sound
// (wrong form, a length or chunk size beyond the data, a zero rate).
int ParseSound(std::span<const std::uint8_t> data, ParsedSound& out);
// ParseSound on the handle's bytes (locked for the call); -1 for a null handle.
int ParseSound(LBHandle handle, ParsedSound& out);
// The PCM fields of a format record (little-endian); false when it is shorter than 16 bytes.
bool DecodePcmFormat(std::span<const std::uint8_t> record, tw::platform::sound::PcmFormat& out);

}  // namespace tw::framework
