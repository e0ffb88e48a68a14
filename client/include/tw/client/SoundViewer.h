// A sound shown in a box of its own: its format and its length, Play (through
// the program's wave output), Save... (the bytes as they came, into a file the
// user chooses) and Close.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/framework/CSoundChannel.h"
#include "tw/platform/sound/WaveOut.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::client {

// What a sound is: its PCM format, its sample bytes and how long it plays.
struct SoundFacts {
    platform::sound::PcmFormat format;
    std::uint32_t bytes = 0;
    double seconds = 0;
};

// The facts of sound data (a 'snd ' resource or a WAVE image); 0, or -1 when the data is no
// sound the client plays.
int DescribeSound(std::span<const std::uint8_t> data, SoundFacts& facts);
// "PCM, 11025 Hz, 8-bit, mono" (other format tags by number: "format 2").
std::string SoundFormatText(const SoundFacts& facts);
// "0.30 seconds (3307 bytes)".
std::string SoundLengthText(const SoundFacts& facts);

// The program's one sound channel (a new sound stops the one playing), on the main loop.
framework::CSoundChannel& ClientSoundChannel();

class CSoundViewer {
public:
    // Item ids of the box.
    enum : int { kFormat = 101, kLength = 102, kPlay = 103, kSave = 104 };

    CSoundViewer() = default;
    ~CSoundViewer();
    CSoundViewer(const CSoundViewer&) = delete;
    CSoundViewer& operator=(const CSoundViewer&) = delete;

    // Shows the box for the sound named name; 0, -1 when the data is no sound (nothing shown),
    // -2 when the box cannot be made.
    int Show(std::vector<std::uint8_t> data, const std::string& name);
    // Plays the sound; 0 when it started, -1 when the output refuses it.
    int Play();
    // Asks for a file (the save dialog, the sound's name offered) and writes every byte into it;
    // 0, 1 when the user cancelled, or the failure as a 41xx code (a file cut short is removed).
    Result Save();
    // Closes the box and stops the sound when it is this one's.
    void Close();

    platform::ui::HWND Box() const { return box_; }
    const SoundFacts& Facts() const { return facts_; }

private:
    static std::intptr_t Proc(platform::ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);

    std::vector<std::uint8_t> data_;
    std::string name_;
    SoundFacts facts_;
    LBHandle handle_ = 0;
    platform::ui::HWND box_ = 0;
};

}  // namespace tw::client
