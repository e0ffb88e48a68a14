#include "tw/client/ListWindows.h"

#include "tw/foundation/PStr.h"

namespace tw::client {

namespace fw = framework;

namespace {
constexpr std::int32_t kMargin = 4;
}  // namespace

int CListWindow::OpenOn(CListObject& list, const fw::Rect& r) {
    list_ = &list;
    if (IWind(r, 0) != 0) return -1;
    PString title;
    foundation::CToPStrNCopy(title, list.Title().c_str(), 255);
    SetTitle(title);
    fw::Rect content;
    GetViewRect(content);
    fw::Rect inside{kMargin, kMargin, content.Width() - kMargin, content.Height() - kMargin};
    rows_ = new fw::CListPane();
    if (rows_->CreateList(fw::kListStrings, inside, this, this) != 0) return -1;
    rows_->SetPrintable(true);
    Refresh();
    Open();
    // the window in front takes the commands: Print, Save As Text
    rows_->TakeFocus();
    return 0;
}

void CListWindow::Refresh() {
    if (!rows_ || !list_) return;
    rows_->SetRedraw(false);
    rows_->ClearList();
    for (const std::string& line : list_->Lines()) rows_->AddCString(line.c_str());
    rows_->SetRedraw(true);
}

}  // namespace tw::client
