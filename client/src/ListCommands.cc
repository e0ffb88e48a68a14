#include "tw/client/ListCommands.h"

#include "tw/client/CListObjects.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ObjectWindows.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CMenuBar.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace {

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
        case kCmdAccessList:
        case kCmdHistory:
            if (!SelectedItem(app, &container, &index)) {
                foundation::SysBeep();
                return true;
            }
            r = command == kCmdAccessList ? OpenAccessList(app, container, index, alert)
                                          : OpenHistory(app, container, index, alert);
            break;
        default:
            return false;
    }
    if (r) foundation::QueueAlert(r, nullptr);
    return true;
}

void EnableListCommands(bool loggedIn) {
    if (!framework::gMenuBar || !loggedIn) return;
    for (std::int32_t c = kCmdUsersOnline; c <= kCmdHistory; ++c) framework::gMenuBar->EnableCommand(std::uint32_t(c));
}

}  // namespace tw::client
