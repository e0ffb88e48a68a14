/*
 * Finds sounds as resources or wave files and plays them through one shared channel. Resources are
 * looked up by name or number and parsed where they lie, while a wave file is read whole and its
 * samples are copied to a new handle. The channel borrows the sample data, so whoever supplies it
 * must keep it alive until the channel has stopped.
 */
#include "tw/framework/Sounds.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Services.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/sound/WaveOut.h"

namespace tw::framework {

namespace {

constexpr std::uint32_t kSndType = FourCC("snd ");
constexpr std::uint32_t kWaveType = FourCC("WAVE");

LBHandle FindResource(std::uint32_t type, std::int16_t id, const std::string& name) {
    // The number counts only when the name is empty; otherwise the name alone decides.
    if (name.empty()) return foundation::GetResource(type, id);
    PString pname;
    foundation::CToPStrNCopy(pname, name.c_str(), 255);
    return foundation::GetNamedResource(type, pname);
}

}  // namespace

CSoundChannel& SoundChannel() {
    // Built on the first call, so the wave device is not asked for until something needs the
    // channel.
    static CSoundChannel channel(tw::platform::sound::WaveOut::CreateDefault(tw::platform::EventLoop::Main()), 0);
    return channel;
}

void SetSoundNotifyWindow(tw::platform::WindowHandle window) { SoundChannel().SetNotifyWindow(window); }

// The WAVE type is tried only when no "snd " resource is found, not when one is found but fails to
// parse. On failure out is empty, so no half-filled result reaches the caller.
int LoadSound(std::int16_t id, const std::string& name, LoadedSound& out) {
    out = LoadedSound{};
    LBHandle h = FindResource(kSndType, id, name);
    if (!h) h = FindResource(kWaveType, id, name);
    if (!h || ParseSound(h, out.sound) != 0) {
        out = LoadedSound{};
        return -1;
    }
    out.data = h;
    return 0;
}

// Returns 1 if the sound was started and 0 in every other case, which Beep takes as its cue for
// the system beep.
int PlaySoundResource(std::int16_t id, const std::string& name) {
    // the resource first: most windows have no sound of their name, and asking for the
    // device costs more
    LoadedSound s;
    if (LoadSound(id, name, s) != 0) return 0;
    CSoundChannel& channel = SoundChannel();
    if (!channel.HasDevice()) return 0;
    // the resource stays the resource chain's
    return channel.PlaySoundData(s.sound.format, s.data, s.sound.length, s.sound.offset, true) == 0 ? 1 : 0;
}

void Beep(std::int16_t id) {
    if (PlaySoundResource(id, {}) == 0) foundation::SysBeep();
}

int PlaySoundOrStop(const std::string& name) {
    // An empty name is the request to stop, and returns 0 just as a sound that could not be played
    // does.
    if (name.empty()) {
        SoundChannel().Stop();
        return 0;
    }
    return PlaySoundResource(0, name);
}

// Walks the chunks one by one, so others may stand before, between or after "fmt " and "data". On
// success the caller owns the new handle; on failure data is 0. Only the samples are copied into
// it, hence the offset of 0.
int LoadWaveFile(const std::string& path, ParsedSound& out, LBHandle& data) {
    out = ParsedSound{};
    data = 0;
    constexpr std::uint64_t kMostBytes = 64u << 20;  // more than any sound the program plays
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The lower limit covers the 12 bytes of form header compared below, and also catches the -1
    // that tellg gives on failure.
    if (size < 12 || std::uint64_t(size) > kMostBytes) return -1;
    in.seekg(0);
    std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(file.data()), size)) return -1;
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16 |
               std::uint32_t(file[at + 3]) << 24;
    };
    if (std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) return -1;
    // the form ends where the RIFF chunk says, never past the file
    const std::size_t end = std::min<std::size_t>(file.size(), std::size_t(le32(4)) + 8);
    std::size_t fmtAt = 0, fmtSize = 0, dataAt = 0, dataSize = 0;
    // Each round needs a full 8-byte chunk header, which also keeps the subtraction below from
    // wrapping. A 16-byte "fmt " chunk at 12 moves on to 36; a chunk of 5 bytes takes 8 + 5 + 1 =
    // 14.
    for (std::size_t at = 12; at + 8 <= end;) {
        const std::size_t chunk = le32(at + 4);
        if (chunk > end - at - 8) return -1;  // a chunk that runs past the form
        // The first chunk of each kind wins. Zero can mean "not found" because a chunk's contents
        // start at 20 or later.
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && !fmtAt) fmtAt = at + 8, fmtSize = chunk;
        if (std::memcmp(file.data() + at, "data", 4) == 0 && !dataAt) dataAt = at + 8, dataSize = chunk;
        at += 8 + chunk + (chunk & 1);  // chunks are padded to even lengths
    }
    // The size test must come before the sample rate is read, as it proves that those bytes lie
    // inside the chunk.
    if (!fmtAt || fmtSize < 16 || !dataAt || dataSize == 0 || le32(fmtAt + 4) == 0) return -1;
    LBHandle h = foundation::NewHandle(std::uint32_t(dataSize));
    if (!h) return -1;
    if (foundation::PtrToXHand(file.data() + dataAt, h, std::uint32_t(dataSize)) != 0) {
        foundation::DisposeHandle(&h);
        return -1;
    }
    out.format.assign(file.begin() + std::ptrdiff_t(fmtAt), file.begin() + std::ptrdiff_t(fmtAt + fmtSize));
    out.length = std::uint32_t(dataSize);
    out.offset = 0;
    data = h;
    return 0;
}

int PlayWaveFile(const std::string& path) {
    CSoundChannel& channel = SoundChannel();
    if (!channel.HasDevice()) return 0;
    // The samples of the file played last stay here until the next file: the channel only
    // borrows them, whether it starts or not.
    static LBHandle samples = 0;
    // The order matters: the channel may still be playing from the old samples, so it is stopped
    // before their handle is disposed of.
    channel.Stop();
    if (samples) foundation::DisposeHandle(&samples);
    ParsedSound sound;
    if (LoadWaveFile(path, sound, samples) != 0) return 0;
    return channel.PlaySoundData(sound.format, samples, sound.length, 0, true) == 0 ? 1 : 0;
}

}  // namespace tw::framework
