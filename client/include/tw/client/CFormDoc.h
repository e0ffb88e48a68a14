// A server object shown as a form: the open answer names its form template,
// the data that follows fills the form's fields by id (the 8000 fields steer
// the document itself), and the commands common to every form go back to the
// server. Messages, invitations and the other documents build on it; what it
// holds does not depend on a window.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tw/client/CServerObject.h"
#include "tw/client/FieldData.h"
#include "tw/client/FormRules.h"
#include "tw/client/ItemCommands.h"

namespace tw::client {

// Data types of a document's data replies.
enum : int {
    kDataEnvelope = 3,
    kDataNames1 = 4,
    kDataNames2 = 5,
    kDataBody = 6,
    kDataAttachment = 7,
    kDataSubjectTail = 9,
    kDataNamesOwn = 14,
    kDataFields = 20,
    kDataItemPart = 27,
    kDataStyles = 32,
    kDataNames3 = 34,
};

// The envelope's subject field; its head (the characters the item's name carries) and the most
// characters a message keeps.
inline constexpr std::int32_t kFieldSubject = 7;
// The envelope's object number and date.
inline constexpr std::int32_t kFieldNumber = 3, kFieldDate = 5;
inline constexpr std::size_t kSubjectHead = 29, kSubjectKept = 81;
// Alert of a subject longer than a message keeps: nothing is sent, the field keeps it.
inline constexpr Result kAlertSubjectTooLong = 4059;

// Fields that steer the document rather than show a value.
enum : std::int32_t {
    kFieldTitle = 8000,
    kFieldProgress = 8002,
    kFieldReload = 8003,
    kFieldWindowOp = 8004,
    kFieldFormId = 8008,
    kFieldName = 8010,
    kFieldFormFlags = 8011,
};

// Commands common to form documents.
enum : std::int32_t {
    kCmdFormMark = 101,
    kCmdOwnRequest = 143,
    kCmdFormDelete = 144,
    kCmdSendForm = 152,
    kCmdFormOwnMode = 161,
    kCmdFormSetting1 = 166,
    kCmdFormSetting2 = 339,
};

inline constexpr std::uint32_t kStateEditable = 0x20;
inline constexpr std::uint32_t kStateOwnRequest = 0x80000;
// The form flag (field 8011) that makes a form read-only.
inline constexpr std::uint32_t kFormFlagReadOnly = 0x200;
// The update kind that carries a window's placement.
inline constexpr int kUpdatePlacement = 17;
// The progress line: field 8002 counts in thousandths; data in steps of 16 bytes, a message's
// body in steps of 128; an attachment record counts as 50 bytes.
inline constexpr std::int32_t kProgressFull = 1000;
inline constexpr std::uint32_t kProgressUnit = 16, kBodyProgressUnit = 128, kAttachmentShare = 50;
// The placement update: ObjID, kind, index, the window's rectangle (top, left, bottom, right
// at 6) and the split percentage at 14; 16 bytes, the link's length of an update of kind 17.
inline constexpr int kPlacementUpdateSize = 16;

// One address of a name list: its kind, flags and display name (host characters).
struct ListName {
    std::uint8_t kind = 0, flags = 0;
    std::string name;
};

// The envelope (data type 3) as a reply carries it: the object number (the head's first word),
// the date, the two name-list counts, the kind and flag bytes (new form only), the author, the
// second date and the two option bytes. The new form (a server of version 1672 or later) also
// gives the priority shown in the status line; the old form gives none.
struct EnvelopeData {
    std::int16_t number = 0;
    std::uint32_t date = 0, secondDate = 0;
    std::uint16_t counts[2] = {};
    std::uint8_t kind = 0, flags = 0;
    std::string author;  // host characters
    MessageOptions options;
    bool newForm = false;
    int priority = 0;
};
// The server version from which the envelope comes in its new form, and the one from which
// name-list entries carry their kind and flag bytes.
inline constexpr std::int32_t kEnvelopeNewForm = 1672, kNamesWithKind = 1656;
// Reads an envelope reply of length bytes in the form of the server's version (0: not known,
// read as new). A reply whose length is exactly the other form's and not its own is read in the
// other form (a server between the client's and its own threshold). False, out unchanged, when
// the reply is too short for the author and the fields after it.
bool ReadEnvelope(const std::uint8_t* body, int length, std::int32_t serverVersion, EnvelopeData& out);
// Reads a name-list reply (the count at 8, the entries from 10): from server version 1656 each
// entry is a kind byte, a flags byte and a Pascal string, before it the string alone (kind and
// flags 0). Entries stop at the first that runs past the reply; their count is returned.
int ReadNameList(const std::uint8_t* body, int length, std::int32_t serverVersion, std::vector<ListName>& out);

// The open answer from offset 8 of the object record: row count, form id, data size, item
// count and the saved rectangle (top, left, bottom, right).
struct FormOpenAnswer {
    std::int32_t rows = 0;
    std::int32_t formId = 0;
    std::uint32_t dataSize = 0;
    std::int32_t items = 0;
    std::int16_t rect[4] = {};
    bool RectEmpty() const { return rect[2] <= rect[0] || rect[3] <= rect[1]; }
};
// Reads the open answer of an object record of length bytes (missing words read 0).
FormOpenAnswer ReadOpenAnswer(const std::uint8_t* objRecord, int length);

// What the check before closing decides.
enum class CloseCheck {
    kRefuse,      // a list field's row is not valid (alert 4052): the window stays
    kAskUnsent,   // an unsent document that asks to be sent: alert 13958 decides
    kClose,
};
// The check before closing: a list field (9, 11, 30) in focus whose row is not valid refuses;
// a connected document with its first option byte unsent (0x20 clear, 0x08 set) whose second
// option byte has 0x40 asks; anything else closes.
CloseCheck CheckBeforeClose(std::int32_t focusedField, bool focusedValid, bool connected, std::uint8_t firstOption,
                            std::uint8_t secondOption);

// Whether a message of window style 3 or 4 is read only on a server older than version 1662:
// its first option byte sent (0x20), 0x04 set, or 0x08 clear. False for a newer server.
bool OldServerKeepsMessageReadOnly(std::int32_t serverVersion, std::uint8_t firstOption);

// The record a dragged row of a list field carries: the row kind (field 9 → 4, 11 → 5, 30 → 14),
// the first four data bytes of the row, the object id and the row. Empty for drag commands
// other than 30 and 59, a form that may not be edited or a field that is no list.
std::vector<std::uint8_t> RowDragRecord(std::int32_t dragCommand, bool editable, std::int32_t fieldId,
                                        std::int32_t row, std::int16_t objId, const std::uint8_t* data,
                                        std::size_t length);

// The placement update (code 9, kind 17): the object id, 17, 0, the rectangle (top, left, bottom,
// right) and the split percentage of the form in the window, as kPlacementUpdateSize says.
std::vector<std::uint8_t> EncodePlacementUpdate(std::int16_t objId, const std::int16_t rect[4],
                                                std::int32_t formHeight, std::int32_t windowHeight);

class CFormDoc : public CServerObject {
public:
    explicit CFormDoc(ObjClass cls = ObjClass::kFormDoc) : CServerObject(cls) {}
    ~CFormDoc() override;

