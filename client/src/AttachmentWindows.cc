#include "tw/client/AttachmentWindows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tw/client/Attachments.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/FileDialog.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::client {

namespace fw = framework;
namespace gfx = platform::gfx;

int CPictureWindow::OpenOn(gfx::SurfacePtr picture, std::int32_t x, std::int32_t y, const std::string& title) {
    picture_ = std::move(picture);
    if (!picture_) return -1;
    const std::int32_t w = std::int32_t(picture_->Width()) + 2 * kMargin;
    const std::int32_t h = std::int32_t(picture_->Height()) + 2 * kMargin;
    // wide enough for its title bar's buttons
    if (IWind(fw::Rect{x, y, x + std::max(w, 160), y + std::max(h, 60)}, 0) != 0) return -1;
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    SetTitle(t);
    Open();
    return 0;
}

void CPictureWindow::Draw(const fw::Rect&) {
    if (!picture_ || !fw::gDC) return;
    auto mem = gfx::DeviceContext::CreateMemory(fw::gDC);
    mem->SelectBitmap(picture_);
    fw::gDC->BitBlt(kMargin, kMargin, std::int32_t(picture_->Width()), std::int32_t(picture_->Height()), mem.get(), 0, 0,
                    gfx::kSrcCopy);
}

Result OpenAttachmentInWindow(CTWApp& app, CMessage& message, int n) {
    const std::string temp = AttachmentTempPath(message, n);
    if (temp.empty()) return 1020;
    const std::string name = ReadAttachmentEntry(message.Attachments()[std::size_t(n)]).name;
    static std::int32_t stagger = 0;
    return SaveAttachment(app, message, n, temp, [&app, temp, name](Result r) {
        if (r) return;  // file transfer alerted
        Result drawn = 0;
        gfx::SurfacePtr picture = OpenPicture(app, temp, &drawn);
        if (picture) {
            std::remove(temp.c_str());
            auto* w = new CPictureWindow();
            if (w->OpenOn(picture, 80 + stagger, 80 + stagger, name) != 0 && fw::WindowAlive(w->Hwnd())) w->Dispose();
            stagger = (stagger + 30) % 240;
            return;
        }
        // not a picture any extension shows: the user says where it goes
        foundation::FileDialogRequest ask;
        ask.save = true;
        ask.initialName = name;
        std::string host, local;
        if (foundation::CurrentFileDialogProvider().ChooseFile(ask, host) && platform::ResolveHostPath(host, local) == 0 &&
            std::rename(temp.c_str(), local.c_str()) == 0)
            return;
        std::remove(temp.c_str());
    });
}

Result AttachChosenFile(CTWApp& app, CMessage& message) {
    foundation::FileDialogRequest ask;
    ask.fileMustExist = true;
    std::string host, local;
    if (!foundation::CurrentFileDialogProvider().ChooseFile(ask, host)) return 0;
    if (int e = platform::ResolveHostPath(host, local)) return e == ENOENT ? kRcFileNotFound : 4118;
    return AttachFile(app, message, local);
}

}  // namespace tw::client
