// The field editors a form opens over its active field, on the framework's
// edit and list panes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "FieldLook.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/forms/CForm.h"
#include "tw/forms/CIconList.h"
#include "tw/forms/CListEditor.h"
#include "tw/forms/CNumEdit.h"
#include "tw/forms/CStringField.h"
#include "tw/forms/CUpDownButton.h"
#include "tw/forms/CValueEdit.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::forms {

namespace G = tw::framework::Grfx;
namespace ui = tw::platform::ui;
using framework::gDC;
using framework::gInput;

namespace {
// These are key codes, to be compared with virtualKey. As characters 35, 36, 38, 40 and 46 would
// be #, $, &, ( and a full stop, while the codes up to 27 mean the same in both.
constexpr std::uint8_t kBack = 8, kTab = 9, kReturn = 13, kEscape = 27, kEnd = 35, kHome = 36, kUp = 38, kDown = 40,
                       kDelete = 46;
constexpr std::int32_t kEditorId = 1000, kSpinId = 1007;
constexpr Result kErrNotStored = 6001;

bool ReadSigned(const void* data, std::int32_t length, std::int32_t* v) {
    return bytes::SignedOfLength(data, length, v);
}

// A result of 0 tells the caller that nothing was written, because the buffer is null or shorter
// than 4 bytes. The copy goes bytewise, so the buffer need not be aligned.
std::int32_t PutLong(void* buffer, std::int32_t size, std::int32_t v) {
    if (!buffer || size < 4) return 0;
    std::memcpy(buffer, &v, 4);
    return 4;
}

// The line height of the field's font, measured in the form's port.
std::int32_t FieldLineHeight(CForm* form, CBox* field) {
    // The form's port has to be current while the font is measured. The result is at least 1, so
    // heights computed from it can't collapse to nothing.
    form->PushDC();
    Look look(*field);
    const std::int32_t line = G::GetFieldLineHeight(*look);
    form->PopDC();
    return std::max<std::int32_t>(line, 1);
}
}  // namespace

// ---- text ----

int CFieldEdit::CreateOver(CForm* form, CBox* field, const Rect& r) {
    // The form and field are stored before anything else because PlaceOver and Fill, called
    // further down, read them. Returns -1 when the control can't be created.
    form_ = form;
    field_ = field;
    multi_ = (field->GetFlags() & attr::kMultiLine) != 0;
    SetMultiLine(multi_);
    SetProtected((field->GetFlags() & attr::kProtected) != 0);
    if (field->GetBoxType() == code::kFloatRightString) SetAlignment(-1);
    if (CreateControl(kEditorId, PlaceOver(r), form, form) != 0) return -1;
    // the edit keeps to its field (FollowField), not to the form pane's size
    SetResizeModes(0, 2);
    if (auto* s = dynamic_cast<CStringField*>(field); s && s->MaxChars() > 0) LimitText(s->MaxChars());
    // Filling the edit must come before ClearModified, otherwise the field's own text could count
    // as a change made by the user.
    Fill();
    ClearModified();
    ShowWindow();
    return 0;
}

// Follows the way the field draws itself: past the icon of a CStringWithIcon, and one pixel inside
// the frame of a framed, active field.
Rect CFieldEdit::PlaceOver(const Rect& fieldRect) {
    Rect r = fieldRect;
    if (field_->GetBoxType() == code::kStringWithIcon) r.left += 17;
    if ((field_->GetFlags() & (attr::kFramed | attr::kActive)) == (attr::kFramed | attr::kActive)) r = r.Inset(1, 1);
    const std::int32_t line = FieldLineHeight(form_, field_);
    // A field too low for its font gets an edit that reaches below it: a field from 10 to 22 with
    // a line height of 16 gets one from 10 to 26.
    if (r.Height() < line) r.bottom = r.top + line;
    return r;
}

// Puts the edit back over its field after the field's place in the form has changed. An unchanged
// place is left alone, which avoids a needless move of the window.
void CFieldEdit::FollowField() {
    if (!Hwnd() || !field_) return;
    const Rect r = PlaceOver(field_->GetFormBounds());
    if (r != Bounds()) SetBounds(r);
}

// A long field holds a number, so its text is asked for; the other types give their data as it is.
// The extra 256 bytes leave room for text longer than the stored data.
void CFieldEdit::Fill() {
    std::string bytes(std::size_t(std::max<std::int32_t>(field_->GetDataSize(), 0)) + 256, '\0');
    const std::int32_t n = field_->GetBoxType() == code::kLongField
                               ? field_->GetText(bytes.data(), std::int32_t(bytes.size()))
                               : field_->GetData(bytes.data(), std::int32_t(bytes.size()));
    // A negative count, as from a failed read, becomes an empty text, and a count above the
    // buffer's size is cut to it.
    bytes.resize(std::size_t(std::clamp<std::int32_t>(n, 0, std::int32_t(bytes.size()))));
    SetText(bytes);
}

