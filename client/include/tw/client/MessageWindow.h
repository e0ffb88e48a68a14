// The window of an open message: its envelope form (from the message's template: status,
// sender, date, addresses, subject, attachments) above its styled body, a split bar between
// them that the user drags; both follow the window's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/client/CMessage.h"
#include "tw/client/CTWSplitBar.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/MessageSearch.h"
#include "tw/forms/CForm.h"
#include "tw/framework/CWind.h"
#include "tw/styled/CStyledPane.h"

namespace tw::client {

// The envelope's fields in a message window: sender, date, subject, the attachment rows.
enum : std::int16_t { kEnvAuthor = 4, kEnvDate = 5, kEnvAttachments = 13 };
inline constexpr std::int32_t kMessageEnvelopePane = 1001, kMessageSplitBarId = 2001;

// What places the split between a message's envelope and its body.
struct EnvelopeExtent {
    std::int32_t formTop = 0;
    std::int32_t lastRowBottom = -1;  // the bottom of the envelope's last field row; -1 none
    std::int32_t rows = 0;            // rows the envelope adds below that row
    std::int32_t rowHeight = 20;
    bool editable = false;
    bool newUnsent = false;           // a message being written and not yet sent
    std::int32_t attachments = 0;     // attachment rows not yet laid out
    std::int32_t attachmentRowHeight = 20;
};
// Where the split lies in a window whose content is `top` to `bottom` high: below the envelope
// when it takes little of the window, else as far down as the window allows; never below the
// bottom nor above 0. 0 for a message with no envelope area (object type 5; type 22 of form 96).
std::int32_t MessageSplit(std::int32_t top, std::int32_t bottom, const EnvelopeExtent& e, int objType,
                          std::int32_t formId);

class CMessageWindow;

// The envelope form of a message window: a double click on an attachment's row opens it; the
// subject the user commits becomes the window's title.
class CMessageEnvelope : public forms::CForm {
public:
    explicit CMessageEnvelope(CMessageWindow& window) : window_(window) {}
    int FieldDoubleClicked(std::int32_t x, std::int32_t y, forms::CBox* field) override;
    int ValidateField(forms::CBox* field) override;
    // What the envelope shows: down to its last shown field, no wider than the pane (a field
    // past the right edge is cut rather than scrolled to).
    void GetContentRect(framework::Rect& r) override;

private:
    CMessageWindow& window_;
};

class CMessageWindow : public framework::CWind {
public:
    // Makes and opens the window over r: the envelope form above, the body below (read-only
    // unless the message is being written), the split bar between; the title is the subject
    // (`title` while there is none). 0, or -1 when no window or envelope could be made.
    int OpenOn(CMessage& message, const framework::Rect& r, const std::string& title);
    forms::CForm* Envelope() const { return envelope_; }
    styled::CStyledPane* Body() const { return body_; }
    CTWSplitBar* SplitBar() const { return bar_; }

    // Shows what the message holds in the envelope: status, sender, date, subject, the address
    // and attachment rows (Bcc only while shown); the title follows the subject.
    void Fill();
    // Places the split for the envelope as it is filled now, and the panes around it.
    void Layout();
    // The envelope's text lines searched after the body ("From: ...", "Subject: ...").
    const std::vector<std::string>& EnvelopeLines() const { return envelopeLines_; }

    // Send (the body written first), the replies (quoting the body's selection), Forward and
    // the other message commands go to the message; the rest to the window.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // The split bar moved (notification 3): the envelope keeps the height the user gave it.
    std::int32_t PassNotify(std::int32_t a, std::int32_t b, std::int32_t c) override;
    // A message being written and not sent asks first (alert 13958): send and close, keep it
    // unsent with what was written and close, or keep the window. 1 when the window may close.
    int CanClose() override;
    // A resized window fits the envelope's fields to its new width.
    void SizeChanged(std::int32_t width, std::int32_t height) override;
    // Writes the subject and the body pane's text and styles into the message (the body in place
    // of the one the server keeps); 0 or the first code.
    Result WriteFromWindow();
    // Writes as WriteFromWindow, then sends the message; 0 or the first code.
    Result SendFromWindow();
    // The attachment shown in row `row` of the envelope's attachment field, or -1.
    int AttachmentAtRow(std::int32_t row) const;
    // Opens the attachment of the selected attachment row (else the first); 0 or the code.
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
    // Shows the subject as the title (the kind's title form); `fallback` while it is empty.
    void ShowTitle(const std::string& subject);

private:
    void ShowHit(const SearchHit& hit);
    // The field and row of each envelope line.
    struct Line {
        std::int16_t field;
        std::int32_t row;
    };

    CMessage* message_ = nullptr;
    std::string fallbackTitle_ = "Message";
    std::vector<std::string> envelopeLines_;
    std::vector<Line> lineFields_;
    SearchHit lastHit_;
    CMessageEnvelope* envelope_ = nullptr;
    CTWSplitBar* bar_ = nullptr;
    styled::CStyledPane* body_ = nullptr;
    EnvelopeBands bands_;  // Cc, Bcc and the attachments, folded away while hidden
    EnvelopeWidths widths_;  // the fields' column follows the window's width
    std::int32_t userSplit_ = -1;  // the envelope's height as the user dragged it; -1 none
    std::string subjectSent_;
};

}  // namespace tw::client
