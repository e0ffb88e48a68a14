#include "tw/client/AttachmentWindows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <sys/stat.h>

#include "tw/client/Attachments.h"
#include "tw/client/CCXViewWindow.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/FileDialog.h"
#include "tw/foundation/LBFile.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/ui/FileDialogs.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::client {

namespace fw = framework;
namespace gfx = platform::gfx;

std::string AskWhereToSave(const std::string& name) {
    foundation::FileDialogRequest ask;
    ask.save = true;
    ask.initialName = name;
    ask.options = platform::ui::OFN_OVERWRITEPROMPT;
    std::string host, local;
    if (!foundation::CurrentFileDialogProvider().ChooseFile(ask, host)) return "";
    if (platform::ResolveHostPath(host, local) != 0) return "";
    return local;
}

namespace {

// Moves the downloaded file to where the user chose (copied when that is on another file
// system); 0 or the file code, the download left in place on failure.
Result MoveInto(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return 0;
    if (errno != EXDEV) return foundation::LBMapErrno(errno);
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::remove(to.c_str());
        return foundation::LBMapErrno(ec.value());
    }
    std::remove(from.c_str());
    return 0;
}

// Saves the downloaded attachment where the user says (nothing when the dialog is cancelled).
void SaveUnshown(const std::string& temp, const std::string& name) {
    const std::string local = AskWhereToSave(name);
    Result r = local.empty() ? 0 : MoveInto(temp, local);
    std::remove(temp.c_str());
    if (r) foundation::QueueAlert(r, nullptr);
}

// A downloaded attachment no viewer extension shows: the desktop's own viewer opens it, or
// the user saves it. Without a desktop viewer on this machine the user is told so and may save it.
void OfferUnshown(const std::string& temp, const std::string& name) {
    if (!platform::HostHasDesktopOpener()) {
        const std::string text = "\"" + name + "\":\nno program here shows that kind of file.\nSave it as a file?";
        if (foundation::ShowMessageBox("Tarnwick", text, foundation::BoxButtons::kYesNo,
                                       foundation::BoxIcon::kInformation) == foundation::kIdYes)
            SaveUnshown(temp, name);
        else
            std::remove(temp.c_str());
        return;
    }
    const std::string question = "\"" + name + "\":\nopen it with the desktop's own viewer?\nNo saves it as a file.";
    switch (foundation::ShowMessageBox("Tarnwick", question, foundation::BoxButtons::kYesNoCancel,
                                       foundation::BoxIcon::kQuestion)) {
        case foundation::kIdYes:
            // never started as a program: the desktop's opener decides by its type; the file
            // stays for the viewer, which reads it after this returns
            ::chmod(temp.c_str(), 0600);
            if (int e = platform::HostExecute(temp, "", nullptr)) {
                std::remove(temp.c_str());
                foundation::QueueAlert(foundation::LBMapErrno(e), nullptr);
            }
            return;
        case foundation::kIdNo:
            SaveUnshown(temp, name);
            return;
        default:
            std::remove(temp.c_str());
    }
}

}  // namespace

Result OpenAttachmentInWindow(CTWApp& app, CMessage& message, int n) {
    const std::string temp = AttachmentTempPath(message, n);
    if (temp.empty()) return 1020;
    const std::string name = ReadAttachmentEntry(message.Attachments()[std::size_t(n)]).name;
    static std::int32_t stagger = 0;
    return SaveAttachment(app, message, n, temp, [&app, temp, name](Result r) {
        if (r) return;  // file transfer alerted
        // a picture an extension shows opens in a window that keeps the extension's instance
        std::ifstream in(temp, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Result shown = 2;
        if (in && app.Extensions() &&
            OpenViewerWindow(*app.Extensions(), data, 80 + stagger, 80 + stagger, name, 500, &shown)) {
            std::remove(temp.c_str());
            stagger = (stagger + 30) % 240;
            return;
        }
        OfferUnshown(temp, name);
    });
}

Result SaveAttachmentAs(CTWApp& app, CMessage& message, int n) {
    if (n < 0 || std::size_t(n) >= message.Attachments().size()) return 1020;
    const AttachmentInfo info = ReadAttachmentEntry(message.Attachments()[std::size_t(n)]);
    if (!info.available) return 1066;
    const std::string local = AskWhereToSave(info.name);
    if (local.empty()) return 0;
    // the download alerts its own failure
    return SaveAttachment(app, message, n, local, [](Result) {});
}

Result SaveAttachmentsFrom(CTWApp& app, CMessage& message, int n) {
    const int count = int(message.Attachments().size());
    if (count == 0) return 1048;
    for (; n < count; ++n) {
        const AttachmentInfo info = ReadAttachmentEntry(message.Attachments()[std::size_t(n)]);
        if (!info.available) continue;
        const std::string local = AskWhereToSave(info.name);
        if (local.empty()) continue;
        // the next is asked for once this one is down (one transfer at a time); the message may
        // be gone by then
        const std::int16_t id = message.Id();
        return SaveAttachment(app, message, n, local, [&app, id, n](Result r) {
            if (r) return;  // file transfer alerted
            if (auto* m = dynamic_cast<CMessage*>(app.Objects().Find(id)))
                if (Result next = SaveAttachmentsFrom(app, *m, n + 1)) foundation::QueueAlert(next, nullptr);
        });
    }
    return 0;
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
