/*
 * Shows a sound in a small dialog with its format and length, and lets the user play it or save it
 * to disk. Show checks the new data before it replaces what the viewer held, then keeps the bytes
 * for saving and a handle made from them for playing. The dialog procedure gets only a window
 * handle, so gViewers leads it back to the viewer. Close undoes all of this and also serves the
 * destructor and the Close button.
 */
#include "tw/client/SoundViewer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "tw/foundation/FileDialog.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/LBFile.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/SoundData.h"
#include "tw/framework/Sounds.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/ui/DialogTemplate.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace ui = platform::ui;

namespace {

// The boxes on screen.
std::vector<CSoundViewer*> gViewers;

CSoundViewer* ViewerOf(ui::HWND h) {
    for (CSoundViewer* v : gViewers)
        if (v->Box() == h) return v;
    return nullptr;
}

}  // namespace

// A failed parse leaves facts as they were; a format that cannot be decoded leaves them reset.
int DescribeSound(std::span<const std::uint8_t> data, SoundFacts& facts) {
    framework::ParsedSound sound;
    if (framework::ParseSound(data, sound) != 0) return -1;
    facts = SoundFacts{};
    if (!framework::DecodePcmFormat(sound.format, facts.format)) return -1;
    facts.bytes = sound.length;
    // Without a stated byte rate, sample rate times block size stands in: 22050 Hz with 2-byte
    // blocks gives 44100 bytes a second, so 88200 bytes last 2.00 seconds. If the rate is still 0,
    // the length is given as 0 rather than divided by zero.
    const std::uint32_t perSecond = facts.format.avgBytesPerSec
                                        ? facts.format.avgBytesPerSec
                                        : facts.format.samplesPerSec * std::max<std::uint32_t>(facts.format.blockAlign, 1);
    facts.seconds = perSecond ? double(sound.length) / perSecond : 0;
    return 0;
}

std::string SoundFormatText(const SoundFacts& f) {
    char text[96];
    const char* channels = f.format.channels == 1 ? "mono" : f.format.channels == 2 ? "stereo" : nullptr;
    std::string kind = f.format.tag == 1 ? "PCM" : "format " + std::to_string(f.format.tag);
    if (channels)
        std::snprintf(text, sizeof text, "%s, %u Hz, %u-bit, %s", kind.c_str(), unsigned(f.format.samplesPerSec),
                      unsigned(f.format.bitsPerSample), channels);
    else
        std::snprintf(text, sizeof text, "%s, %u Hz, %u-bit, %u channels", kind.c_str(),
                      unsigned(f.format.samplesPerSec), unsigned(f.format.bitsPerSample), unsigned(f.format.channels));
    return text;
}

std::string SoundLengthText(const SoundFacts& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f seconds (%u bytes)", f.seconds, unsigned(f.bytes));
    return text;
}

framework::CSoundChannel& ClientSoundChannel() { return framework::SoundChannel(); }

CSoundViewer::~CSoundViewer() { Close(); }

int CSoundViewer::Show(std::vector<std::uint8_t> data, const std::string& name) {
    SoundFacts facts;
    if (DescribeSound(data, facts) != 0) return -1;
    // From here on the previous sound is gone, even if the new dialog then cannot be created and
    // -2 is returned.
    Close();
    data_ = std::move(data);
    name_ = name;
    facts_ = facts;
    // Without a handle the box still opens: Play returns -1, while Save works from data_.
    if (foundation::PtrToHand(data_.data(), &handle_, std::uint32_t(data_.size())) != 0) handle_ = 0;
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = name.empty() ? "Sound" : name;
    t.cx = 200;
    t.cy = 66;
    t.items.push_back({ui::SS_LEFT, 8, 8, 184, 10, kFormat, "STATIC", SoundFormatText(facts)});
    t.items.push_back({ui::SS_LEFT, 8, 22, 184, 10, kLength, "STATIC", SoundLengthText(facts)});
    t.items.push_back({ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 8, 44, 56, 14, kPlay, "BUTTON", "&Play"});
    t.items.push_back({ui::BS_PUSHBUTTON | ui::WS_TABSTOP, 72, 44, 56, 14, kSave, "BUTTON", "&Save..."});
    t.items.push_back({ui::BS_PUSHBUTTON | ui::WS_TABSTOP, 136, 44, 56, 14, ui::IDCANCEL, "BUTTON", "Close"});
    auto& ws = ui::WindowSystem::Get();
    box_ = ws.CreateDialog(t, ws.GetActiveWindow(), Proc, 0);
    if (!box_) return -2;
    // The viewer is listed only once box_ is known, so a command arriving while the dialog is
    // being created finds no viewer and is ignored.
    gViewers.push_back(this);
    ws.ShowWindow(box_, ui::SW_SHOW);
    return 0;
}

int CSoundViewer::Play() {
    if (!handle_) return -1;
    return ClientSoundChannel().PlaySoundHandle(handle_);
}

Result CSoundViewer::Save() {
    foundation::FileDialogRequest request;
    request.save = true;
    request.initialName = name_.empty() ? "Untitled.wav" : name_;
    static constexpr char kFilter[] = "Sound Files (*.WAV)\0*.WAV\0All Files (*.*)\0*.*\0";
    // The filter contains NUL characters, so it is assigned by length. The minus 1 drops just the
    // terminator the compiler adds and keeps the explicit final NUL.
    request.filter.assign(kFilter, sizeof kFilter - 1);
    std::string hostPath, path;
    // Result 1 means no file was chosen; Proc raises an alert only for results above 1.
    if (!foundation::CurrentFileDialogProvider().ChooseFile(request, hostPath)) return 1;
    if (!hostPath.empty() && hostPath[0] == '/') path = hostPath;
    else if (int r = platform::ResolveHostPath(hostPath, path)) return foundation::LBMapErrno(r);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return foundation::LBMapErrno(errno);
    bool whole = std::fwrite(data_.data(), 1, data_.size(), f) == data_.size();
    int error = whole ? 0 : errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. An
    // earlier write error takes precedence over one from closing.
    if (std::fclose(f) != 0 && whole) {
        whole = false;
        error = errno;
    }
    if (!whole) {
        // A partial file is not left behind. The error was saved beforehand because remove may
        // change errno, and EIO covers a short write that set none.
        std::remove(path.c_str());
        return foundation::LBMapErrno(error ? error : EIO);
    }
    return 0;
}

void CSoundViewer::Close() {
    // Unlisting comes first, so messages sent while the window is being destroyed no longer reach
    // this viewer through Proc. For a viewer that is not listed the erase does nothing.
    gViewers.erase(std::remove(gViewers.begin(), gViewers.end(), this), gViewers.end());
    if (box_) {
        auto& ws = ui::WindowSystem::Get();
        if (ws.IsWindow(box_)) ws.DestroyWindow(box_);
        box_ = 0;
    }
    if (handle_) {
        // the channel may be playing these very samples
        ClientSoundChannel().Stop();
        foundation::DisposeHandle(&handle_);
    }
}

std::intptr_t CSoundViewer::Proc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    if (msg == ui::WM_INITDIALOG) return 1;
    if (msg != ui::WM_COMMAND) return 0;
    CSoundViewer* self = ViewerOf(h);
    if (!self) return 0;
    switch (ui::LoWord(wp)) {
        case kPlay:
            self->Play();
            return 1;
        case kSave:
            if (Result r = self->Save(); r > 1) foundation::QueueAlert(r, nullptr);
            return 1;
        case ui::IDCANCEL:
            self->Close();
            return 1;
        default:
            return 0;
    }
}

}  // namespace tw::client
