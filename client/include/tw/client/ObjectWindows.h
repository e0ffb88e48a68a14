// The windows of server objects: a container's items as a list, a message's
// envelope above its styled body.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tw/client/CFileList.h"
#include "tw/client/CMessage.h"
#include "tw/client/ItemPane.h"
#include "tw/client/MessageSearch.h"
#include "tw/framework/CListPane.h"
#include "tw/framework/CWind.h"
#include "tw/styled/CStyledPane.h"

namespace tw::client {

class CFileListWindow : public framework::CWind {
public:
    // Makes and opens the window over r with the title, its items in the item pane (the list
    // view with its columns); 0, or -1 when no window could be made.
    int OpenOn(CFileList& list, const framework::Rect& r, const std::string& title);
    // Shows the items again.
    void Refresh();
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

class CMessageWindow;

// The envelope's rows: a double click on an attachment's row opens the attachment; a file
// dropped on them from another program is attached to a message being written.
class CEnvelopeRows : public framework::CListPane {
public:
    explicit CEnvelopeRows(CMessageWindow& window) : window_(window) {}
    void DoubleClick(std::int32_t x, std::int32_t y) override;
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;

private:
    CMessageWindow& window_;
};

class CMessageWindow : public framework::CWind {
public:
    // Makes and opens the window over r: the envelope's lines above, the body below (read-only
    // unless the message is being written); 0, or -1 when no window could be made.
    int OpenOn(CMessage& message, const framework::Rect& r, const std::string& title);
    framework::CListPane* Envelope() const { return envelope_; }
    styled::CStyledPane* Body() const { return body_; }

    // Send (the body written first), the replies (quoting the body's selection), Forward and
    // Show Bcc go to the message; the rest to the window.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // A message being written and not sent asks first (alert 13958): send and close, close, or
    // keep the window. 1 when the window may close.
    int CanClose() override;
    // Writes the body pane's text and styles into the message and sends it; 0 or the first code.
    Result SendFromWindow();
    // The attachment shown in envelope row `row`, or -1.
    int AttachmentAtRow(std::int32_t row) const;
    // Opens the attachment of the selected envelope row (else the first); 0 or the code.
    Result OpenSelectedAttachment();
    CMessage* Message() const { return message_; }
    // The window in front: the server hears which message the user works in.
    void ActivateTree() override;
    // Searches for text from the start (Search) or onward from the last hit (Search Next): the
    // body first, then the envelope's lines; a hit is selected and takes the focus, none beeps.
    SearchHit SearchFor(const std::string& text, bool onward);
    // Search... (145): asks for the text (dialog 153, at most 49 characters) and searches from
    // the start; false when the dialog was cancelled or left empty.
    bool AskAndSearch();

private:
    void ShowHit(const SearchHit& hit);

    CMessage* message_ = nullptr;
    std::vector<std::string> envelopeRows_;
    SearchHit lastHit_;
    framework::CListPane* envelope_ = nullptr;
    styled::CStyledPane* body_ = nullptr;
    std::int32_t firstAttachmentRow_ = 0;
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
    // The window open for the object, or null.
    framework::CWind* WindowOf(const CServerObject& object) const;

private:
    struct Shown {
        const CServerObject* object;
        framework::CWind* window;
    };
    std::vector<std::unique_ptr<Shown>> shown_;
    std::int32_t stagger_ = 0;
};

}  // namespace tw::client
