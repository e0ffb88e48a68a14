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
// The resource sound id; when it does not play (no such sound, no output) the system beep.
void Beep(std::int16_t id);
// No name stops the channel; otherwise the sound resource of that name plays (1 started, else 0).
int PlaySoundOrStop(const std::string& name);
// A WAVE file read whole: the "fmt " and "data" chunks are found wherever they lie in the RIFF
// "WAVE" form (each checked against the file's length). 0 with the format in out (offset 0) and
// the samples in a new handle data (the caller's); -1 with nothing kept when the file cannot be
// read, is no WAVE form, or lacks either chunk or has an empty "data" chunk.
int LoadWaveFile(const std::string& path, ParsedSound& out, LBHandle& data);
// Plays a WAVE file through the channel (LoadWaveFile): 1 when playback started, else 0.
int PlayWaveFile(const std::string& path);
}  // namespace tw::framework
