// The window that writes a new message: the envelope form of the message's
// template (To, Cc and Bcc rows, the subject), a list of names picked from the
// directory beside it, and the styled body below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/client/CMessage.h"
#include "tw/client/DocumentForms.h"
#include "tw/forms/CForm.h"
#include "tw/framework/CListPane.h"
#include "tw/framework/CWind.h"
#include "tw/styled/CStyledPane.h"

namespace tw::client {

class CTWApp;
class CUserList;

// Commands of the Message menu for new messages (the program's own).
enum : std::int32_t {
    kCmdNewMessage = 7610,
    kCmdPickNames = 7611,
};
// Envelope fields of the address lists.
enum : std::int16_t { kFieldTo = 9, kFieldCc = 11, kFieldBcc = 30, kFieldStatus = 2 };

// The name list (data type 4 To, 5 Cc, 14 Bcc) of an address field; 0 for another field.
int NameListOfField(std::int32_t fieldId);

class CComposeWindow;

// The envelope: a row of an address field the user commits goes to the message as a name.
class CEnvelopeForm : public forms::CForm {
public:
    explicit CEnvelopeForm(CComposeWindow& window) : window_(window) {}
    int ValidateField(forms::CBox* field) override;
    // Tab and Shift+Tab walk the envelope's fields (an address field by its empty row, where a
    // name is typed; its names are left alone), then on to the body.
    int DoKey(std::uint8_t character, std::uint8_t keyCode) override;
    // Puts the focus in the first field a Tab reaches (backward: the last), its text selected.
    void FocusEnd(bool last);
    // The fields moved or grew: the window fits the envelope to them.
    void ContentResized(const framework::Rect& bounds) override;
    // The fields' extent, no wider than the pane less a scroll bar (the rows end at its edge).
    void GetContentRect(framework::Rect& r) override;
    // A file dropped from another program is attached to the message; other drops as a form's.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;

private:
    // The fields Tab stops at, in order.
    std::vector<forms::CBox*> TabStops();
    void FocusOn(forms::CBox* field);
    CComposeWindow& window_;
};

// The body of a message being written: Shift+Tab goes back to the envelope; Tab is text.
class CComposeBody : public styled::CStyledPane {
public:
    explicit CComposeBody(CComposeWindow& window) : window_(window) {}
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // A file dropped from another program is attached to the message; text drops as a pane's.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;
    // The focus came by a Tab key: its character that follows is not text.
    void TabArrived() { tabArrived_ = true; }

private:
    CComposeWindow& window_;
    bool tabArrived_ = false;
};

class CComposeWindow : public framework::CWind {
public:
    ~CComposeWindow() override;
    // Makes and opens the window over r for the message being written; 0, or 6001 when the
    // envelope's template could not be built (nothing left behind), -1 when no window could be made.
    Result OpenOn(CMessage& message, const framework::Rect& r);
    forms::CForm* Envelope() const { return envelope_; }
    styled::CStyledPane* Body() const { return body_; }
    framework::CListPane* Names() const { return names_; }
    CMessage* Message() const;

    // Adds a name to an address field (9, 11 or 30): a row showing it and the name inserted into
    // the message, for the server to complete from its directory. 0, 1017 for another field or
    // an empty name, 1010 offline, or the send's code.
    Result AddAddress(std::int32_t fieldId, const std::string& name);
    // The address field names go to: the one the envelope's focus is in, else To.
    std::int32_t CurrentAddressField() const;
    // Shows or hides the Bcc label and rows (29, 30) and lays the envelope out again.
    void ShowBcc(bool on);
    bool BccShown() const { return bccShown_; }
    // Asks the directory for its names; the list beside the envelope shows them when they come.
    Result PickNames();
    // Fills the names list from the directory list once complete; called by the views.
    void NamesArrived(CUserList& list);

    // Send: every address valid (else alert 4052 and nothing sent), the subject and the body
    // written, then the message sent. 0 or the first code.
    Result SendMessage();
    // Kept unsent (No to the question before closing): the address row being typed, the subject
    // and the body go to the server as for a send, without the send. 0, 4052 for a row the
    // server cannot take (told already; with evenWithBadRow the rest is kept all the same), or
    // the first code.
    Result KeepUnsent(bool evenWithBadRow = false);
    // The window's title from the subject ("New Message" while it is empty).
    void ShowSubject(const std::string& subject);
    // True when every name in the address rows was taken by the server (or is still on its way).
    bool AddressesValid() const;

