/*
 * Plays one block of PCM data at a time on a wave output device. PlaySoundData opens the device,
 * locks the block and starts writing; the block stays locked until Release, which Stop and the
 * failure paths run. The window hook calls Stop when the device reports the sound done or the
 * window goes.
 */
#include "tw/framework/CSoundChannel.h"

#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/SoundData.h"

namespace tw::framework {

using tw::platform::sound::PcmFormat;
using tw::platform::sound::WaveOut;

CSoundChannel::CSoundChannel(std::unique_ptr<WaveOut> out, tw::platform::WindowHandle notifyWindow)
    : out_(std::move(out)), notify_(notifyWindow) {}

CSoundChannel::~CSoundChannel() { Stop(); }

int CSoundChannel::PlaySoundData(std::span<const std::uint8_t> format, LBHandle data,
                                 std::uint32_t length, std::uint32_t offset, bool keep) {
    Stop();
    PcmFormat pcm;
    if (!DecodePcmFormat(format, pcm)) pcm = {};
    int rc = out_->Open(pcm, notify_);
    if (rc != 0) {
        foundation::DebugPrintf("waveOutOpen fails with %d\n", rc);
        foundation::DebugPrintf("%.79s\n", WaveOut::ErrorText(rc).c_str());
        return rc;
    }
    open_ = true;
    keep_ = keep;
    data_ = data;
    const auto* bytes = static_cast<const std::uint8_t*>(foundation::HLock(data, &dataState_));
    std::uint32_t size = foundation::GetHandleSize(data);
    // offset is tested first so that size - offset cannot wrap below zero. With size 100 and
    // offset 40, a length of 70 exceeds the 60 bytes left and is refused.
    if (!bytes || offset > size || length > size - offset) {
        // Unlocked data, or a length the block does not hold.
        if (!bytes) data_ = 0;
        Release();
        return kSoundNoMemory;
    }
    rc = out_->Write(std::span<const std::uint8_t>(bytes + offset, length));
    if (rc != 0) {
        foundation::DebugPrintf("%.79s\n", WaveOut::ErrorText(rc).c_str());
        Release();
        return rc;
    }
    started_ = true;
    return 0;
}

void CSoundChannel::Stop() {
    if (open_) out_->Reset();
    Release();
}

// Can run twice in a row: data_ and open_ are cleared, so a second call frees nothing.
void CSoundChannel::Release() {
    if (data_ != 0) {
        foundation::HUnlock(data_, dataState_);
        if (!keep_) foundation::DisposeHandle(&data_);
        data_ = 0;
    }
    started_ = false;
    if (open_) out_->Close();
    open_ = false;
}

bool CSoundChannel::IsPlaying() const { return started_ && out_->IsPlaying(); }

int CSoundChannel::PlaySoundHandle(LBHandle handle) {
    if (handle == 0) {
        Stop();
        return 0;
    }
    ParsedSound sound;
    if (ParseSound(handle, sound) != 0) return -1;
    // keep is true because the handle is the caller's, so Release unlocks it without disposing of
    // it.
    return PlaySoundData(sound.format, handle, sound.length, sound.offset, true) == 0 ? 0 : -1;
}

void CSoundChannel::SoundWindowHook(const tw::platform::Message& msg) {
    if (msg.code == tw::platform::sound::kMsgWaveOutDone) {
        // A late done message from an earlier sound must not cut off the one now playing.
        if (started_ && !IsPlaying()) Stop();
    } else if (msg.code == tw::platform::kMsgDestroy) {
        Stop();
    }
}

}  // namespace tw::framework
