// The windows of server objects: a container's items as a list; a message's window is in
// MessageWindow.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tw/client/CFileList.h"
#include "tw/client/CMessage.h"
#include "tw/client/ItemPane.h"
#include "tw/client/MessageSearch.h"
#include "tw/client/MessageWindow.h"
#include "tw/framework/CWind.h"

namespace tw::client {

class CTWApp;

// A conversation's key: the subject without its leading "Re:", "Fwd:" and "Fw:" marks (any
// case, any number), without the spaces around it, in lower case.
std::string ThreadKey(const std::string& subject);
// Whether two subjects as the item list holds them (cut to 29 characters) belong to one
// conversation: the same key, or, where a subject was cut, one key beginning the other.
bool SameThread(const std::string& a, const std::string& b);
// The title of a container's window: "Desktop", "MailBox", else the name of the container's item
// in the list it was opened from (a conference's, a folder's), "Folder" while that is not known.
std::string ContainerTitle(CTWApp& app, const CServerObject& container);

class CFileListWindow : public framework::CWind {
public:
    // Makes and opens the window over r with the title, its items in the item pane (the list
    // view with its columns); 0, or -1 when no window could be made.
    int OpenOn(CFileList& list, const framework::Rect& r, const std::string& title);
    // Shows the items again.
    void Refresh();
    // Opens the item after (next) or before the item of server index `from` in the order shown,
    // the first unread one with unreadOnly; false when there is none (nothing opened).
    bool OpenNeighbour(std::uint16_t from, bool next, bool unreadOnly);
    // Opens the item after (next) or before the item of server index `from`, in the order shown,
    // that belongs to the same conversation (SameThread of the subjects); false when there is
    // none (nothing opened).
    bool OpenInThread(std::uint16_t from, bool next);
    // The item pane: selection, count, view and sort.
    CItemPane* Rows() const { return rows_; }
    // The summary strip under it.
    CFLSummary* Summary() const { return summary_; }
    CFileList* List() const { return list_; }

private:
    CFileList* list_ = nullptr;
    CItemPane* rows_ = nullptr;
    CFLSummary* summary_ = nullptr;
};

// Opens a window for each container and message whose data is complete, and closes it
// when the object goes. Installed with SetObjectViews by the windowed client.
class WindowedObjects : public ObjectViews {
public:
    ~WindowedObjects() override;
    void Completed(CServerObject& object) override;
    void Gone(CServerObject& object) override;
    // A document's progress line: drawn in the top frame of its window, or of the program's
    // frame while the document has no window yet; hidden when the document hides it.
    void Progress(CServerObject& object) override;
    // Brings the object's window to the front.
    bool Show(CServerObject& object) override;
    // A message's window lists its attachments again.
    void Changed(CServerObject& object) override;
    // The window open for the object, or null.
    framework::CWind* WindowOf(const CServerObject& object) const;
    // Closes the object's window and opens the one it now needs (a message taken back to be
    // written on: the compose window).
    void Reopen(CServerObject& object);

private:
    struct Shown {
        const CServerObject* object;
        framework::CWind* window;
    };
    std::vector<std::unique_ptr<Shown>> shown_;
    std::int32_t stagger_ = 0;
};

}  // namespace tw::client