    // The focus to the body (by a Tab: its character is not typed), or to the envelope's last
    // field (first with `first`).
    void FocusBody(bool byTab);
    void FocusEnvelope(bool first);
    // Shows what the message already holds and the window does not: its subject, the names of
    // its lists (a reply's), its body (a reply's quotation, the caret after it).
    void ShowMessage();
    // Lists the message's attachments in the envelope's file rows (the band shows while there
    // are any); called again when the server tells of a file attached.
    void ShowAttachments();
    // Gives the envelope (and the names beside it) the height of its fields, at most three
    // quarters of the window, and the body the rest below it.
    void FitEnvelope();
    // The server's answer to Send: taken, the window stays read-only and says sent; refused (the
    // alert told why), envelope and body are writable again. An Unsend the server took makes
    // them writable again; a refused one leaves the message sent.
    void SendAnswered(bool send, Result r);
    // A drag over the window's envelope or body: a file (the first of those dropped) is attached
    // to the message while it is written and no upload runs. The drag's answer, or -1 when the
    // parcel holds no file (the pane's own drop handling goes on).
    int DropFile(int phase, int flags, void* parcel);

    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // A message not sent asks first (alert 13958): send and close, close, or keep the window.
    // 1 when the window may close.
    int CanClose() override;
    // A resized window (maximised, restored, tiled) lays its envelope, names and body out again.
    void SizeChanged(std::int32_t width, std::int32_t height) override;

private:
    // Shows a name in the first empty row of an address field (else a new row), an empty row last.
    void PutRow(std::int32_t fieldId, const std::string& name);
    // Writes the subject (when changed) and the body in place of what the server keeps; 0, alert
    // and code 4059 for a subject too long, or the first send's code.
    Result SaveWriting();

    std::int16_t messageId_ = 0;
    CEnvelopeForm* envelope_ = nullptr;
    EnvelopeBands bands_;  // Bcc and the attachment rows, folded away while hidden
    EnvelopeWidths widths_;  // the fields' column follows the window's width
    bool fitting_ = false;  // FitEnvelope runs (the envelope's new size is no new content)
    styled::CStyledPane* body_ = nullptr;
    framework::CListPane* names_ = nullptr;
    bool bccShown_ = false;
    bool attachmentsShown_ = false;
    std::string subjectSent_;
};

// Creates a new message in the container (request 13) and opens its window; done hears the
// result and the window (null on failure). The send's result.
Result StartNewMessage(CTWApp& app, std::int16_t container, std::function<void(Result, CComposeWindow*)> done);
// Asks before a window closes on a message being written and not sent (alert 13958): Yes sends
// it, No keeps what was written with the unsent message (`keep`), Cancel keeps the window. A
// failure of either keeps the window (a positive code is alerted, a negative one was told
// already). True when the window may close; no question for a sent message, one whose send is
// on its way, or while not logged in.
bool AskBeforeClosingUnsent(CMessage* message, const std::function<Result()>& send,
                            const std::function<Result()>& keep);
// Exit and Log Off: every window writing a message not sent (a new message's, a draft's) asks
// what its close asks (alert 13958: Yes sends, No keeps what was written unsent, Cancel keeps
// the window and stops the exit). True when the program may go on ending the session.
bool AskAboutUnsentMessages();
// The end with nobody to ask (a signal): every message being written and not sent keeps what
// was written (address rows, subject, body and its styles; its files are the server's already)
// as an unsent message, and its window closes.
void KeepUnsentMessages();
// The window writing the message, or null.
CComposeWindow* ComposeWindowOf(const CMessage& message);
// Opens the window that writes a message this client made (a reply, a forward) with its top left
// at `at`, or shows the message again in the one open; the window, or null when none could be made
// (the alert queued).
CComposeWindow* OpenComposeWindow(CMessage& message, const framework::Rect& at);
// The compose window waiting for the directory list, when object is it; null otherwise.
CComposeWindow* NamePickerFor(const CServerObject& object);

}  // namespace tw::client