    // The open answer gives the form id (after the object's window style), the sizes the
    // progress is measured against and the saved rectangle.
    Result Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord,
                 int length) override;
    // The header, name lists, field data (whole and in pieces) and the end of data.
    void Reply(int code, const std::uint8_t* body, int length) override;
    // The answer to the document's delete (a notice): a refusal is told.
    void Notify(int code, const std::uint8_t* body, int length) override;
    // Runs a command common to forms; false when it is none, or when it found the document
    // offline or a request outstanding (nothing sent, nothing changed).
    virtual bool DoCommand(std::int32_t command);
    // Whether the menu enables the command while connected (152, 143, 144).
    bool CommandEnabled(std::int32_t command) const;

    std::int32_t FormId() const { return formId_; }
    // The template the document loads: (type, id) after the fallbacks; false when none exists.
    bool Template(std::string& type, std::int32_t& id) const;
    const FormOpenAnswer& OpenAnswer() const { return open_; }
    // The name the server gives the object (from its item record): a message's subject (at most
    // 29 characters), any other item's name (at most 23).
    std::string Name() const;
    // The window's title: field 8000 when it came, else the subject (else the name) in the
    // kind's title form.
    std::string Title() const;
    // The subject: its head from the document's item, the rest from the subject's tail, or what
    // this client saved last; empty when none came.
    const std::string& Subject() const { return subject_; }
    // The status line (field 2).
    std::string StatusLine() const;
    bool Complete() const { return complete_; }
    bool Editable() const { return (stateFlags_ & kStateEditable) != 0; }
    // The progress field 8002 (-1 hidden) and the bytes received of those expected.
    std::int32_t Progress() const { return progress_; }
    std::uint32_t ExpectedBytes() const { return expectedBytes_; }
    std::uint32_t ReceivedBytes() const { return receivedBytes_; }
    // The progress line while it shows: field 8002's value of 1000, else, until the end of data,
    // the bytes received of those expected in units of 16 (128 while a message's body comes).
    // False when it is hidden.
    bool ProgressMark(std::int32_t* done, std::int32_t* total) const;
    // Times field 8003 or 8008 asked for the form to be loaded again; the property stream of
    // 8008 (type 118) when one came; the form flags of 8011; the value of 8004.
    int Reloads() const { return reloads_; }
    const std::vector<std::uint8_t>& FormStream() const { return formStream_; }
    std::uint32_t FormFlags() const { return formFlags_; }
    std::int32_t WindowOp() const { return windowOp_; }