void CFieldEdit::SetText(const std::string& text) { CEditPane::SetData(text.data(), std::int32_t(text.size())); }

// One byte more than the text is reserved, and the string is then cut to the count that came back;
// a negative count gives an empty string.
std::string CFieldEdit::Text() {
    std::string s(std::size_t(CEditPane::GetDataLength()) + 1, '\0');
    const std::int32_t n = CEditPane::GetData(s.data(), std::int32_t(s.size()));
    s.resize(std::size_t(std::max(n, 0)));
    return s;
}

int CFieldEdit::PassToForm(std::uint8_t character, std::uint8_t virtualKey) {
    // The form may close this edit: nothing of it is touched afterwards.
    if (form_) form_->DoKey(character, virtualKey);
    return 1;
}

// The text of a protected field must not reach the clipboard. Cut, UpdateMenus, WindowProc and
// DoKey each close another way there, so a new way of copying needs the same test.
void CFieldEdit::Copy() {
    if (protected_) foundation::SysBeep();
    else CEditPane::Copy();
}

void CFieldEdit::Cut() {
    if (protected_) foundation::SysBeep();
    else CEditPane::Cut();
}

void CFieldEdit::UpdateMenus() {
    CEditPane::UpdateMenus();
    // Runs after the base class so that these two commands stay disabled whatever it chose for
    // them.
    if (protected_ && framework::gMenuBar) {
        framework::gMenuBar->DisableCommand(18);
        framework::gMenuBar->DisableCommand(19);
    }
}

std::intptr_t CFieldEdit::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    // a press in the selection would drag its text out: a protected edit lets the press go to the text
    if (protected_ && msg == ui::WM_LBUTTONDOWN) {
        std::int32_t s = 0, e = 0;
        GetSelection(&s, &e);
        if (s != e) SetSelection(e, e);
    }
    return CEditPane::WindowProc(msg, wp, lp);
}

int CFieldEdit::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    if (protected_) {
        // Ctrl+C, Ctrl+X, Ctrl+Insert and Shift+Delete would copy the text
        const bool copies = (virtualKey == 0 && (character == 3 || character == 24)) ||
                            (virtualKey == ui::VK_INSERT && gInput.ctrl) ||
                            (virtualKey == ui::VK_DELETE && gInput.shift);
        if (copies) {
            foundation::SysBeep();
            return 1;
        }
    }
    // In a multi-line edit Return and the up and down arrows belong to the text; in a single-line
    // edit they go to the form, as Tab and Escape do in both.
    const bool exits = virtualKey == kTab || virtualKey == kEscape ||
                       (!multi_ && (virtualKey == kReturn || virtualKey == kUp || virtualKey == kDown));
    // The arrows go with character 0, since 38 and 40 would read as & and (. The method returns
    // straight away because the form may have closed this edit.
    if (exits) return PassToForm(virtualKey == kUp || virtualKey == kDown ? 0 : virtualKey, virtualKey);
    // The character messages of the keys that went to the form.
    if (virtualKey == 0 && (character == kTab || character == kEscape || (!multi_ && character == kReturn))) return 1;
    return CEditPane::DoKey(character, virtualKey);
}

// ---- numbers ----

void CNumEdit::SetRange(std::int32_t min, std::int32_t max) { limits_ = NumEditValue(min, max, 0, 0); }

// Keeps the range and replaces the scale. SetRange does the reverse and resets the scale to 0, so
// it has to be called first when both are set.
void CNumEdit::SetScale(std::int32_t multiplier, std::int32_t increment) {
    limits_ = NumEditValue(limits_.Min(), limits_.Max(), multiplier, increment);
}

// Takes the stored value, not the displayed one; limits_ turns it into text with the current
// scale. The edit's port is made current while the text is replaced.
void CNumEdit::SetValue(std::int32_t value) {
    value_ = value;
    PushDC();
    SetText(limits_.TextOf(value));
    PopDC();
}

// The text is parsed only after an edit, so an untouched field gives back exactly the value it was
// filled with. Text that can't be stored leaves the last good value in place.
std::int32_t CNumEdit::GetValue() {
    if (IsModified()) {
        std::int32_t v;
        if (limits_.Store(Text(), &v)) value_ = v;
    }
    return value_;
}

std::int32_t CNumEdit::SetData(const void* data, std::int32_t length) {
    std::int32_t v;
    if (!ReadSigned(data, length, &v)) return 0;
    SetValue(v);
    return 4;
}

std::int32_t CNumEdit::GetData(void* buffer, std::int32_t size) { return PutLong(buffer, size, GetValue()); }

// Range and scale have to be taken from the field before SetValue, which formats with them.
// CreateOver calls this once the window exists, which the spin button needs.
void CNumEdit::Fill() {
    if (auto* n = dynamic_cast<CLongField*>(field_)) {
        limits_ = NumEditValue(n->Min(), n->Max(), n->Multiplier(), n->Increment());
        SetValue(n->GetLong());
    }
    if (Editable()) CreateSpinButton();
}

