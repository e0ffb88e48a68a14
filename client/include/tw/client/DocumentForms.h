// Documents shown as forms: which template a document loads, and the texts of
// the program's resources that its window, menus and lists show.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tw/Types.h"
#include "tw/forms/CForm.h"
#include "tw/forms/CFormModel.h"

namespace tw::client {

inline constexpr Result kAlertNoForm = 6001;
inline constexpr Result kAlertItemsMemory = 4038;
inline constexpr Result kAlertBadAddress = 4052;
inline constexpr int kStringsSummary = 145;
inline constexpr int kStringsAttachment = 146;
inline constexpr int kStringsStatus = 151;
inline constexpr int kStringsKinds = 250;
inline constexpr int kStringsTitles = 320;  // 300-306 and 700-706 are result-code texts
inline constexpr int kStringsBcc = 720;
inline constexpr int kStringsConfirm = 1200;

// Whether the program's resources hold the form template (type as four characters, id).
bool HasFormTemplate(const std::string& type, std::int32_t id);
// The template a document of that form id and window style loads (0 becomes 96 for styles 5
// and 22, then 141; then the fallbacks); false when the program has none.
bool FindDocumentTemplate(std::int32_t formId, int windowStyle, std::string& type, std::int32_t& id);
// The form information of that template (its rectangle and name); false when there is none.
bool DocumentFormInfo(std::int32_t formId, int windowStyle, forms::FormInfo& info);
// Makes the form pane over r and builds the document's template into it; 0, or 6001 when no
// template was found or the form could not be made (nothing left behind).
Result LoadDocumentForm(forms::CForm& form, std::int32_t paneId, const framework::Rect& r, framework::CView* parent,
                        framework::CCommandHandler* next, std::int32_t formId, int windowStyle, bool editable);
// Builds form again from the property stream the server sent for it (field 8008), over the
// rectangle the form has. A stream that does not build is logged and the template of formId
// is built again instead: 0 when the stream built, else the stream's result.
Result RebuildDocumentForm(forms::CForm& form, const std::vector<std::uint8_t>& stream, std::int32_t formId,
                           int windowStyle);

// A field's text (at most 255 characters; empty for a field the form lacks), and setting it.
std::string FormFieldText(forms::CForm& form, std::int16_t id);
void SetFormFieldText(forms::CForm& form, std::int16_t id, const std::string& text);

// A document's status line: "Unsent" for a message not sent (the object's first option byte:
// 0x08 set, 0x20 sent clear), the priority of the envelope header's option byte (its top three
// bits), then the kind of object ("<name> Item" for a conference item).
std::string DocumentStatusLine(std::uint8_t objectOption, std::uint8_t headerOption, int objType,
                               const std::string& name);
// A document's window title: the kind's title form with ^1 the name, else the name itself.
std::string DocumentTitle(int objType, const std::string& name);
// The question before an item command runs on count items; empty for a command that asks none.
std::string ConfirmQuestion(std::int32_t command, int count);
// The Message menu's Bcc entry while the Bcc fields are shown or hidden: its index in list 720.
constexpr int BccMenuIndex(bool shown) { return shown ? 6 : 5; }
// Whether a message's envelope has a Bcc field to show: its template holds box 30 and the
// server (version 2830 on) keeps blind copies.
bool HasBccField(forms::CForm& envelope, std::int32_t serverVersion);
// The summary strip's counts: "3 Files 1 Folder", with " Hidden" counts when above 0.
std::string SummaryText(int files, int folders, int hidden);

// The right column of an envelope (the address lists and their rows, the subject, the files)
// follows its pane's width: the boxes whose right edge lies at the template's rightmost edge
// reach the pane's right less a margin, wider or narrower than the template made them, so that
// none runs under what lies beside the pane; each keeps a little of its width in a very narrow
// pane. An editor open on a field follows it.
class EnvelopeWidths {
public:
    // Fits the form's column to a pane `width` pixels wide (the first call measures the template).
    void Fit(forms::CForm& form, std::int32_t width);

private:
    std::int32_t made_ = -1;  // the template's rightmost edge, in the root's coordinates
    std::int32_t at_ = -1;    // the column's right edge now
    // the column's boxes (a group after its own), each with its left in the root's coordinates
    std::vector<std::pair<forms::CBox*, std::int32_t>> column_;
};

// The optional bands of an envelope (a field with its label and its rows: Cc, Bcc, the
// attachments). A hidden band takes no room: the fields below it move up by its height, and back
// down when it shows again, so the envelope never has a gap where a band is hidden.
class EnvelopeBands {
public:
    // Shows or hides the label, the field and every row of it; moves the boxes below as above.
    void Show(forms::CForm& form, std::int16_t label, std::int16_t field, bool shown);
    // Whether the field's band is hidden and folded away.
    bool Folded(std::int16_t field) const;

private:
    std::vector<std::pair<std::int16_t, std::int32_t>> folded_;  // field, the height it gave up
};

}  // namespace tw::client
