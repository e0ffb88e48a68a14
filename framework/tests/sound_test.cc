/*
 * Checks sounds from their bytes to the output device. Test data is a resource built by hand or a
 * WAVE file made by sox; damaged copies of both must be refused by the parser. For playing, the
 * bytes go into a handle, a channel sends them to a recorder or to ALSA, and the device's done
 * message comes back through the event loop to the channel, which then releases the data. That
 * message arrives only while the loop is being served, so a test has to call WaitFor before it
 * checks what happens after playing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "tw/foundation/Handles.h"
#include "tw/framework/CSoundChannel.h"
#include "tw/framework/SoundData.h"
#include "tw/testsupport/AlsaFileSink.h"

namespace tw::framework {
namespace {

using tw::platform::EventLoop;
using tw::platform::Message;
using tw::platform::PeekMode;
using tw::platform::WindowHandle;
using tw::platform::sound::RecordedSound;
using tw::platform::sound::WaveOut;
using tw::testing::AlsaFileSink;
using tw::testing::RunCommand;
using Bytes = std::vector<std::uint8_t>;

void Be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    // Highest byte first, as the 'snd ' resource stores its numbers: 0x8051 in two bytes becomes
    // 80 51. The checked at() throws if a field would fall outside the buffer.
    for (int i = 0; i < n; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}
void Le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    // Lowest byte first, as WAVE stores its numbers.
    for (int i = 0; i < n; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 'snd ' format 1 resource with count samples at rate (integer part).
Bytes Snd(std::uint32_t count, std::uint32_t rate) {
    // The samples start at 42: 20 bytes of resource and command fields, then a 22-byte sound
    // header with the length at 24, the rate at 28 and the encoding at 40. Fields not set below
    // stay zero.
    Bytes b(42 + count);
    Be(b, 0, 1, 2);
    Be(b, 2, 1, 2);
    Be(b, 4, 5, 2);
    Be(b, 10, 1, 2);
    Be(b, 12, 0x8051, 2);
    Be(b, 24, count, 4);
    // The rate is 16.16 fixed point, so the whole number goes into the upper half. A stored
    // 0x0000FFFF therefore has an integer part of zero, which the parser test uses as its zero
    // rate.
    Be(b, 28, rate << 16, 4);
    // The values wrap at 256 (sample 37 is 259 - 256 = 3) and repeat only after 256 samples, so
    // shifted data would show in a comparison.
    for (std::uint32_t i = 0; i < count; ++i) b[42 + i] = static_cast<std::uint8_t>(i * 7);
    return b;
}

// A WAVE image made by sox.
Bytes SoxWave(const std::string& args) {
    AlsaFileSink& sink = AlsaFileSink::Get();
    int status = 0;
    RunCommand("sox -n " + args + " " + (sink.folder() / "in.wav") + " synth 0.2 sine 300 2>&1", &status);
    EXPECT_EQ(status, 0) << "sox " << args;
    std::string s = sink.folder().Get("in.wav");
    return Bytes(s.begin(), s.end());
}

TEST(ParseSound, AcceptsSndAndWaveAndChecksEverySize) {
    Bytes wave = SoxWave("-r 11025 -c 1 -b 16");
    ASSERT_GT(wave.size(), 44u);
    // The low byte is enough for a small fmt chunk. The offsets in the cases follow from it: the
    // data chunk's name is at 20 + fmtSize, its size at 24 + fmtSize and its samples at 28 +
    // fmtSize, which is 36, 40 and 44 for a size of 16.
    std::uint32_t fmtSize = wave[16];
    Bytes snd = Snd(100, 22254);
    struct Case {
        const char* name;
        Bytes data;
        int rc;
        // Looked at only when rc is 0; the refused cases leave them out and they become zero.
        std::uint32_t length, offset;
    } cases[] = {
        {"snd", snd, 0, 100, 42},
        {"snd with trailing bytes", [&] { Bytes b = snd; b.resize(200); return b; }(), 0, 100, 42},
        {"snd length past the data", [&] { Bytes b = snd; Be(b, 24, 101, 4); return b; }(), -1},
        {"snd length all ones", [&] { Bytes b = snd; Be(b, 24, 0xFFFFFFFF, 4); return b; }(), -1},
        {"snd zero rate", [&] { Bytes b = snd; Be(b, 28, 0x0000FFFF, 4); return b; }(), -1},
        {"snd extended header", [&] { Bytes b = snd; b[40] = 0xFF; return b; }(), -1},
        {"snd other command", [&] { Bytes b = snd; Be(b, 12, 0x8050, 2); return b; }(), -1},
        {"snd format 2", [&] { Bytes b = snd; Be(b, 0, 2, 2); return b; }(), -1},
        {"snd header cut", Bytes(snd.begin(), snd.begin() + 41), -1},
        {"wave", wave, 0, static_cast<std::uint32_t>(wave.size() - 28 - fmtSize), 28 + fmtSize},
        {"wave data size past the data", [&] { Bytes b = wave; Le(b, 24 + fmtSize, wave.size(), 4); return b; }(), -1},
        {"wave fmt size past the data", [&] { Bytes b = wave; Le(b, 16, 0xFFFFFFF0, 4); return b; }(), -1},
        {"wave fmt shorter than PCM", [&] { Bytes b = wave; Le(b, 16, 8, 4); return b; }(), -1},
        {"wave zero rate", [&] { Bytes b = wave; Le(b, 24, 0, 4); return b; }(), -1},
        {"wave chunk between", [&] { Bytes b = wave; std::memcpy(&b[20 + fmtSize], "LIST", 4); return b; }(), -1},
        {"wave not WAVE", [&] { Bytes b = wave; std::memcpy(&b[8], "AVI ", 4); return b; }(), -1},
        {"wave cut in the data header", Bytes(wave.begin(), wave.begin() + 30), -1},
        {"empty", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedSound out;
        ASSERT_EQ(ParseSound(c.data, out), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(out.length, c.length);
        EXPECT_EQ(out.offset, c.offset);
        tw::platform::sound::PcmFormat f;
        ASSERT_TRUE(DecodePcmFormat(out.format, f));
        // The first letter of the case name selects the expected rate, so a new accepted case must
        // begin with 's' for the resource and with another letter for the wave.
        EXPECT_EQ(f.samplesPerSec, c.name[0] == 's' ? 22254u : 11025u);
    }
}

// Dispatches messages until done; fails loudly after a generous cap.
void WaitFor(EventLoop& loop, const std::function<bool()>& done, const char* what) {
    auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // A failed ASSERT returns from this function only; the calling test goes on to its own
        // checks.
        ASSERT_LT(std::chrono::steady_clock::now(), cap) << "waited in vain for " << what;
        loop.WaitForWork(200);
        Message m;
        while (loop.PeekMessage(m, PeekMode::kRemove)) loop.Dispatch(m);
    }
}

LBHandle HandleOf(const Bytes& b) {
    // The caller has to dispose of the handle, unless it passes it to the channel as data not to
    // be kept.
    LBHandle h = 0;
    EXPECT_EQ(foundation::PtrToHand(b.data(), &h, static_cast<std::uint32_t>(b.size())), 0);
    return h;
}

struct ChannelRig {
    // Declared before the channel and so destroyed after it, as is the recorded list; the
    // channel's output is built on both.
    EventLoop loop;
    std::vector<RecordedSound> recorded;
    std::unique_ptr<CSoundChannel> channel;
    int notices = 0;
    explicit ChannelRig(bool alsa) {
        // The window comes first because the channel needs its handle. Until the channel exists
        // the callback would follow a null pointer, so no message may be dispatched in between.
        WindowHandle w = loop.AddWindow([this](const Message& m) {
            // The hook runs before the count, so once notices is above zero the channel has
            // already handled the message.
            channel->SoundWindowHook(m);
            if (m.code == tw::platform::sound::kMsgWaveOutDone) ++notices;
            return 0;
        });
        channel = std::make_unique<CSoundChannel>(
            alsa ? WaveOut::CreateAlsa(loop) : WaveOut::CreateRecorder(loop, &recorded), w);
    }
};

TEST(SoundChannel, PlaysHandlesAndStopsOnRequest) {
    ChannelRig rig(false);
    Bytes snd = Snd(64, 11127);
    LBHandle h = HandleOf(snd);
    ASSERT_EQ(rig.channel->PlaySoundHandle(h), 0);
    ASSERT_EQ(rig.recorded.size(), 1u);
    EXPECT_EQ(rig.recorded[0].format.samplesPerSec, 11127u);
    EXPECT_EQ(rig.recorded[0].samples, Bytes(snd.begin() + 42, snd.end()));
    EXPECT_EQ(foundation::HIsLocked(h), 1) << "the data stays locked while it plays";
    WaitFor(rig.loop, [&] { return rig.notices > 0; }, "the done notice");
    EXPECT_EQ(foundation::HIsLocked(h), 0) << "the done notice releases the data";
    EXPECT_NE(foundation::GetHandleSize(h), 0u) << "the caller's handle is kept";

    // Refused data and a refused format leave the channel idle.
    Bytes bad = snd;
    // The header now claims 65 samples where the block holds 64.
    Be(bad, 24, 65, 4);
    LBHandle hb = HandleOf(bad);
    EXPECT_EQ(rig.channel->PlaySoundHandle(hb), -1);
    Bytes badFormat = SoxWave("-r 8000 -c 1 -b 8 -e unsigned");
    badFormat[20] = 2;  // not PCM
    LBHandle hf = HandleOf(badFormat);
    EXPECT_EQ(rig.channel->PlaySoundHandle(hf), -1);
    EXPECT_EQ(foundation::HIsLocked(hf), 0);
    EXPECT_EQ(rig.channel->PlaySoundHandle(0), 0);
    EXPECT_FALSE(rig.channel->IsPlaying());
    // Still the one sound from the start: neither the refused handles nor the zero handle, which
    // returns 0, reached the device.
    EXPECT_EQ(rig.recorded.size(), 1u);
    for (LBHandle* p : {&h, &hb, &hf}) foundation::DisposeHandle(p);
}

TEST(SoundChannel, UnkeptDataIsDisposedOfWhenPlayed) {
    ChannelRig rig(false);
    Bytes snd = Snd(10, 8000);
    LBHandle h = HandleOf(snd);
    ParsedSound parsed;
    ASSERT_EQ(ParseSound(h, parsed), 0);
    // The final false gives the handle to the channel, so the test must not dispose of it.
    ASSERT_EQ(rig.channel->PlaySoundData(parsed.format, h, parsed.length, parsed.offset, false), 0);
    WaitFor(rig.loop, [&] { return rig.notices > 0; }, "the done notice");
    EXPECT_EQ(foundation::HLock(h, nullptr), nullptr) << "the channel disposed of its data";
    // A length the block does not hold is refused, not read past.
    LBHandle h2 = HandleOf(snd);
    // The block is 42 + 10 = 52 bytes and the request would need 53. The earlier parse still fits
    // because h2 holds the same bytes. Here the data is to be kept, so the handle stays with the
    // test.
    EXPECT_EQ(rig.channel->PlaySoundData(parsed.format, h2, parsed.length + 1, parsed.offset, true),
              kSoundNoMemory);
    foundation::DisposeHandle(&h2);
}

TEST(SoundChannelAlsa, WaveFromSoxPlaysIntoTheDeviceUnchanged) {
    AlsaFileSink& sink = AlsaFileSink::Get();
    const char* formats[] = {"-r 8000 -c 1 -b 8 -e unsigned", "-r 44100 -c 2 -b 16 -e signed"};
    for (const char* args : formats) {
        SCOPED_TRACE(args);
        // Drops what the previous format played, so that Read returns this round's sound alone.
        sink.Clear();
        Bytes wave = SoxWave(args);
        ChannelRig rig(true);
        LBHandle h = HandleOf(wave);
        ParsedSound parsed;
        ASSERT_EQ(ParseSound(h, parsed), 0);
        ASSERT_EQ(rig.channel->PlaySoundHandle(h), 0);
        WaitFor(rig.loop, [&] { return rig.notices > 0; }, "the done notice");
        EXPECT_FALSE(rig.channel->IsPlaying());
        rig.channel->Stop();
        auto got = sink.Read();
        tw::platform::sound::PcmFormat f;
        DecodePcmFormat(parsed.format, f);
        EXPECT_EQ(got.channels, f.channels);
        EXPECT_EQ(got.rate, static_cast<int>(f.samplesPerSec));
        // Compares everything from the first sample to the end of the file, which relies on the
        // data chunk being the last one. EXPECT_TRUE keeps a failure from printing thousands of
        // raw bytes; the two sizes are shown instead.
        EXPECT_TRUE(got.frames == std::string(wave.begin() + parsed.offset, wave.end()))
            << "played " << got.frames.size() << " bytes of " << parsed.length;
        foundation::DisposeHandle(&h);
    }
}

}  // namespace
}  // namespace tw::framework