// Answers whether the edit may be left: 1 for an unchanged or acceptable text, 0 after telling the
// user the permitted range.
int CNumEdit::QueryFlag() {
    const std::string text = Text();
    if (!IsModified() || limits_.CanCommit(text)) return 1;
    std::int64_t mult = 1;
    // The message shows limits in the units the user types: with a multiplier of 100 a stored
    // range of 0 to 5000 reads 0 to 50. A multiplier of 0 counts as 1, which also keeps the
    // division valid.
    if (auto* n = dynamic_cast<CLongField*>(field_)) mult = n->Multiplier() ? n->Multiplier() : 1;
    const long lo = long(limits_.Min() / mult), hi = long(limits_.Max() / mult);
    char message[300];
    // When the string resource yields no text, the bare range is shown instead.
    if (foundation::FormatIndCString(message, sizeof message, 438, 1, lo, hi) <= 0)
        std::snprintf(message, sizeof message, "%ld .. %ld", lo, hi);
    foundation::ShowMessageAlertKind(0, 0, message);
    return 0;
}

void CNumEdit::CreateSpinButton() {
    // Makes repeated calls harmless: Fill and SetEditable both come here, and an edit has at most
    // one spin button.
    if (spin_ || !Hwnd() || !form_) return;
    const Rect b = Bounds();
    // The 16 by 16 button is centred on the edit's height, 2 pixels to its right: for an edit from
    // 10 to 30 it runs from 12 to 28.
    const std::int32_t mid = (b.top + b.bottom) / 2;
    auto* s = new CUpDownButton();
    // The style travels through the shared creation settings, so it is set right before the Create
    // call that needs it.
    framework::gCreate.style = ui::WS_CHILD | ui::WS_VISIBLE;
    if (s->Create(Rect{b.right + 2, mid - 8, b.right + 18, mid + 8}, kSpinId, form_, this) != 0) return;
    s->SetTabStop(false);
    spin_ = s;
    s->InvalidateAll();
}

void CNumEdit::SetEditable(int flag) {
    CFieldEdit::SetEditable(flag);
    if (flag) {
        CreateSpinButton();
    } else if (spin_) {
        CUpDownButton* s = spin_;
        // The pointer is cleared before Dispose, so that nothing called on the way finds a button
        // that is going away.
        spin_ = nullptr;
        s->Dispose();
    }
}

// The button is created in the form, beside the edit and not inside it, so the edit has to dispose
// of it itself before it goes.
void CNumEdit::Dispose() {
    if (spin_) {
        CUpDownButton* s = spin_;
        spin_ = nullptr;
        s->Dispose();
    }
    CFieldEdit::Dispose();
}

// 103 steps up and 104 steps down, from the spin button or the arrow keys. The step starts from
// the text as typed so far, by way of GetValue.
int CNumEdit::DoCommand(std::int32_t command) {
    if (command != 103 && command != 104) return CFieldEdit::DoCommand(command);
    std::int32_t v = GetValue();
    if (limits_.Step(&v, command == 103, gInput.ctrl)) {
        SetValue(v);
        // Shows the new number at once, since the spin button sends further steps from inside its
        // own mouse loop.
        Update();
        // The text was set by the program and not typed, so the change is marked by hand; without
        // the mark QueryFlag would skip its check.
        SetModified();
    }
    return 0;
}

// Home and End jump to the limits instead of moving the caret, and the arrows step the value
// instead of leaving for the form as in CFieldEdit.
int CNumEdit::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    switch (virtualKey) {
        case kHome: SetValue(limits_.Min()); return 1;
        case kEnd: SetValue(limits_.Max()); return 1;
        case kUp: DoCommand(103); return 1;
        case kDown: DoCommand(104); return 1;
        case kBack:
        case kTab:
        case kDelete:
        case kEscape:
            return CFieldEdit::DoKey(character, virtualKey);
        default:
            break;
    }
    // Typed characters arrive with virtualKey 0. Digits and the minus sign go on to the edit; a
    // letter or a decimal point is swallowed by the return below.
    if (virtualKey == 0 && ((character >= '0' && character <= '9') || character == '-'))
        return CFieldEdit::DoKey(character, 0);
    return 1;
}

// ---- spin buttons ----

void CUpDownButton::Draw(const Rect&) {
    G::EraseRect(vis_);
    // The states 0, 1 and 2 stand for idle, upper half pressed and lower half pressed, and select
    // the bitmaps 9160 to 9162.
    G::DrawBitmapById(Rect{vis_.left, vis_.top, vis_.left + 16, vis_.top + 16}, 9160 + state_, 0, 0);
}

void CUpDownButton::SetState(int state) {
    // MouseDown sets the state on each turn of its loop; without this test the button would be
    // repainted each time, moved or not.
    if (state == state_) return;
    state_ = state;
    InvalidateAll();
    Update();
}