    const std::string& Author() const { return author_; }
    std::uint32_t Date() const { return date_; }
    // The envelope's object number (field 3 when not 0).
    std::int16_t Number() const { return number_; }
    const MessageOptions& Options() const { return options_; }
    const std::vector<ListName>& Names(int dataType) const;
    // The value applied last to a field's row, or null.
    const FieldDatum* Field(std::int32_t fieldId, std::int32_t row = 0) const;
    // Every field row that holds a value, by (field id, row).
    const std::map<std::pair<std::int32_t, std::int32_t>, FieldDatum>& Fields() const { return fields_; }
    // Rows refused for being past the last (alert 4051 each).
    int RowsRefused() const { return rowsRefused_; }
    // The attachment rows (field 13), 64-byte entries by row.
    const std::vector<std::array<std::uint8_t, 64>>& Attachments() const { return attachments_; }
    // Transfers the entries asked for by themselves (flag bit 7) started, and the last one's result.
    int AutoTransfers() const { return autoTransfers_; }
    Result AutoTransferResult() const { return autoTransferResult_; }

    // Applies one typed datum to a field row; rows past the last are refused with alert 4051.
    virtual void ApplyFieldData(std::int32_t fieldId, std::int32_t row, const std::uint8_t* datum, std::size_t length);

    // Writes a field's row to the server (a field update) and keeps the value as the document's
    // own; 0, 1010 offline (nothing kept), or the encoding's or the send's code.
    Result SaveField(std::int32_t fieldId, std::int32_t row, std::int32_t type, const FieldValue& value);
    // Hands a field's long text or data to the server after its update: request 10 with the
    // field id as the data type, in pieces the link carries (text in wire characters), each at
    // its place in the field's datum (from `at`, where the update's bytes end). 0, 1010
    // offline, or the send's code.
    Result SendFieldData(std::int32_t fieldId, std::int32_t row, const std::vector<std::uint8_t>& data, bool text,
                         std::size_t at);
    // Field updates and their data not yet answered (a refusal is alerted and kept below).
    bool Saving() const;
    // The first refusal of a field's data handed on after its update, 0 when none.
    Result FieldDataFailure() const { return fieldDataFailure_; }
    // Inserts a name into a name list (4 To, 5 Cc, 14 Bcc) as a name record the server completes
    // from its directory; the list shows it once the server took it (a refusal is alerted). 0,
    // 1010 offline, 1017 for another list or an empty name, or the send's code.
    Result AddName(int dataType, const std::string& name);
    // Names inserted and not yet answered; the answer to the last name inserted.
    int NamesPending() const;
    Result LastNameResult() const { return lastNameResult_; }
    // Body inserts sent, and answered (with the first failure, if any).
    int InsertsSent() const { return insertsSent_; }
    int InsertsAnswered() const { return insertsAnswered_; }
    Result InsertFailure() const { return insertFailure_; }

