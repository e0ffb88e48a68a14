/*
 * Recognises two sound layouts, a big-endian one with a 42-byte header and RIFF WAVE, and
 * describes both as a little-endian PCM format record plus the length and offset of the samples.
 * The samples are not copied: the offset counts from the start of the parsed data, so a result is
 * of use only together with that data. A handle is locked just for the parse, and DecodePcmFormat
 * turns a format record into separate fields.
 */
#include "tw/framework/SoundData.h"

#include <cstring>

#include "tw/foundation/Handles.h"

namespace tw::framework {

namespace {

std::uint32_t Be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) {
    // The top byte is widened before the shift: as an int, a byte of 0x80 or more would be shifted
    // into the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (p[2] << 8) | p[3];
}
std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

constexpr std::size_t kSndHeader = 42;
constexpr std::size_t kPcmRecord = 16;

int ParseSnd(std::span<const std::uint8_t> d, ParsedSound& out) {
    const std::uint8_t* p = d.data();
    if (d.size() < kSndHeader) return -1;
    if (Be16(p) != 1 || Be16(p + 2) != 1 || Be16(p + 4) != 5 || Be16(p + 12) != 0x8051 || p[40] != 0)
        return -1;
    std::uint32_t length = Be32(p + 24);
    // The upper 16 bits hold whole samples per second: 0x2B110000 gives 0x2B11, which is 11025.
    std::uint32_t rate = Be32(p + 28) >> 16;
    // The size check above keeps this subtraction from wrapping below zero.
    if (length > d.size() - kSndHeader || rate == 0) return -1;
    out.format.assign(kPcmRecord, 0);
    std::uint8_t* f = out.format.data();
    PutLe16(f, 1);          // PCM
    PutLe16(f + 2, 1);      // mono
    PutLe32(f + 4, rate);   // samples per second
    PutLe32(f + 8, rate);   // bytes per second
    PutLe16(f + 12, 1);     // block alignment
    PutLe16(f + 14, 8);     // bits per sample
    out.length = length;
    out.offset = kSndHeader;
    return 0;
}

// Takes only the plain order of chunks: "fmt " straight after the form header and "data" straight
// after that. A file with another chunk between them is refused here, though LoadWaveFile accepts
// it.
int ParseWave(std::span<const std::uint8_t> d, ParsedSound& out) {
    const std::uint8_t* p = d.data();
    const std::size_t size = d.size();
    if (size < 28 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0 ||
        std::memcmp(p + 12, "fmt ", 4) != 0)
        return -1;
    // The format record must hold the PCM fields and leave room for the data chunk's header.
    std::uint32_t fmtSize = Le32(p + 16);
    // The 28 bytes are 12 of form header and 8 for each of the two chunk headers. With a 16-byte
    // format record the samples start at 28 + 16 = 44.
    if (fmtSize < kPcmRecord || fmtSize > size - 28) return -1;
    const std::uint8_t* data = p + 20 + fmtSize;
    if (std::memcmp(data, "data", 4) != 0) return -1;
    std::uint32_t length = Le32(data + 4);
    if (length > size - 28 - fmtSize) return -1;
    if (Le32(p + 24) == 0) return -1;  // sample rate
    out.format.assign(p + 20, p + 20 + fmtSize);
    out.length = length;
    out.offset = 28 + fmtSize;
    return 0;
}

}  // namespace

// Data without the RIFF mark, even if shorter than four bytes, goes to ParseSnd, which checks the
// size itself.
int ParseSound(std::span<const std::uint8_t> data, ParsedSound& out) {
    if (data.size() >= 4 && std::memcmp(data.data(), "RIFF", 4) == 0) return ParseWave(data, out);
    return ParseSnd(data, out);
}

int ParseSound(LBHandle handle, ParsedSound& out) {
    if (handle == 0) return -1;
    foundation::HandleState state = 0;
    const auto* p = static_cast<const std::uint8_t*>(foundation::HLock(handle, &state));
    if (!p) return -1;
    int rc = ParseSound(std::span<const std::uint8_t>(p, foundation::GetHandleSize(handle)), out);
    foundation::HUnlock(handle, state);
    return rc;
}

bool DecodePcmFormat(std::span<const std::uint8_t> r, tw::platform::sound::PcmFormat& out) {
    // A longer record is accepted and its extra bytes are ignored; a shorter one leaves out
    // untouched.
    if (r.size() < kPcmRecord) return false;
    const std::uint8_t* p = r.data();
    out.tag = static_cast<std::uint16_t>(Le16(p));
    out.channels = static_cast<std::uint16_t>(Le16(p + 2));
    out.samplesPerSec = Le32(p + 4);
    out.avgBytesPerSec = Le32(p + 8);
    out.blockAlign = static_cast<std::uint16_t>(Le16(p + 12));
    out.bitsPerSample = static_cast<std::uint16_t>(Le16(p + 14));
    return true;
}

}  // namespace tw::framework
