#include "tw/framework/Sounds.h"

#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/sound/WaveOut.h"

namespace tw::framework {

namespace {

constexpr std::uint32_t kSndType = FourCC("snd ");
constexpr std::uint32_t kWaveType = FourCC("WAVE");

LBHandle FindResource(std::uint32_t type, std::int16_t id, const std::string& name) {
    if (name.empty()) return foundation::GetResource(type, id);
    PString pname;
    foundation::CToPStrNCopy(pname, name.c_str(), 255);
    return foundation::GetNamedResource(type, pname);
}

}  // namespace

CSoundChannel& SoundChannel() {
    static CSoundChannel channel(tw::platform::sound::WaveOut::CreateDefault(tw::platform::EventLoop::Main()), 0);
    return channel;
}

void SetSoundNotifyWindow(tw::platform::WindowHandle window) { SoundChannel().SetNotifyWindow(window); }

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

}  // namespace tw::framework
