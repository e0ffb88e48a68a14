/*
 * Plays one block of PCM samples at a time without a thread, or records it. The ALSA output copies
 * the block, writes what the device takes at once, and lets the event loop call it back whenever
 * the device has room; after the last sample it drains, stops watching and posts the done notice.
 * The recording output stores the block and posts the same notice straight away. In both, Open
 * must succeed before Write, and the format given to Open applies to every block until Close.
 */
#include "tw/platform/sound/WaveOut.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace tw::platform::sound {

namespace {

// The ALSA sample format of a PCM record; SND_PCM_FORMAT_UNKNOWN when we do not play it.
snd_pcm_format_t AlsaFormat(const PcmFormat& f) {
    if (f.tag != 1 || f.channels == 0 || f.samplesPerSec == 0) return SND_PCM_FORMAT_UNKNOWN;
    // 16-bit stereo needs 2 * ((16 + 7) / 8) = 4. A format that passes has a nonzero blockAlign,
    // which Write and Pump rely on when they divide by it.
    if (f.blockAlign != f.channels * ((f.bitsPerSample + 7) / 8)) return SND_PCM_FORMAT_UNKNOWN;
    switch (f.bitsPerSample) {
        case 8: return SND_PCM_FORMAT_U8;
        case 16: return SND_PCM_FORMAT_S16_LE;
        // Three packed bytes per sample, to match the alignment of 3 per channel checked above.
        case 24: return SND_PCM_FORMAT_S24_3LE;
        case 32: return SND_PCM_FORMAT_S32_LE;
        default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

// pcm_ is null exactly while the device is closed. playing_ holds from Write until the block
// finishes or is reset, and draining_ marks the part of that time when all samples are written but
// some may not have been heard.
class AlsaWaveOut final : public WaveOut {
public:
    explicit AlsaWaveOut(EventLoop& loop) : loop_(loop) {}
    ~AlsaWaveOut() override { Close(); }

    int Open(const PcmFormat& format, WindowHandle notifyWindow) override {
        // An open device must be closed before it can be opened again, even when it is idle.
        if (pcm_) return kWaveStillPlaying;
        snd_pcm_format_t af = AlsaFormat(format);
        if (af == SND_PCM_FORMAT_UNKNOWN) return kWaveBadFormat;
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return kWaveBadDevice;
        }
        // The 1 lets ALSA resample when the hardware lacks the rate; 500000 is the latency in
        // microseconds, half a second of buffer.
        if (snd_pcm_set_params(pcm_, af, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                               format.samplesPerSec, 1, 500000) < 0) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return kWaveBadFormat;
        }
        format_ = format;
        notify_ = notifyWindow;
        return kWaveOk;
    }

    // A sound card, or a default output that opens (a sound server without a card of its own).
    bool HasDevice() const override {
        if (pcm_) return true;
        int card = -1;
        // Starting from -1, snd_card_next gives the first card's number, or leaves -1 when there
        // is none.
        if (snd_card_next(&card) == 0 && card >= 0) return true;
        snd_pcm_t* probe = nullptr;
        if (snd_pcm_open(&probe, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
        snd_pcm_close(probe);
        return true;
    }

    int Write(std::span<const std::uint8_t> samples) override {
        if (!pcm_) return kWaveBadDevice;
        if (playing_) return kWaveStillPlaying;
        data_.assign(samples.begin(), samples.end());
        // Drops an incomplete last frame: 10 bytes with a blockAlign of 4 become 8. Otherwise Pump
        // would be left with a rest that makes zero frames.
        data_.resize(data_.size() - data_.size() % format_.blockAlign);
        pos_ = 0;
        draining_ = false;
        // The previous block left the PCM drained or dropped; it takes no samples until it is
        // prepared again.
        if (snd_pcm_prepare(pcm_) < 0) return kWaveBadDevice;
        int count = snd_pcm_poll_descriptors_count(pcm_);
        if (count <= 0) return kWaveBadDevice;
        fds_.assign(static_cast<std::size_t>(count), pollfd{});
        if (snd_pcm_poll_descriptors(pcm_, fds_.data(), static_cast<unsigned>(count)) != count)
            return kWaveBadDevice;
        // Set before Pump, which may finish a short block at once and clear it again; OnReady also
        // ignores events while it is false.
        playing_ = true;
        for (const pollfd& p : fds_) {
            unsigned ev = ((p.events & POLLIN) ? kFdReadable : 0u) | ((p.events & POLLOUT) ? kFdWritable : 0u);
            loop_.WatchFd(p.fd, ev, [this](int fd, unsigned events) { OnReady(fd, events); });
        }
        // Fill what the device takes now; the watches carry on from there.
        Pump();
        return kWaveOk;
    }

    void Reset() override {
        if (!pcm_) return;
        // The watches go first and Finish is not called, so a stopped block posts no notice.
        Unwatch();
        if (playing_) snd_pcm_drop(pcm_);
        playing_ = false;
        data_.clear();
    }

    void Close() override {
        if (!pcm_) return;
        Reset();
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    bool IsPlaying() const override { return playing_; }

private:
    void Unwatch() {
        for (const pollfd& p : fds_) loop_.UnwatchFd(p.fd);
        fds_.clear();
    }

    void OnReady(int fd, unsigned events) {
        if (!playing_) return;
        // ALSA translates the events of its descriptors into the PCM's own.
        for (pollfd& p : fds_) {
            // ALSA wants the whole descriptor array, so those that did not fire are passed with no
            // events.
            p.revents = 0;
            if (p.fd != fd) continue;
            if (events & kFdReadable) p.revents |= POLLIN;
            if (events & kFdWritable) p.revents |= POLLOUT;
            if (events & kFdError) p.revents |= POLLERR;
            if (events & kFdHangup) p.revents |= POLLHUP;
        }
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm_, fds_.data(), static_cast<unsigned>(fds_.size()), &revents);
        if (revents & (POLLERR | POLLHUP)) {
            // -EPIPE stands for an underrun, which snd_pcm_recover answers by preparing the PCM
            // again. The error bits are also tested below, so writing then resumes from pos_.
            if (snd_pcm_recover(pcm_, -EPIPE, 1) < 0) return Finish();
        }
        if (revents & (POLLOUT | POLLERR | POLLHUP)) Pump();
    }

    // Writes what the device takes; once everything is written, drains;
    // once drained, the block is done.
    void Pump() {
        const std::size_t frame = format_.blockAlign;
        while (!draining_ && pos_ < data_.size()) {
            // pos_ counts bytes and ALSA counts frames. With 8820 bytes of 4-byte frames it offers
            // 2205; if 2000 are taken, pos_ becomes 8000 and the next round offers 205.
            snd_pcm_uframes_t frames = (data_.size() - pos_) / frame;
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data_.data() + pos_, frames);
            // The buffer is full; the watches call again when there is room.
            if (n == -EAGAIN) return;
            if (n < 0) {
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return Finish();
                continue;
            }
            pos_ += static_cast<std::size_t>(n) * frame;
        }
        // Later calls skip the writing and only ask whether the drain is over. An empty block
        // comes here directly.
        draining_ = true;
        int rc = snd_pcm_drain(pcm_);
        // A non-blocking drain answers -EAGAIN while samples are still sounding, so the block
        // stays open and the next event asks again.
        if (rc == -EAGAIN && snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING) return;
        Finish();
    }

    // Also reached when recovery fails, so the window gets its notice and does not wait for a
    // block that cannot go on. The state is idle before the notice is posted, so its handler can
    // Write the next block.
    void Finish() {
        Unwatch();
        playing_ = false;
        loop_.Post(notify_, kMsgWaveOutDone, reinterpret_cast<std::uintptr_t>(this));
    }

    EventLoop& loop_;
    snd_pcm_t* pcm_ = nullptr;
    PcmFormat format_;
    WindowHandle notify_ = 0;
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool playing_ = false;
    bool draining_ = false;
    std::vector<pollfd> fds_;
};

// Applies the same format check as the ALSA output, so an unsupported record is refused without a
// device too.
class RecordingWaveOut final : public WaveOut {
public:
    RecordingWaveOut(EventLoop& loop, std::vector<RecordedSound>* recorded)
        : loop_(loop), recorded_(recorded) {}

    int Open(const PcmFormat& format, WindowHandle notifyWindow) override {
        if (open_) return kWaveStillPlaying;
        if (AlsaFormat(format) == SND_PCM_FORMAT_UNKNOWN) return kWaveBadFormat;
        format_ = format;
        notify_ = notifyWindow;
        open_ = true;
        return kWaveOk;
    }
    int Write(std::span<const std::uint8_t> samples) override {
        if (!open_) return kWaveBadDevice;
        if (playing_) return kWaveStillPlaying;
        // Kept exactly as given; an incomplete last frame is not cut off here.
        recorded_->push_back({format_, {samples.begin(), samples.end()}});
        playing_ = true;
        // The notice comes through the loop, as a device's would.
        loop_.Post(notify_, kMsgWaveOutDone, reinterpret_cast<std::uintptr_t>(this));
        return kWaveOk;
    }
    void Reset() override { playing_ = false; }
    void Close() override {
        Reset();
        open_ = false;
    }
    // The block counts as played once its notice is on the way.
    bool IsPlaying() const override { return false; }

private:
    EventLoop& loop_;
    // Not owned; it must outlive this output.
    std::vector<RecordedSound>* recorded_;
    PcmFormat format_;
    WindowHandle notify_ = 0;
    bool open_ = false;
    bool playing_ = false;
};

}  // namespace

std::string WaveOut::ErrorText(int code) {
    switch (code) {
        case kWaveOk: return "The command was carried out.";
        case kWaveBadDevice: return "No sound output device is available.";
        case kWaveBadFormat: return "The sound device does not play this format.";
        case kWaveStillPlaying: return "The sound device is still playing.";
        case kWaveNoMemory: return "There is not enough memory for the sound.";
        default: return "Unknown sound error " + std::to_string(code) + ".";
    }
}

std::unique_ptr<WaveOut> WaveOut::CreateAlsa(EventLoop& loop) {
    // Opens nothing yet, so a missing device shows only in Open or HasDevice. The loop is held by
    // reference and must outlive the output.
    return std::make_unique<AlsaWaveOut>(loop);
}

std::unique_ptr<WaveOut> WaveOut::CreateRecorder(EventLoop& loop,
                                                 std::vector<RecordedSound>* recorded) {
    return std::make_unique<RecordingWaveOut>(loop, recorded);
}

std::vector<RecordedSound>& WaveOut::Recorded() {
    // Created on first use and shared by all default recorders, so blocks add up across them until
    // a caller clears the list.
    static std::vector<RecordedSound> recorded;
    return recorded;
}

std::unique_ptr<WaveOut> WaveOut::CreateDefault(EventLoop& loop) {
    const char* mode = std::getenv("TW_SOUND");
    // Only the exact word selects recording; an unset variable or another value gives ALSA.
    if (mode && std::strcmp(mode, "record") == 0) return CreateRecorder(loop, &Recorded());
    return CreateAlsa(loop);
}

}  // namespace tw::platform::sound