    // Field updates sent and answered, and the first failure among the answers.
    int SavesSent() const { return savesSent_; }
    int SavesAnswered() const { return savesAnswered_; }
    Result SaveFailure() const { return saveFailure_; }
    // The answer to a field update this document sent.
    void SaveAnswered(Result r);
    // Sends the window's placement when it changed from the one the document opened with.
    Result SavePlacement(const std::int16_t rect[4], std::int32_t formHeight, std::int32_t windowHeight);
    // Sends the document (request 26 for itself); the status line turns sent. 0, 1010 offline
    // (nothing changed) or the send's code.
    Result SendDocument();
    // Deletes the document's item (request 11 for itself), after the user confirmed.
    Result DeleteDocument();
    bool Connected() const;
    // A form that the server fills for its window alone (an entry's form): its window's close
    // closes it on the server, which applies it.
    bool ClosesWithWindow() const { return closesWithWindow_; }
    void SetClosesWithWindow(bool on) { closesWithWindow_ = on; }
    // Closes the document on the server (request 12; its answer closes it here, a refusal told).
    Result CloseOnServer();

protected:
    Result Send(int code, const std::vector<std::uint8_t>& body);
    // Ends the data: pieces left over are dropped and the progress is full.
    void EndData();
    // Bytes of data taken (counted in unit-byte steps on the progress line); the views hear of it.
    void Received(std::uint32_t bytes, std::uint32_t unit);
    // The views hear that the progress line changed.
    void ProgressChanged();
    void TakeNames(int dataType, const std::uint8_t* body, int length);
    bool TakeEnvelope(const std::uint8_t* body, int length);
    // An attachment row (data type 7): its 64-byte entry goes to its row; an entry whose flag
    // byte has bit 7 set starts its own download while connected.
    void TakeAttachment(const std::uint8_t* body, int length);
    // What an insert (request 10) carries, so that its answer (a notice) goes where it belongs:
    // a piece of the body, a piece of a field's data, or a name of a list (its data type).
    static constexpr int kBodyInsert = 0, kFieldDataInsert = -1;
    void InsertSent(int what, ListName name = {});
    // The answer to the oldest insert.
    void InsertAnswered(Result r);

    FormOpenAnswer open_;
    std::int32_t formId_ = 0;
    bool complete_ = false;
    std::string author_;
    std::string subject_;
    std::uint32_t date_ = 0;
    std::int16_t number_ = 0;
    int shownPriority_ = 0;
    MessageOptions options_;
    std::map<int, std::vector<ListName>> names_;
    bool closesWithWindow_ = false;
    std::map<std::pair<std::int32_t, std::int32_t>, FieldDatum> fields_;
    int rowsRefused_ = 0;
    std::vector<std::array<std::uint8_t, 64>> attachments_;
    int layouts_ = 0;  // times the rows came after the end of data (the form is laid out again)
    // Inserts in the order sent: what each carries and the name it adds.
    std::deque<std::pair<int, ListName>> pendingInserts_;
    int insertsSent_ = 0, insertsAnswered_ = 0;
    Result insertFailure_ = 0, lastNameResult_ = 0, fieldDataFailure_ = 0;
    bool messageStyle_ = false;  // window style 3 or 4 (or 12 below form 128)

private:
    // A form's stored fields come at row 0; a database result's packed record names its row
    // in the reply's index.
    std::int32_t streamRow_ = 0;
    FieldDataStream stream_{
        [this](std::int32_t id, const std::uint8_t* d, std::size_t n) { ApplyFieldData(id, streamRow_, d, n); }};
    std::string title_;
    std::int32_t progress_ = -1;
    std::uint32_t expectedBytes_ = 0, receivedBytes_ = 0;
    std::uint32_t progressUnit_ = 16;
    int reloads_ = 0;
    std::vector<std::uint8_t> formStream_;
    std::uint32_t formFlags_ = 0;
    std::int32_t windowOp_ = 0;
    int savesSent_ = 0, savesAnswered_ = 0;
    Result saveFailure_ = 0;
    std::int16_t placed_[4] = {};
    int autoTransfers_ = 0;
    Result autoTransferResult_ = 0;
};

// A document's window came to the front: a document that no other window owns is announced to
// the server (CTWApp::AnnounceTopObject) while the client is logged in.
void AnnounceActiveObject(const CFormDoc* doc);

}  // namespace tw::client
