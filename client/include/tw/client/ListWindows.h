// The window of a server list: its title and one row per entry (users, directory
// entries, sessions, access records, history records), filled again each time the
// list is complete. A directory entry's row opens the entry's form on a double click,
// Return or Get Info.
#pragma once

#include <string>

#include "tw/client/CListObjects.h"
#include "tw/framework/CListPane.h"
#include "tw/framework/CWind.h"

namespace tw::client {

class CListWindow : public framework::CWind {
public:
    // Makes and opens the window over r with the list's title and rows; 0, or -1 when no window
    // could be made.
    int OpenOn(CListObject& list, const framework::Rect& r);
    // Fills the rows again from the list.
    void Refresh();
    framework::CListPane* Rows() const { return rows_; }
    CListObject* List() const { return list_; }
    // Get Info opens the form of the selected directory entry.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;

private:
    CListObject* list_ = nullptr;
    framework::CListPane* rows_ = nullptr;
};

}  // namespace tw::client
