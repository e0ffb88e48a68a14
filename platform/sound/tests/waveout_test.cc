/*
 * Checks wave output from end to end. Sox makes a short tone as raw bytes, the ALSA output plays
 * it into a file sink, and the sink's recording must equal those bytes in layout and content. The
 * done notice reaches a window on the event loop, so the test has to pump that loop before it
 * closes the output and reads the sink. A second test checks that malformed formats are refused at
 * Open, by the ALSA output and the recorder alike.
 */
#include "tw/platform/sound/WaveOut.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tw/testsupport/AlsaFileSink.h"

namespace tw::platform::sound {
namespace {

using tw::testing::AlsaFileSink;
using tw::testing::RunCommand;

// Dispatches messages until the done notice for window arrives; fails loudly after a generous cap.
void WaitForDone(EventLoop& loop, bool& done) {
    auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done) {
        ASSERT_LT(std::chrono::steady_clock::now(), cap) << "no done notice from the sound output";
        // The bounded wait lets the loop recheck the cap even when no message comes.
        loop.WaitForWork(200);
        Message m;
        while (loop.PeekMessage(m, PeekMode::kRemove)) loop.Dispatch(m);
    }
}

// Raw samples made by sox.
std::string SoxRaw(const AlsaFileSink& sink, const std::string& args) {
    int status = 0;
    std::string path = sink.folder() / "in.raw";
    RunCommand("sox -n " + args + " -t raw " + path + " synth 0.25 sine 440 2>&1", &status);
    EXPECT_EQ(status, 0) << "sox " << args;
    return sink.folder().Get("in.raw");
}

struct Case {
    const char* soxArgs;
    PcmFormat format;
};

TEST(WaveOutAlsa, PlaysSamplesUnchangedIntoTheDevice) {
    // The sizes must agree: two 16-bit channels make a 4-byte frame, and 22050 frames a second
    // make 88200 bytes.
    const Case cases[] = {
        {"-r 8000 -c 1 -b 8 -e unsigned", {1, 1, 8000, 8000, 1, 8}},
        {"-r 22050 -c 2 -b 16 -e signed", {1, 2, 22050, 88200, 4, 16}},
        {"-r 44100 -c 1 -b 24 -e signed", {1, 1, 44100, 132300, 3, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soxArgs);
        AlsaFileSink& sink = AlsaFileSink::Get();
        sink.Clear();
        std::string samples = SoxRaw(sink, c.soxArgs);
        // Without samples, an empty recording would pass the comparison below.
        ASSERT_FALSE(samples.empty());
        EventLoop loop;
        bool done = false;
        WindowHandle w = loop.AddWindow([&](const Message& m) {
            if (m.code == kMsgWaveOutDone) done = true;
            return 0;
        });
        auto out = WaveOut::CreateAlsa(loop);
        ASSERT_EQ(out->Open(c.format, w), kWaveOk);
        ASSERT_EQ(out->Write({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size()}), kWaveOk);
        WaitForDone(loop, done);
        EXPECT_FALSE(out->IsPlaying());
        out->Close();
        auto got = sink.Read();
        EXPECT_EQ(got.channels, c.format.channels);
        EXPECT_EQ(got.sampleWidth * 8, c.format.bitsPerSample);
        EXPECT_EQ(got.rate, static_cast<int>(c.format.samplesPerSec));
        // EXPECT_TRUE keeps a failure message to the two sizes instead of printing the raw bytes.
        EXPECT_TRUE(got.frames == samples) << "played " << got.frames.size() << " of " << samples.size();
    }
}

TEST(WaveOut, RefusesFormatsItCannotPlay) {
    const PcmFormat bad[] = {
        {2, 1, 8000, 8000, 1, 8},     // not PCM
        {1, 0, 8000, 8000, 1, 8},     // no channels
        {1, 1, 0, 0, 1, 8},           // zero rate
        {1, 2, 8000, 32000, 2, 16},   // alignment does not match
        {1, 1, 8000, 8000, 1, 12},    // odd sample size
    };
    EventLoop loop;
    std::vector<RecordedSound> recorded;
    for (const PcmFormat& f : bad) {
        // Window 0 is enough, as no sound gets far enough to send a notice.
        EXPECT_EQ(WaveOut::CreateAlsa(loop)->Open(f, 0), kWaveBadFormat);
        EXPECT_EQ(WaveOut::CreateRecorder(loop, &recorded)->Open(f, 0), kWaveBadFormat);
    }
}

}  // namespace
}  // namespace tw::platform::sound
