// Makes ALSA's "default" device, for this test process, a file PCM over the
// null device: what is played lands in a WAVE file, read back with python's
// wave module (an independent reader).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::testing {

struct WaveFileContents {
    int channels = 0, sampleWidth = 0, rate = 0;
    std::string frames;
};

// ALSA reads its configuration once per process, so there is one sink per
// test process (Get); Clear it before each sound.
class AlsaFileSink {
public:
    static AlsaFileSink& Get() {
        static AlsaFileSink sink;
        return sink;
    }
    // Removes what was played before.
    void Clear() const { std::filesystem::remove(wav()); }
    AlsaFileSink(const AlsaFileSink&) = delete;

    // Points HOME at a temporary folder whose .asoundrc routes "default" to wav().
    AlsaFileSink() {
        if (const char* h = std::getenv("HOME")) oldHome_ = h;
        folder_.Put(".asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + wav() +
                                     "\"\n  format \"wav\"\n}\n");
        setenv("HOME", folder_.path().c_str(), 1);
    }
    ~AlsaFileSink() { setenv("HOME", oldHome_.c_str(), 1); }

    std::string wav() const { return folder_ / "played.wav"; }
    const TempFolder& folder() const { return folder_; }

    // The played file as python's wave module reads it; channels 0 when it cannot.
    WaveFileContents Read() const {
        std::string raw = folder_ / "played.raw";
        int status = 0;
        std::string out = RunCommand(
            "/usr/bin/python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
            "open(sys.argv[2],'wb').write(w.readframes(w.getnframes())); "
            "print(w.getnchannels(), w.getsampwidth(), w.getframerate())\" " + wav() + " " + raw + " 2>&1",
            &status);
        WaveFileContents c;
        if (status != 0 || std::sscanf(out.c_str(), "%d %d %d", &c.channels, &c.sampleWidth, &c.rate) != 3)
            return {};
        c.frames = folder_.Get("played.raw");
        return c;
    }

private:
    TempFolder folder_;
    std::string oldHome_;
};

}  // namespace tw::testing
