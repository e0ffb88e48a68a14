/*
 * Shows a list object as rows of text in a window and opens an entry's form on request. OpenOn
 * builds the window and its rows, and Refresh fills them from the list's lines. A double click or
 * Return in the rows becomes kCmdGetInfo for the next handler, and DoCommand acts on it only when
 * the list is a CUserList.
 */
#include "tw/client/ListWindows.h"

#include "tw/client/CTWApp.h"
#include "tw/client/ItemListCommands.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CMenuBar.h"

namespace tw::client {

namespace fw = framework;

namespace {
constexpr std::int32_t kMargin = 4;
constexpr std::uint8_t kReturn = 13;

// The rows: a double click or Return on one asks the window for its information.
class CListRows : public fw::CListPane {
public:
    void DoubleClick(std::int32_t, std::int32_t) override {
        if (NextHandler()) NextHandler()->DoCommand(kCmdGetInfo);
    }
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override {
        if (character == kReturn && NextHandler()) {
            NextHandler()->DoCommand(kCmdGetInfo);
            return 1;
        }
        return CListPane::DoKey(character, virtualKey);
    }
};
}  // namespace

int CListWindow::OpenOn(CListObject& list, const fw::Rect& r) {
    list_ = &list;
    if (IWind(r, 0) != 0) return -1;
    PString title;
    foundation::CToPStrNCopy(title, list.Title().c_str(), 255);
    SetTitle(title);
    fw::Rect content;
    GetViewRect(content);
    // Leaves the margin on all four sides: a content of 300 by 200 gives 4, 4, 296, 196.
    fw::Rect inside{kMargin, kMargin, content.Width() - kMargin, content.Height() - kMargin};
    rows_ = new CListRows();
    if (rows_->CreateList(fw::kListStrings, inside, this, this) != 0) return -1;
    rows_->SetPrintable(true);
    // Needs list_ and rows_ set, and comes before Open so that the window appears already filled.
    Refresh();
    Open();
    // the window in front takes the commands: Print, Save As Text
    rows_->TakeFocus();
    return 0;
}

int CListWindow::DoCommand(std::int32_t command) {
    auto* users = dynamic_cast<CUserList*>(list_);
    if (command != kCmdGetInfo || !users || !rows_) return CWind::DoCommand(command);
    std::int32_t row = -1;
    CTWApp* app = CTWApp::Get();
    // The row number is used directly as an index into Entries, so Lines must give one line per
    // entry in the same order.
    if (!app || rows_->GetSelection(&row, 1) < 1 || row < 0 || std::size_t(row) >= users->Entries().size()) {
        foundation::SysBeep();
        return 1;
    }
    if (Result r = OpenEntryForm(*app, users->Id(), std::int16_t(users->Entries()[std::size_t(row)].index)))
        foundation::QueueAlert(r, nullptr);
    return 1;
}

void CListWindow::UpdateMenus() {
    CWind::UpdateMenus();
    if (fw::gMenuBar && dynamic_cast<CUserList*>(list_)) fw::gMenuBar->EnableCommand(kCmdGetInfo);
}

void CListWindow::Refresh() {
    if (!rows_ || !list_) return;
    // Drawing is off while the rows are replaced and must be turned on again afterwards.
    rows_->SetRedraw(false);
    rows_->ClearList();
    for (const std::string& line : list_->Lines()) rows_->AddCString(line.c_str());
    rows_->SetRedraw(true);
}

}  // namespace tw::client