// Tracks the press until the button is released and sends commands meanwhile. Leaving the button
// gives state 0, and coming back resumes with the half under the pointer.
void CUpDownButton::MouseDown(std::int32_t x, std::int32_t y) {
    SpinRepeat repeat;
    // The handle is copied now because the object can't be asked for it once a command has closed
    // the window.
    const auto self = Hwnd();
    const std::int32_t mid = (vis_.top + vis_.bottom) / 2;
    framework::Point p{x, y};
    do {
        const bool inside = vis_.Contains(p.x, p.y);
        SetState(inside ? (p.y >= mid ? 2 : 1) : 0);
        if (const int command = repeat.Poll(state_, foundation::TickCount())) {
            // The command makes the edit draw itself, so this button gives up its port first and
            // takes it again afterwards. If the window is gone by then, the method leaves without
            // touching a member.
            PopDC();
            PassCommand(command);
            if (!framework::WindowAlive(self)) return;
            PushDC();
        }
        // waits for the mouse or the next tick, serving the connection meanwhile
        G::WaitMouse();
        if (!framework::WindowAlive(self)) return;
        GetMouse(p);
    } while (G::Button());
    SetState(0);
}

// ---- dates and periods ----

namespace {
// Days from 1904-01-01 to the date (proleptic Gregorian), and back.
std::int64_t DaysFrom1904(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February thus belong to the year before.
    y -= m <= 2;
    // Rounds towards minus infinity, so that years before 0 also fall into the right block of 400
    // years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Gives the day within the year from 1 March as 0: 1 April yields (153 + 2) / 5 = 31, and 1
    // January yields 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // For 1904-01-01 the year is 1903, so era is 4, yoe 303 and doy 306; doe becomes 110595 + 75 -
    // 3 + 306 = 110973, and the last line comes to 0.
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 24107;  // 1904-01-01 lies 24107 days before 1970-01-01
}

void CivilOf(std::int64_t days1904, int* y, int* m, int* d) {
    const std::int64_t z = days1904 - 24107 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. For day 0 doe is 110973, and (110973 - 76 +
    // 3) / 365 gives 303, the year 1903 counted from 1600.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0, so day 306 gives (1530 + 2) / 153 = 10, which is
    // January; the last line then moves January and February into the next calendar year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Removes spaces only, not tabs. The result points into the caller's text, which must outlive it.
std::string_view Trim(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

// Reads an unsigned decimal of at most 10 digits at t; false when there is none.
bool ReadNumber(std::string_view& t, std::int64_t* v) {
    std::size_t i = 0;
    std::int64_t n = 0;
    while (i < t.size() && i < 10 && t[i] >= '0' && t[i] <= '9') n = n * 10 + (t[i++] - '0');
    // An eleventh digit makes the read fail instead of splitting the number in two. Ten digits
    // can't overflow 64 bits, so callers check the range afterwards. On failure t has not moved.
    if (i == 0 || (i < t.size() && t[i] >= '0' && t[i] <= '9')) return false;
    t.remove_prefix(i);
    *v = n;
    return true;
}

// On a mismatch t stays as it was, so the call also serves to test for an optional character, as
// ParsePeriodText does with the sign.
bool Expect(std::string_view& t, char c) {
    if (t.empty() || t.front() != c) return false;
    t.remove_prefix(1);
    return true;
}
}  // namespace

// Counts from 1904-01-01 00:00:00: 90061 seconds give 1904-01-02 01:01:01. The unsigned range ends
// at 2040-02-06 06:28:15.
std::string DateEditText(std::uint32_t seconds) {
    int y, m, d;
    CivilOf(seconds / 86400, &y, &m, &d);
    const std::uint32_t s = seconds % 86400;
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02u:%02u:%02u", y, m, d, s / 3600, s / 60 % 60, s % 60);
    return out;
}

// Reads year-month-day with an optional hours:minutes and optional seconds after it; a missing
// time means midnight. Leading zeros are not required, so 2000-1-5 7:30 is accepted.
std::optional<std::uint32_t> ParseDateText(std::string_view text) {
    std::string_view t = Trim(text);
    std::int64_t y, m, d, hh = 0, mm = 0, ss = 0;
    if (!ReadNumber(t, &y) || !Expect(t, '-') || !ReadNumber(t, &m) || !Expect(t, '-') || !ReadNumber(t, &d))
        return std::nullopt;
    t = Trim(t);
    if (!t.empty()) {
        if (!ReadNumber(t, &hh) || !Expect(t, ':') || !ReadNumber(t, &mm)) return std::nullopt;
        if (!t.empty() && (!Expect(t, ':') || !ReadNumber(t, &ss))) return std::nullopt;
        if (!t.empty()) return std::nullopt;
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before the next line uses it as an index into kDays.
    if (y < 1904 || y > 2040 || m < 1 || m > 12 || d < 1) return std::nullopt;
    // The bracket adds one day for February of a leap year, so 2000-02-29 passes and 2001-02-29
    // does not.
    if (d > kDays[m - 1] + (m == 2 && IsLeap(int(y)))) return std::nullopt;
    if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    const std::int64_t total = DaysFrom1904(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
    // The year test lets the whole of 2040 through, but the 32 bits run out on 6 February of that
    // year; later dates are refused here.
    if (total < 0 || total > std::int64_t(UINT32_MAX)) return std::nullopt;
    return std::uint32_t(total);
}

// Accepts plain seconds, hours:minutes with optional seconds, and a number of days alone or before
// such a time. So 90 is 90 seconds, 1:30 is 5400 and 2 days is 172800.
std::optional<std::int32_t> ParsePeriodText(std::string_view text) {
    std::string_view t = Trim(text);
    // The sign applies to the whole period: -1 day 2:00:00 gives 86400 + 7200 = 93600, returned as
    // -93600.
    const bool negative = Expect(t, '-');
    t = Trim(t);
    std::int64_t first;
    if (!ReadNumber(t, &first)) return std::nullopt;
    std::int64_t total = 0;
    std::string_view rest = Trim(t);
    if (rest.substr(0, 3) == "day") {
        rest.remove_prefix(3);
        if (!rest.empty() && rest.front() == 's') rest.remove_prefix(1);
        total = first * 86400;
        // 24855 days still fit in 32 bits and 24856 do not. Since the size is checked before the
        // sign is applied, the lowest 32-bit value can't be entered.
        if (total > INT32_MAX) return std::nullopt;
        t = Trim(rest);
        if (t.empty()) return std::int32_t(negative ? -total : total);
        if (!ReadNumber(t, &first)) return std::nullopt;
    } else if (t.empty()) {
        total = first;
        if (total > INT32_MAX) return std::nullopt;
        return std::int32_t(negative ? -total : total);
    }
    std::int64_t mm, ss = 0;
    // From here first holds the hours, which have no limit of their own, while minutes and seconds
    // stop at 59. Days followed by a bare number are refused for want of a colon.
    if (!Expect(t, ':') || !ReadNumber(t, &mm) || mm > 59) return std::nullopt;
    if (!t.empty() && (!Expect(t, ':') || !ReadNumber(t, &ss) || ss > 59)) return std::nullopt;
    if (!Trim(t).empty()) return std::nullopt;
    total += first * 3600 + mm * 60 + ss;
    if (total > INT32_MAX) return std::nullopt;
    return std::int32_t(negative ? -total : total);
}

std::int32_t CValueEdit::SetData(const void* data, std::int32_t length) {
    std::int32_t v;
    if (length != 4 || !ReadSigned(data, length, &v)) return 0;
    std::string name;
    auto* f = dynamic_cast<CLongField*>(field_);
    // A value that has a name among the field's choices is shown by that name, the first match
    // winning; separators are passed over. Other values are written out as a date or period.
    for (const Choice& c : f ? ParseChoices(f->GetEnums()) : std::vector<Choice>{})
        if (!c.separator && c.value == v) {
            name = c.name;
            break;
        }
    if (name.empty()) name = kind_ == code::kDate ? DateEditText(std::uint32_t(v)) : PeriodText(v);
    SetText(name);
    return 4;
}

void CValueEdit::Fill() {
    const std::int32_t v = field_->GetLong();
    SetData(&v, 4);
}

std::optional<std::int32_t> CValueEdit::Value() {
    const std::string text = Text();
    if (auto* f = dynamic_cast<CLongField*>(field_)) {
        // Names are tried before the text is parsed, so a choice wins even if its name would also
        // read as a number. The whole text has to match, though not its case.
        for (const Choice& c : ParseChoices(f->GetEnums()))
            if (!c.separator && c.name.size() == text.size() &&
                std::equal(c.name.begin(), c.name.end(), text.begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                }))
                return c.value;
    }
    if (kind_ == code::kDate) {
        // From 1972 on a date needs the top bit and turns negative here. SetData casts it back to
        // unsigned, so the date survives the round trip.
        if (auto d = ParseDateText(text)) return std::int32_t(*d);
        return std::nullopt;
    }
    return ParsePeriodText(text);
}

std::int32_t CValueEdit::GetData(void* buffer, std::int32_t size) {
    const auto v = Value();
    // 0 bytes stands for a text without a value, which StoreFromEditor reports as a failure and
    // does not store.
    return v ? PutLong(buffer, size, *v) : 0;
}

int CValueEdit::QueryFlag() {
    if (!IsModified() || Value()) return 1;
    foundation::ShowMessageAlertKind(0, 0, kind_ == code::kDate ? "Type the date as YYYY-MM-DD HH:MM:SS."
                                                                  : "Type the period as [days days ]HH:MM:SS.");
    return 0;
}

// ---- drop-down lists ----

Rect CListEditor::Place(CForm* form, const Rect& f, std::int32_t width, std::int32_t height, std::int32_t line,
                        std::int32_t lines, std::uint32_t& style) {
    if (!(style & framework::kListPopUp)) {
        const Rect place = PlaceDropDown(f, width, height, line, lines, form->VisibleRect());
        // A place lower than the wanted height plus 6 means the form's visible part cut the list
        // off.
        if (place.Height() == (height ? height : line * lines) + 6) return place;
        // The style is changed for the caller too, so the window is then created as a pop-up and a
        // second call goes straight to the screen.
        style |= framework::kListPopUp;  // cut off inside the form: over the screen instead, whole
    }
    auto& ws = ui::WindowSystem::Get();
    framework::Point a{0, 0}, b{ws.Metric(ui::SM_CXSCREEN), ws.Metric(ui::SM_CYSCREEN)};
    // The screen's corners are converted to the form's coordinates because the field's rectangle
    // is given in them; MoveTo converts the result back for the window.
    form->GlobalToLocal(a);
    form->GlobalToLocal(b);
    return PlaceDropDown(f, width, height, line, lines, Rect{a.x, a.y, b.x, b.y});
}

// A list inside the form is placed in the form's coordinates, a pop-up in those of the screen.
void CListEditor::MoveTo(const Rect& place) {
    if (!(Flags() & framework::kListPopUp) || !form_) {
        SetBounds(place);
        return;
    }
    framework::Point a{place.left, place.top}, b{place.right, place.bottom};
    form_->LocalToGlobal(a);
    form_->LocalToGlobal(b);
    ui::WindowSystem::Get().MoveWindow(Hwnd(), ui::Rect{a.x, a.y, b.x, b.y});
    AdjustScrollBars();
}

// Places the list twice: first with the field's line height, since a window must exist before its
// own row height is known, then with the height of the real rows.
int CListEditor::CreateNextToField(CForm* form, CBox* field, const Rect& r, std::vector<Choice> rows,
                                   std::uint32_t style) {
    form_ = form;
    rows_ = std::move(rows);
    const std::int32_t line = FieldLineHeight(form, field);
    Rect f = r;
    f.left += 2;
    // Shows up to eight rows at a time; the rest are reached by scrolling.
    const std::int32_t lines = std::clamp<std::int32_t>(std::int32_t(rows_.size()), 1, 8);
    Rect place = Place(form, f, r.Width() - 2, 0, line, lines, style);
    if (CreateList(framework::kListStrings | framework::kListBorder | style, place, form, form, kEditorId) != 0)
        return -1;
    // Drawing stays off while the rows go in and the window moves, so the half-built list does not
    // show.
    SetRedraw(false);
    for (const Choice& c : rows_) AddCString(c.name.c_str());
    // The rows in the list's own font, and its horizontal scroll bar, decide the height it needs.
    const std::int32_t item = std::max<std::int32_t>(GetItemHeight(), 1);
    place = Place(form, f, r.Width() - 2, lines * item + G::GetScrollBarHeight(), item, lines, style);
    place.left += 1;  // as the list pane places itself
    MoveTo(place.Inset(-1, -1));  // the window with its border round the rows
    SetTopIndex(0);
    SetRedraw(true);
    // The current value is selected last, once the rows exist. This also records the value against
    // which IsModified compares.
    const std::int32_t v = field->GetLong();
    SetData(&v, 4);
    return 0;
}

const Choice* CListEditor::Row(std::int32_t index) const {
    return index >= 0 && index < std::int32_t(rows_.size()) ? &rows_[std::size_t(index)] : nullptr;
}

std::int32_t CListEditor::Selected() {
    std::int32_t at = -1;
    return GetSelection(&at, 1) && at >= 0 ? at : -1;
}

std::int32_t CListEditor::SetData(const void* data, std::int32_t length) {
    std::int32_t v;
    if ((length != 2 && length != 4) || !ReadSigned(data, length, &v)) return 0;
    // Values are compared by their low 16 bits, so 65535 and -1 are the same. The value is kept
    // even if no row matches, and picking a row then counts as a change.
    initial_ = std::int16_t(v);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (std::int16_t(rows_[i].value) == initial_) {
            Select(std::int32_t(i), true);
            break;
        }
    return length;
}

std::int32_t CListEditor::GetData(void* buffer, std::int32_t size) {
    const Choice* c = Row(Selected());
    return c ? PutLong(buffer, size, c->value) : 0;
}

// Compares values, not positions: another row with the same value is no change, and neither is a
// list without a selection.
int CListEditor::IsModified() {
    const Choice* c = Row(Selected());
    return c && std::int16_t(c->value) != initial_ ? 1 : 0;
}

void CListEditor::Tell(std::int32_t command) {
    // The command is posted and not called directly, because the form may close this list in
    // answer to it while one of the list's own methods is still running.
    if (form_) framework::CApp::PostCommandTo(form_, command, 0);
}

int CListEditor::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    switch (virtualKey) {
        case kReturn: Tell(framework::kCmdAccept); return 1;
        case kEscape: Tell(framework::kCmdCancel); return 1;
        case kTab: return form_ ? form_->DoKey(kTab, kTab) : 0;
        default: return 1;  // the list moved its selection itself
    }
}

// Lets one press open the list and choose from it. Returns true once the list has taken over the
// press, false if the button is released before reaching it or the window goes away.
bool CListEditor::TrackPress() {
    auto& ws = ui::WindowSystem::Get();
    const auto self = Hwnd();
    if (!self) return false;
    // Paints the list now, as the loop below keeps the waiting paint message from being handled in
    // the usual way.
    Update();
    while (G::Button()) {
        const ui::Point p = ws.ScreenToClient(self, ws.GetCursorPos());
        const ui::Rect inside = ws.GetClientRect(self);
        if (p.x >= inside.left && p.x < inside.right && p.y >= inside.top && p.y < inside.bottom) {
            // The list box follows the press from here on and chooses the row it is released on.
            // It takes the press now, not from the queue: the moves and the release after it may
            // already wait, and they must go to the list as its capture, wherever they lie (below
            // the rows, over its scroll bar), not to whatever lies under them.
            ws.SendMessage(self, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
                           std::intptr_t(ui::MakeLong(std::uint16_t(p.x), std::uint16_t(p.y))));
            return true;
        }
        G::WaitMouse();  // the mouse or the next tick, the connection served meanwhile
        if (!framework::WindowAlive(self)) return false;
    }
    return false;
}

int CListEditor::Click(std::int32_t, std::int32_t) {
    Tell(framework::kCmdAccept);
    return 0;
}

// ---- the icon chooser ----

namespace {
std::vector<std::int16_t> gTestIcons;
constexpr std::uint32_t kColourIcon = 0x6369636E;  // 'cicn'
constexpr std::int32_t kIconColumns = 6, kIconRows = 3;
}  // namespace

std::vector<std::int16_t> CIconList::IconIds() {
    if (!gTestIcons.empty()) return gTestIcons;
    std::vector<std::int16_t> ids;
    foundation::EnumResources(kColourIcon, [](std::uint32_t, std::int32_t id, ConstStringPtr, void* c) {
        auto& v = *static_cast<std::vector<std::int16_t>*>(c);
        // Ids of 0 and below are left out, and an id met more than once is listed once.
        if (id > 0 && std::find(v.begin(), v.end(), std::int16_t(id)) == v.end()) v.push_back(std::int16_t(id));
        return 0;
    }, &ids);
    return ids;
}

void CIconList::SetIconIdsForTest(std::vector<std::int16_t> ids) { gTestIcons = std::move(ids); }

int CIconList::CreateNextToField(CForm* form, CBox* field, const Rect& r) {
    form_ = form;
    rows_.clear();
    for (std::int16_t id : IconIds()) rows_.push_back(Choice{std::to_string(id), id});
    // The creator disposes of the chooser on this result, so a form without icons opens no empty
    // grid. It also keeps columns at 1 or more for the division below.
    if (rows_.empty()) return -1;
    const auto n = std::int32_t(rows_.size());
    // a grid of whole cells, as wide as up to six of them; more rows than three scroll
    const std::int32_t columns = std::min(n, kIconColumns);
    // 4 icons make one row of four, 8 make two rows of six columns, and 20 would need four rows
    // but show three.
    const std::int32_t rows = std::min((n + columns - 1) / columns, kIconRows);
    // the list keeps room for its scroll bar, and for the one across when the cells do not all show
    const std::int32_t across = n > columns * rows ? G::GetScrollBarHeight() : 0;
    std::uint32_t style = 0;
    Rect place =
        Place(form, r, columns * kCell + G::GetScrollBarWidth() + 2, rows * kCell + across + 2, kCell, rows, style);
    if (CreateList(framework::kListOwnerDrawn | framework::kListColumns | framework::kListBorder | style, place, form,
                   form, kEditorId) != 0)
        return -1;
    SetRedraw(false);
    SetCellSize(kCell, kCell);
    for (const Choice& c : rows_) {
        // The id is widened without its sign, and DrawListItem turns the item's data back into a
        // signed 16-bit id.
        const std::uint32_t v = std::uint16_t(c.value);
        AddString(GetCount(), &v, 4);
    }
    SetTopIndex(0);
    SetRedraw(true);
    // a button's value is its label: its icon is the resource id
    const std::int32_t v =
        field->GetBoxType() == code::kButton ? static_cast<CButton*>(field)->ResourceID() : field->GetLong();
    SetData(&v, 4);
    return 0;
}

std::int32_t CIconList::SetData(const void* data, std::int32_t length) {
    std::int32_t v;
    if ((length != 2 && length != 4) || !ReadSigned(data, length, &v)) return 0;
    // A negative id selects the icon of its positive counterpart, since IconIds lists positive ids
    // only: -128 finds the row of 128.
    v = std::abs(std::int32_t(std::int16_t(v)));
    return CListEditor::SetData(&v, 4) ? length : 0;
}

void CIconList::DrawListItem(bool selected, const Rect& r, std::int32_t index, std::uint32_t itemData) {
    // The cell is erased before the index is checked, so a cell without an icon ends up blank.
    G::EraseRect(r);
    if (index < 0 || index >= GetCount()) return;
    const auto id = std::int16_t(itemData);
    G::PlotIconID(Rect{r.left + 4, r.top + 4, r.left + 4 + 32, r.top + 4 + 32}, id, selected ? 0x80 : 0);
    if (showNumbers_) {
        PString p;
        const std::string digits = std::to_string(id);
        // The string starts with its length, so the digits go in from the second byte.
        p[0] = std::uint8_t(digits.size());
        std::memcpy(p + 1, digits.data(), digits.size());
        G::MoveTo(r.left + 44, r.top + 26);
        G::DrawString(p);
    }
    if (selected) {
        // Two frames, one inside the other, make a border 2 pixels thick round the selected cell.
        G::FrameRect(r);
        G::FrameRect(r.Inset(1, 1));
    }
}

// ---- which editor a field opens ----

framework::CEditor* CreateFieldEditor(CForm* form, CBox* field) {
    // Returns an editor already created and filled, or null when the field's type has none or the
    // creation fails. StoreFromEditor expects the same pairing of field type and editor class, so
    // the two switches must agree.
    if (!form || !field) return nullptr;
    const Rect r = field->GetFormBounds();
    CFieldEdit* edit = nullptr;
    switch (field->GetBoxType()) {
        case code::kVariableDataField:
        case code::kStringField:
        case code::kFloatRightString:
        case code::kStringWithIcon:
        case code::kLongField: edit = new CFieldEdit(); break;
        case code::kNumeric: edit = new CNumEdit(); break;
        case code::kDate: edit = new CValueEdit(code::kDate); break;
        case code::kPeriod: edit = new CValueEdit(code::kPeriod); break;
        case code::kButton:
            if (form->GetMode() != 2) return nullptr;  // a button chooses its icon in form-editing mode only
            [[fallthrough]];
        case code::kIconField: {
            auto* icons = new CIconList();
            if (icons->CreateNextToField(form, field, r) == 0) return icons;
            icons->Dispose();
            return nullptr;
        }
        case code::kEnum: {
            auto rows = static_cast<CEnum*>(field)->Rows();
            // An enum without choices opens no list.
            if (rows.empty()) return nullptr;
            auto* list = new CListEditor();
            return list->CreateNextToField(form, field, r, std::move(rows)) == 0 ? list : nullptr;
        }
        default: return nullptr;
    }
    return edit->CreateOver(form, field, r) == 0 ? edit : nullptr;
}

// Writes the editor's content into the field and returns 0 on success. An icon chooser or list
// without a change also gives 0 and leaves the field untouched.
Result StoreFromEditor(CBox* field, framework::CEditor* editor) {
    if (!field || !editor) return -1;
    switch (field->GetBoxType()) {
        case code::kButton:
        case code::kIconField: {
            auto* icons = dynamic_cast<CIconList*>(editor);
            if (!icons) return -1;
            if (!icons->IsModified()) return 0;
            const Choice* c = icons->Row(icons->Selected());
            if (!c) return -1;
            const auto id = std::int16_t(c->value);
            Result rc = field->SetProperty(pid::kResourceID, &id, 2, kTypeShort);
            field->Invalidate();
            return rc;
        }
        case code::kEnum: {
            auto* list = dynamic_cast<CListEditor*>(editor);
            if (!list || !list->IsModified()) return 0;
            return static_cast<CEnum*>(field)->StoreRow(list->Selected()) ? 0 : -1;
        }
        case code::kNumeric:
        case code::kDate:
        case code::kPeriod: {
            std::int32_t v = 0;
            // Anything but 4 bytes means the editor holds no usable value; the field then keeps
            // what it had.
            if (editor->GetData(&v, 4) != 4) return -1;
            return field->SetData(&v, 4) == 4 ? 0 : -1;
        }
        case code::kLongField: {
            auto* edit = dynamic_cast<CFieldEdit*>(editor);
            if (!edit) return -1;
            const std::string text = edit->Text();
            // The field reads the number from the text itself. An empty text counts as success
            // whatever SetText returns.
            return field->SetText(text.data(), std::int32_t(text.size())) > 0 || text.empty() ? 0 : -1;
        }
        default: {
            auto* edit = dynamic_cast<CFieldEdit*>(editor);
            if (!edit) return -1;
            const std::string text = edit->Text();
            // A negative result means the field refused the text; a result of 0, as for an empty
            // text, is a success.
            return field->SetData(text.data(), std::int32_t(text.size())) < 0 ? kErrNotStored : 0;
        }
    }
}

}  // namespace tw::forms
