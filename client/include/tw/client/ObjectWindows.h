// The windows of server objects: a container's items as a list, a message's
// envelope above its styled body.
#pragma once

#include <string>

#include "tw/client/CFileList.h"
#include "tw/client/CMessage.h"
#include "tw/framework/CListPane.h"
#include "tw/framework/CWind.h"
#include "tw/styled/CStyledPane.h"

namespace tw::client {

// The text of an item's row in the list view: label, subject, size, and a mark for unread items.
std::string ItemRowText(const FLItemStore& store, const FLItem& item);

class CFileListWindow : public framework::CWind {
public:
    // Makes and opens the window over r with the title, its rows from the container's items; 0, or -1 when
    // no window could be made.
    int OpenOn(CFileList& list, const framework::Rect& r, const std::string& title);
    // Fills the rows again from the items.
    void Refresh();
    framework::CListPane* Rows() const { return rows_; }

private:
    CFileList* list_ = nullptr;
    framework::CListPane* rows_ = nullptr;
};

class CMessageWindow : public framework::CWind {
public:
    // Makes and opens the window over r: the envelope's lines above, the body below (read-only
    // unless the message may still change); 0, or -1 when no window could be made.
    int OpenOn(CMessage& message, const framework::Rect& r, const std::string& title);
    framework::CListPane* Envelope() const { return envelope_; }
    styled::CStyledPane* Body() const { return body_; }

private:
    framework::CListPane* envelope_ = nullptr;
    styled::CStyledPane* body_ = nullptr;
};

}  // namespace tw::client
