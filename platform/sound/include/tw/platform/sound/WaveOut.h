// The program's wave output: plays one block of PCM samples at a time and
// posts a done notice to a window when the samples have been played.
//
// The ALSA device is opened non-blocking on "default"; its poll descriptors
// are watched by the event loop, so playback needs no thread. The recording
// sink keeps what it is given instead of playing it (headless runs, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tw/platform/EventLoop.h"

namespace tw::platform::sound {

// The done notice posted to the notify window; wParam is the output's id.
inline constexpr std::uint32_t kMsgWaveOutDone = 0x3BD;

// Error codes of Open and Write (0 is success).
enum WaveOutError : int {
    kWaveOk = 0,
    kWaveBadDevice = 2,   // no device, or the device refused to open
    kWaveBadFormat = 32,  // the device does not play this format
    kWaveStillPlaying = 33,
    kWaveNoMemory = 7,
};

// The PCM format record: tag (1 = PCM), channels, rates, alignment, bits.
struct PcmFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// One played block as the recording sink keeps it.
struct RecordedSound {
    PcmFormat format;
    std::vector<std::uint8_t> samples;
};

class WaveOut {
public:
    virtual ~WaveOut() = default;

    // Opens the device for format with done notices to notifyWindow. Returns
    // kWaveOk, or kWaveBadDevice / kWaveBadFormat / kWaveStillPlaying.
    virtual int Open(const PcmFormat& format, WindowHandle notifyWindow) = 0;
    // Starts playing a copy of samples (whole frames). Returns kWaveOk, or an
    // error code when the output is not open or the device fails.
    virtual int Write(std::span<const std::uint8_t> samples) = 0;
    // Stops playing at once; no done notice follows. Nothing when idle.
    virtual void Reset() = 0;
    // Closes the device (stopping it first). Nothing when not open.
    virtual void Close() = 0;
    // True between a Write and the moment its samples have all been played.
    virtual bool IsPlaying() const = 0;
    // True when there is a device to play on (the recording sink always has one).
    virtual bool HasDevice() const { return true; }

    // The text of an error code, never empty.
    static std::string ErrorText(int code);

    // The ALSA output on "default" served by loop.
    static std::unique_ptr<WaveOut> CreateAlsa(EventLoop& loop);
    // A recording sink on loop: plays nothing, keeps each block in
    // recorded, and posts the done notice through the loop.
    static std::unique_ptr<WaveOut> CreateRecorder(EventLoop& loop,
                                                   std::vector<RecordedSound>* recorded);
    // The program's output: the recording sink when TW_SOUND is "record"
    // (recording into Recorded()), else ALSA.
    static std::unique_ptr<WaveOut> CreateDefault(EventLoop& loop);
    // What the default recording sink has kept.
    static std::vector<RecordedSound>& Recorded();
};

}  // namespace tw::platform::sound
