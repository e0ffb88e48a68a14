#include "tw/framework/DeskTop.h"

#include <algorithm>
#include <string>

#include "tw/framework/CMenuBar.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

DeskTop::DeskTop() {
    mdiChild_ = 0;
    subclass_ = 1;  // the MDI client's own procedure stays behind the framework's
}

int DeskTop::Create(CWin* frame) {
    auto& ws = WindowSystem::Get();
    ui::HMENU bar = ws.GetMenu(frame->Hwnd());
    ui::ClientCreateStruct ccs{nullptr, kFirstChildId};
    // the window list goes into the Window menu: the one so named, else the one before the last
    // (Window, then Help)
    if (bar)
        for (std::size_t i = 0; i < bar->Count() && !ccs.windowMenu; ++i) {
            std::string title = bar->At(i).text;
            title.erase(std::remove(title.begin(), title.end(), '&'), title.end());
            if (title == "Window") ccs.windowMenu = bar->At(i).sub.get();
        }
    if (bar && !ccs.windowMenu && bar->Count() >= 2) ccs.windowMenu = bar->At(bar->Count() - 2).sub.get();
    gCreate.className = ui::kMdiClientClass;
    gCreate.style = ui::WS_CHILD | ui::WS_CLIPCHILDREN | ui::WS_VSCROLL | ui::WS_HSCROLL;
    gCreate.createData = &ccs;
    ui::Rect c = ws.GetClientRect(frame->Hwnd());
    int rc = CWin::Create(Rect{0, 0, c.right, c.bottom}, kClientId, frame, frame);
    gCreate = CreationParams{};
    if (rc != 0) return rc;
    // The client has no scroll bars until its children need them.
    ws.SetScrollRange(hwnd_, ui::SB_VERT, 0, 0, false);
    ws.SetScrollRange(hwnd_, ui::SB_HORZ, 0, 0, false);
    ResetVisibleFromClient();
    return 0;
}

std::intptr_t DeskTop::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    if (msg == ui::WM_HSCROLL || msg == ui::WM_VSCROLL)
        return WindowSystem::Get().CallWindowProc(prevProc_, hwnd_, msg, wp, lp);
    return CWin::WindowProc(msg, wp, lp);
}

}  // namespace tw::framework
