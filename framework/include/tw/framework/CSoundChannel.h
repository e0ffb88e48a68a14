// The client's one sound channel: starting a sound stops the one playing; the
// device's done notice, handed to SoundWindowHook by the main window,
// releases the channel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "tw/Types.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/sound/WaveOut.h"

namespace tw::framework {

// Answer of PlaySoundData when the data cannot be locked.
inline constexpr int kSoundNoMemory = 9001;

class CSoundChannel {
public:
    // A channel over out whose done notices go to notifyWindow.
    CSoundChannel(std::unique_ptr<tw::platform::sound::WaveOut> out,
                  tw::platform::WindowHandle notifyWindow);
    ~CSoundChannel();
    CSoundChannel(const CSoundChannel&) = delete;
    CSoundChannel& operator=(const CSoundChannel&) = delete;

    // Stops what plays and starts length bytes of data from offset in format. Returns 0 when
    // playback started, else the device's error code or kSoundNoMemory; the channel is then idle.
    // Unless keep, the channel disposes of data when playback ends.
    int PlaySoundData(std::span<const std::uint8_t> format, LBHandle data, std::uint32_t length,
                      std::uint32_t offset, bool keep);
    // Stops playback and releases the channel; nothing when idle.
    void Stop();
    // Restores the data's lock state (disposing of it unless kept) and closes the device.
    void Release();
    // True while a started sound has not finished.
    bool IsPlaying() const;
    // True while the device is open for a sound (started, not yet released).
    bool DeviceOpen() const { return open_; }
    // True when the output has a device to play on.
    bool HasDevice() const { return out_->HasDevice(); }
    // Where the device's done notices go from the next sound on (0: nowhere).
    void SetNotifyWindow(tw::platform::WindowHandle window) { notify_ = window; }
    // Plays a sound the caller keeps owning. A null handle stops the channel and answers 0;
    // -1 when the data is not an accepted sound or the device refuses it; 0 when started.
    int PlaySoundHandle(LBHandle handle);
    // The main window's hook: the done notice releases a finished channel, window destruction
    // stops it; other messages are left alone.
    void SoundWindowHook(const tw::platform::Message& msg);

private:
    std::unique_ptr<tw::platform::sound::WaveOut> out_;
    tw::platform::WindowHandle notify_;
    LBHandle data_ = 0;
    std::uint8_t dataState_ = 0;
    bool keep_ = true;
    bool open_ = false;
    bool started_ = false;
};

}  // namespace tw::framework
