// The program's sounds: its one playback channel (done notices to the frame window) and the
// sounds stored as resources ('snd ' or 'WAVE', by number or by name).
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/framework/CSoundChannel.h"
#include "tw/framework/SoundData.h"

namespace tw::framework {

// The program's channel on its default output; created on first use.
CSoundChannel& SoundChannel();
// Sends the channel's done notices to window (the frame window once it exists; 0: none).
void SetSoundNotifyWindow(tw::platform::WindowHandle window);

// A sound found among the resources: the resource's data and where its samples are.
struct LoadedSound {
    LBHandle data = 0;
    ParsedSound sound;
};
// Finds the 'snd ', then the 'WAVE' resource named name (by id when name is empty) and parses
// it. 0, or -1 when none is found or the data is not an accepted sound.
int LoadSound(std::int16_t id, const std::string& name, LoadedSound& out);
// Plays the resource sound when the program has an output: 1 when playback started, else 0.
int PlaySoundResource(std::int16_t id, const std::string& name);
}  // namespace tw::framework
