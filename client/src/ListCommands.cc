#include "tw/client/ListCommands.h"

#include <cstdlib>

#include "tw/client/CListObjects.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ComposeWindow.h"
#include "tw/client/ListWindows.h"
#include "tw/client/ObjectWindows.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CMenuBar.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace {

// Nothing to act on (no access list or no entry selected): a beep, no alert.
constexpr Result kRcNoAccessList = -1;

// The container window in front and its selected row's item: false when there is none.
bool SelectedItem(CTWApp& app, std::int16_t* container, std::int16_t* index) {
    framework::CMdiFrame* frame = app.Frame();
    if (!frame || !frame->Desk()) return false;
    auto& ws = platform::ui::WindowSystem::Get();
    auto front = platform::ui::HWND(ws.SendMessage(frame->Desk()->Hwnd(), platform::ui::WM_MDIGETACTIVE));
    auto* window = dynamic_cast<CFileListWindow*>(framework::LookupWindow(front));
    CFileList* list = window ? window->List() : nullptr;
    std::int32_t row = -1;
    if (!list || !window->Rows() || window->Rows()->GetSelection(&row, 1) < 1 || row < 0 ||
        std::size_t(row) >= list->Items().Count())
        return false;
    *container = list->Id();
    *index = std::int16_t(list->Items().At(std::size_t(row)).Key());
    return true;
}

// The access list in front and its selected row (-1 none): null when the front window shows
// no access list.
CAcl* FrontAccessList(CTWApp& app, std::int32_t* row) {
    *row = -1;
    framework::CMdiFrame* frame = app.Frame();
    if (!frame || !frame->Desk()) return nullptr;
    auto& ws = platform::ui::WindowSystem::Get();
    auto front = platform::ui::HWND(ws.SendMessage(frame->Desk()->Hwnd(), platform::ui::WM_MDIGETACTIVE));
    auto* window = dynamic_cast<CListWindow*>(framework::LookupWindow(front));
    auto* acl = window ? dynamic_cast<CAcl*>(window->List()) : nullptr;
    if (acl && window->Rows() && window->Rows()->GetSelection(row, 1) < 1) *row = -1;
    return acl;
}

// Adds the entry the dialog asks for, or removes the selected one; the list is read again.
Result EditAccess(CTWApp& app, bool add) {
    std::int32_t row = -1;
    CAcl* acl = FrontAccessList(app, &row);
    if (!acl) return kRcNoAccessList;
    std::int16_t id = acl->Id();
    auto reload = [&app, id](Result r) {
        if (r) foundation::QueueAlert(r, nullptr);
        if (auto* list = dynamic_cast<CAcl*>(app.Objects().Find(id))) list->Reload(app);
    };
    if (!add) {
        // Back links follow the access records; only these can go.
        if (row < 0 || std::size_t(row) >= acl->Records().size() || acl->Records()[std::size_t(row)].backLink)
            return kRcNoAccessList;
        return acl->Remove(app, acl->Records()[std::size_t(row)].index, reload);
    }
    foundation::Dialog d;
    d.texts[3] = "";
    d.texts[4] = "1DF64";
    if (foundation::CurrentDialogProvider().RunDialog(kAccessEntryDialog, d) != foundation::kIdOk) return 0;
    std::uint32_t rights = std::uint32_t(std::strtoul(d.texts[4].c_str(), nullptr, 16));
    return d.texts[3].empty() ? 0 : acl->Add(app, d.texts[3], rights, reload);
}

// A new message goes into the container window in front, else the desktop.
std::int16_t NewMessageContainer(CTWApp& app) {
    framework::CMdiFrame* frame = app.Frame();
    if (frame && frame->Desk()) {
        auto& ws = platform::ui::WindowSystem::Get();
        auto front = platform::ui::HWND(ws.SendMessage(frame->Desk()->Hwnd(), platform::ui::WM_MDIGETACTIVE));
        if (auto* window = dynamic_cast<CFileListWindow*>(framework::LookupWindow(front)))
            if (window->List()) return window->List()->Id();
    }
    return app.DesktopId();
}

}  // namespace

bool RunListCommand(CTWApp& app, std::int32_t command) {
    // The list opens in its window when complete; only a refusal needs telling.
    ListOpened alert = [](Result r, CServerObject*) {
        if (r) foundation::QueueAlert(r, nullptr);
    };
    Result r = 0;
    std::int16_t container = 0, index = 0;
    switch (command) {
        case kCmdUsersOnline: r = OpenUsersOnline(app, alert); break;
        case kCmdDirectory: r = OpenDirectoryList(app, false, "*", alert); break;
        case kCmdPrivilegeGroups: r = OpenDirectoryList(app, true, "*", alert); break;
        case kCmdSessions: r = OpenSessionList(app, alert); break;
        case kCmdNewMessage: r = StartNewMessage(app, NewMessageContainer(app), {}); break;
        case kCmdAccessList:
        case kCmdHistory:
            if (!SelectedItem(app, &container, &index)) {
                foundation::SysBeep();
                return true;
            }
            r = command == kCmdAccessList ? OpenAccessList(app, container, index, alert)
                                          : OpenHistory(app, container, index, alert);
            break;
        case kCmdAddAccess:
        case kCmdRemoveAccess:
            r = EditAccess(app, command == kCmdAddAccess);
            if (r == kRcNoAccessList) {
                foundation::SysBeep();
                return true;
            }
            break;
        default:
            return false;
    }
    if (r) foundation::QueueAlert(r, nullptr);
    return true;
}

void EnableListCommands(bool loggedIn) {
    if (!framework::gMenuBar || !loggedIn) return;
    for (std::int32_t c = kCmdUsersOnline; c <= kCmdRemoveAccess; ++c) framework::gMenuBar->EnableCommand(std::uint32_t(c));
    framework::gMenuBar->EnableCommand(kCmdNewMessage);
}

}  // namespace tw::client
