// The field editors a form opens over its active field.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "FieldLook.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Services.h"
#include "tw/forms/CForm.h"
#include "tw/forms/CListEditor.h"
#include "tw/forms/CNumEdit.h"
#include "tw/forms/CStringField.h"
#include "tw/forms/CUpDownButton.h"
#include "tw/forms/CValueEdit.h"
#include "tw/framework/CApp.h"
#include "tw/framework/Grfx.h"

namespace tw::forms {

namespace G = tw::framework::Grfx;
using framework::gDC;
using framework::gInput;

namespace {
constexpr std::uint8_t kBack = 8, kTab = 9, kReturn = 13, kEscape = 27, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38,
                       kRight = 39, kDown = 40, kDelete = 46;
constexpr std::int32_t kSpinId = 1007;
constexpr Result kErrNotStored = 6001;

bool ReadSigned(const void* data, std::int32_t length, std::int32_t* v) {
    return bytes::SignedOfLength(data, length, v);
}

std::int32_t PutLong(void* buffer, std::int32_t size, std::int32_t v) {
    if (!buffer || size < 4) return 0;
    std::memcpy(buffer, &v, 4);
    return 4;
}
}  // namespace

// ---- the text editor ----

int CFieldEditor::CreateOver(CForm* form, CBox* field, const Rect& r) {
    form_ = form;
    field_ = field;
    if (auto* s = dynamic_cast<CStringField*>(field)) {
        maxChars_ = s->MaxChars();
        multiLine_ = (field->GetFlags() & attr::kMultiLine) != 0;
    }
    const Rect place = PlaceOver(r);
    framework::gCreate.style = platform::ui::WS_CHILD | platform::ui::WS_VISIBLE;
    if (Create(place, 1000, form, form) != 0) return -1;
    Fill();
    return 0;
}

void CFieldEditor::Fill() {
    std::string bytes(std::size_t(std::max<std::int32_t>(field_->GetDataSize(), 0)) + 256, '\0');
    const std::int32_t n = field_->GetBoxType() == code::kLongField
                               ? field_->GetText(bytes.data(), std::int32_t(bytes.size()))
                               : field_->GetData(bytes.data(), std::int32_t(bytes.size()));
    SetData(bytes.data(), std::clamp<std::int32_t>(n, 0, std::int32_t(bytes.size())));
}

Rect CFieldEditor::PlaceOver(const Rect& fieldRect) {
    Rect r = fieldRect;
    if (field_ && field_->GetBoxType() == code::kStringWithIcon) r.left += 17;
    if (field_ && (field_->GetFlags() & (attr::kFramed | attr::kActive)) == (attr::kFramed | attr::kActive))
        r = r.Inset(1, 1);
    std::int32_t line = 16;
    if (field_ && gDC) {
        Look look(*field_);
        line = G::GetFieldLineHeight(*look);
    }
    if (r.Height() < line) r.bottom = r.top + line;
    return r;
}

std::int32_t CFieldEditor::SetData(const void* data, std::int32_t length) {
    if (!data || length < 0) length = 0;
    if (maxChars_ > 0) length = std::min(length, maxChars_);
    text_.assign(static_cast<const char*>(data), std::size_t(length));
    selStart_ = selEnd_ = std::int32_t(text_.size());
    modified_ = false;
    if (Hwnd()) InvalidateAll();
    return length;
}

std::int32_t CFieldEditor::GetData(void* buffer, std::int32_t size) {
    const std::int32_t n = std::min<std::int32_t>(std::max(size, 0), std::int32_t(text_.size()));
    if (n > 0) std::memcpy(buffer, text_.data(), std::size_t(n));
    return n;
}

Result CFieldEditor::StoreInto(CBox* field) {
    if (field->GetBoxType() == code::kLongField) return field->SetText(text_.data(), std::int32_t(text_.size())) > 0 || text_.empty() ? 0 : -1;
    return field->SetData(text_.data(), std::int32_t(text_.size())) < 0 ? kErrNotStored : 0;
}

void CFieldEditor::SelectAll() {
    selStart_ = 0;
    selEnd_ = std::int32_t(text_.size());
    if (Hwnd()) InvalidateAll();
}

void CFieldEditor::ReplaceSelection(const std::string& with) {
    if (!editable_) return;
    const std::int32_t a = std::min(selStart_, selEnd_), b = std::max(selStart_, selEnd_);
    std::string next = text_.substr(0, std::size_t(a)) + with + text_.substr(std::size_t(b));
    if (maxChars_ > 0 && std::int32_t(next.size()) > maxChars_) {
        foundation::SysBeep();
        return;
    }
    text_ = std::move(next);
    selStart_ = selEnd_ = a + std::int32_t(with.size());
    modified_ = true;
    if (Hwnd()) InvalidateAll();
}

bool CFieldEditor::IsExitKey(std::uint8_t character, std::uint8_t keyCode) const {
    if (keyCode == kTab || keyCode == kEscape) return true;
    return !multiLine_ && (keyCode == kReturn || keyCode == kUp || keyCode == kDown);
}

int CFieldEditor::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    if (IsExitKey(character, keyCode)) {
        // The form may close this editor: nothing of it is touched afterwards.
        return form_ ? form_->DoKey(character, keyCode) : 0;
    }
    const std::int32_t n = std::int32_t(text_.size());
    const std::int32_t a = std::min(selStart_, selEnd_), b = std::max(selStart_, selEnd_);
    switch (keyCode) {
        case kBack:
            if (a == b && a > 0) selStart_ = a - 1, selEnd_ = a;
            ReplaceSelection("");
            return 1;
        case kDelete:
            if (a == b && b < n) selStart_ = a, selEnd_ = b + 1;
            ReplaceSelection("");
            return 1;
        case kLeft:
            selStart_ = selEnd_ = a == b ? std::max(0, a - 1) : a;
            InvalidateAll();
            return 1;
        case kRight:
            selStart_ = selEnd_ = a == b ? std::min(n, b + 1) : b;
            InvalidateAll();
            return 1;
        case kHome:
            selStart_ = selEnd_ = 0;
            InvalidateAll();
            return 1;
        case kEnd:
            selStart_ = selEnd_ = n;
            InvalidateAll();
            return 1;
        default:
            break;
    }
    if (keyCode == kReturn && multiLine_) {
        ReplaceSelection("\r");
        return 1;
    }
    if (keyCode == 0 && TakesCharacter(character)) {
        ReplaceSelection(std::string(1, char(character)));
        return 1;
    }
    return 1;
}

std::int32_t CFieldEditor::CaretX(std::int32_t index) {
    return 2 + G::TextWidth(text_.data(), std::clamp<std::int32_t>(index, 0, std::int32_t(text_.size())));
}

void CFieldEditor::Draw(const Rect& clip) {
    const Rect all = vis_;
    G::EraseRect(all);
    if (!field_) return;
    Look look(*field_);
    G::GetFieldLineHeight(*look);
    const auto& fi = G::UsedFontInfo();
    const std::int32_t base = all.top + 1 + fi.ascent;
    G::ForeColor(31);
    G::MoveTo(all.left + 2, base);
    G::DrawText(text_.data(), std::int32_t(text_.size()));
    const std::int32_t a = std::min(selStart_, selEnd_), b = std::max(selStart_, selEnd_);
    const std::int32_t top = all.top + 1, bottom = std::min(all.bottom - 1, top + fi.ascent + fi.descent);
    if (a != b) G::InvertRect(Rect{all.left + CaretX(a), top, all.left + CaretX(b), bottom});
    else if (editable_) G::InvertRect(Rect{all.left + CaretX(a) - 1, top, all.left + CaretX(a), bottom});
}

void CFieldEditor::MouseDown(std::int32_t x, std::int32_t y) {
    const std::uint32_t now = gInput.eventTicks;
    if (doubleClickCommand_ && now - lastClickTicks_ <= G::GetDblTime() && lastClickTicks_ && form_) {
        lastClickTicks_ = 0;
        form_->DoCommand(514);
        return;
    }
    lastClickTicks_ = now;
    PushDC();
    if (field_) {
        Look look(*field_);
        G::GetFieldLineHeight(*look);
    }
    std::int32_t at = std::int32_t(text_.size());
    for (std::int32_t i = 0; i <= std::int32_t(text_.size()); ++i)
        if (CaretX(i) >= x - vis_.left) {
            at = i;
            break;
        }
    PopDC();
    selStart_ = selEnd_ = at;
    InvalidateAll();
}

void CFieldEditor::Activate() { framework::gCurrentHandler = this; }

// ---- numbers ----

void CNumEdit::SetRange(std::int32_t min, std::int32_t max) {
    limits_ = NumEditValue(min, max, 0, 0);
}

void CNumEdit::SetScale(std::int32_t multiplier, std::int32_t increment) {
    limits_ = NumEditValue(limits_.Min(), limits_.Max(), multiplier, increment);
}

void CNumEdit::SetValue(std::int32_t value) {
    value_ = value;
    text_ = limits_.TextOf(value);
    selStart_ = selEnd_ = std::int32_t(text_.size());
    if (Hwnd()) InvalidateAll();
}

std::int32_t CNumEdit::GetValue() {
    if (modified_) {
        std::int32_t v;
        if (limits_.Store(text_, &v)) value_ = v;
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

bool CNumEdit::CanCommit() {
    if (!modified_ || limits_.CanCommit(text_)) return true;
    const NumEditValue shown(limits_.Min(), limits_.Max(), 0, 0);
    char text[300];
    std::int32_t mult = 1;
    // The bounds as the user types them: in the field's units.
    if (field_)
        if (auto* n = dynamic_cast<CLongField*>(field_)) mult = n->Multiplier() ? n->Multiplier() : 1;
    if (foundation::FormatIndCString(text, sizeof text, 438, 1, long(limits_.Min() / mult), long(limits_.Max() / mult)) <= 0)
        std::snprintf(text, sizeof text, "%ld .. %ld", long(limits_.Min() / mult), long(limits_.Max() / mult));
    foundation::ShowMessageAlertKind(0, 0, text);
    return false;
}

Result CNumEdit::StoreInto(CBox* field) {
    const std::int32_t v = GetValue();
    return field->SetData(&v, 4) == 4 ? 0 : -1;
}

void CNumEdit::Fill() {
    if (auto* n = dynamic_cast<CLongField*>(field_)) {
        limits_ = NumEditValue(n->Min(), n->Max(), n->Multiplier(), n->Increment());
        SetValue(n->GetLong());
    }
    if (editable_) CreateSpinButton();
}

void CNumEdit::CreateSpinButton() {
    if (spin_ || !Hwnd() || !form_) return;
    const Rect b = Bounds();
    const std::int32_t mid = (b.top + b.bottom) / 2;
    auto* s = new CUpDownButton();
    framework::gCreate.style = platform::ui::WS_CHILD | platform::ui::WS_VISIBLE;
    if (s->Create(Rect{b.right + 2, mid - 8, b.right + 18, mid + 8}, kSpinId, form_, this) != 0) return;
    s->SetTabStop(false);
    spin_ = s;
    s->InvalidateAll();
}

void CNumEdit::SetEditable(bool on) {
    if (on && !editable_) {
        editable_ = true;
        CreateSpinButton();
    } else if (!on && spin_) {
        CUpDownButton* s = spin_;
        spin_ = nullptr;
        s->Dispose();
    }
    editable_ = on;
    if (on) CreateSpinButton();
}

void CNumEdit::Dispose() {
    if (spin_) {
        CUpDownButton* s = spin_;
        spin_ = nullptr;
        s->Dispose();
    }
    CFieldEditor::Dispose();
}

int CNumEdit::DoCommand(std::int32_t command) {
    if (command != 103 && command != 104) return CFieldEditor::DoCommand(command);
    std::int32_t v = GetValue();
    if (limits_.Step(&v, command == 103, gInput.ctrl)) {
        SetValue(v);
        Update();
        modified_ = true;
    }
    return 0;
}

int CNumEdit::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    switch (keyCode) {
        case kHome:
            SetValue(limits_.Min());
            return 1;
        case kEnd:
            SetValue(limits_.Max());
            return 1;
        case kUp:
            DoCommand(103);
            return 1;
        case kDown:
            DoCommand(104);
            return 1;
        case kBack:
        case kTab:
        case kDelete:
            return CFieldEditor::DoKey(character, keyCode);
        case kEscape:
            return CFieldEditor::DoKey(character, keyCode);
        default:
            break;
    }
    if (keyCode == 0 && TakesCharacter(character)) return CFieldEditor::DoKey(character, 0);
    return 1;
}

// ---- spin buttons ----

void CUpDownButton::Draw(const Rect&) {
    G::EraseRect(vis_);
    G::DrawBitmapById(Rect{vis_.left, vis_.top, vis_.left + 16, vis_.top + 16}, 9160 + state_, 0, 0);
}

void CUpDownButton::SetState(int state) {
    if (state == state_) return;
    state_ = state;
    InvalidateAll();
    Update();
}

void CUpDownButton::MouseDown(std::int32_t x, std::int32_t y) {
    SpinRepeat repeat;
    const std::int32_t mid = (vis_.top + vis_.bottom) / 2;
    framework::Point p{x, y};
    do {
        const bool inside = vis_.Contains(p.x, p.y);
        SetState(inside ? (p.y >= mid ? 2 : 1) : 0);
        if (const int command = repeat.Poll(state_, foundation::TickCount())) {
            PopDC();
            PassCommand(command);
            PushDC();
        }
        GetMouse(p);
    } while (G::Button());
    SetState(0);
}

// ---- drop-down lists ----

Rect CListEditor::PlaceOver(const Rect& fieldRect) {
    std::int32_t line = 16;
    if (field_ && gDC) {
        Look look(*field_);
        line = G::GetFieldLineHeight(*look);
    } else if (field_ && form_) {
        form_->PushDC();
        Look look(*field_);
        line = G::GetFieldLineHeight(*look);
        form_->PopDC();
    }
    lineHeight_ = std::max<std::int32_t>(line, 1);
    Rect room = form_ ? form_->VisibleRect() : fieldRect;
    Rect f = fieldRect;
    f.left += 2;
    const std::int32_t lines = std::clamp<std::int32_t>(std::int32_t(rows_.size()), 1, 10);
    return PlaceDropDown(f, fieldRect.Width() - 2, 0, lineHeight_, lines, room);
}

void CListEditor::Fill() {
    const std::int32_t v = field_->GetLong();
    SetData(&v, 4);
}

std::int32_t CListEditor::SetData(const void* data, std::int32_t length) {
    std::int32_t v;
    if ((length != 2 && length != 4) || !ReadSigned(data, length, &v)) return 0;
    initial_ = std::int16_t(v);
    selected_ = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (std::int16_t(rows_[i].value) == initial_) {
            selected_ = std::int32_t(i);
            break;
        }
    if (Hwnd()) InvalidateAll();
    return length;
}

std::int32_t CListEditor::GetData(void* buffer, std::int32_t size) {
    if (selected_ < 0 || selected_ >= std::int32_t(rows_.size())) return 0;
    return PutLong(buffer, size, rows_[std::size_t(selected_)].value);
}

bool CListEditor::IsModified() const {
    return selected_ >= 0 && selected_ < std::int32_t(rows_.size()) &&
           std::int16_t(rows_[std::size_t(selected_)].value) != initial_;
}

Result CListEditor::StoreInto(CBox* field) {
    auto* e = dynamic_cast<CEnum*>(field);
    if (!e || !IsModified()) return 0;
    return e->StoreRow(selected_) ? 0 : -1;
}

void CListEditor::Choose() {
    // Posted: the form closes this editor, which must not happen inside its own handlers.
    if (form_) framework::CApp::PostCommandTo(form_, 251, 0);
}

int CListEditor::DoKey(std::uint8_t character, std::uint8_t keyCode) {
    const std::int32_t n = std::int32_t(rows_.size());
    std::int32_t next = selected_;
    switch (keyCode) {
        case kTab:
        case kEscape:
            return form_ ? form_->DoKey(character, keyCode) : 0;
        case kReturn:
            Choose();
            return 1;
        case kUp: next = std::max(0, selected_ - 1); break;
        case kDown: next = std::min(n - 1, selected_ + 1); break;
        case kHome: next = 0; break;
        case kEnd: next = n - 1; break;
        default:
            if (keyCode == 0 && character > ' ') {
                // The next row whose name starts with the letter, from the selection on, wrapping round.
                const char want = char(std::toupper(character));
                for (std::int32_t k = 1; k <= n; ++k) {
                    const std::int32_t i = (std::max(selected_, -1) + k) % n;
                    const std::string& name = rows_[std::size_t(i)].name;
                    if (!name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == want) {
                        next = i;
                        break;
                    }
                }
            }
            break;
    }
    if (next != selected_ && n > 0) {
        selected_ = next;
        InvalidateAll();
    }
    return 1;
}

void CListEditor::Draw(const Rect&) {
    const Rect all = vis_;
    G::EraseRect(all);
    G::ForeColor(31);
    G::FrameRect(all);
    if (!field_) return;
    Look look(*field_);
    G::GetFieldLineHeight(*look);
    const auto& fi = G::UsedFontInfo();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::int32_t top = all.top + 3 + std::int32_t(i) * lineHeight_;
        if (top + lineHeight_ > all.bottom - 3) break;
        const Rect row{all.left + 1, top, all.right - 1, top + lineHeight_};
        G::MoveTo(row.left + 3, top + fi.ascent);
        G::DrawText(rows_[i].name.data(), std::int32_t(rows_[i].name.size()));
        if (std::int32_t(i) == selected_) G::InvertRect(row);
    }
}

void CListEditor::MouseDown(std::int32_t x, std::int32_t y) {
    const std::int32_t row = (y - vis_.top - 3) / lineHeight_;
    if (y - vis_.top < 3 || row < 0 || row >= std::int32_t(rows_.size())) return;
    selected_ = row;
    InvalidateAll();
    Choose();
}

// ---- dates and periods ----

namespace {
// Days from 1904-01-01 to the date (proleptic Gregorian), and back.
std::int64_t DaysFrom1904(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 24107;  // 1904-01-01 lies 24107 days before 1970-01-01
}

void CivilOf(std::int64_t days1904, int* y, int* m, int* d) {
    const std::int64_t z = days1904 - 24107 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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
    if (i == 0 || (i < t.size() && t[i] >= '0' && t[i] <= '9')) return false;
    t.remove_prefix(i);
    *v = n;
    return true;
}

bool Expect(std::string_view& t, char c) {
    if (t.empty() || t.front() != c) return false;
    t.remove_prefix(1);
    return true;
}
}  // namespace

std::string DateEditText(std::uint32_t seconds) {
    int y, m, d;
    CivilOf(seconds / 86400, &y, &m, &d);
    const std::uint32_t s = seconds % 86400;
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02u:%02u:%02u", y, m, d, s / 3600, s / 60 % 60, s % 60);
    return out;
}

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
    if (y < 1904 || y > 2040 || m < 1 || m > 12 || d < 1) return std::nullopt;
    if (d > kDays[m - 1] + (m == 2 && IsLeap(int(y)))) return std::nullopt;
    if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    const std::int64_t total = DaysFrom1904(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
    if (total < 0 || total > std::int64_t(UINT32_MAX)) return std::nullopt;
    return std::uint32_t(total);
}

std::optional<std::int32_t> ParsePeriodText(std::string_view text) {
    std::string_view t = Trim(text);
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
    for (const Choice& c : f ? ParseChoices(f->GetEnums()) : std::vector<Choice>{})
        if (!c.separator && c.value == v) {
            name = c.name;
            break;
        }
    if (name.empty()) name = kind_ == code::kDate ? DateEditText(std::uint32_t(v)) : PeriodText(v);
    text_ = name;
    selStart_ = selEnd_ = std::int32_t(text_.size());
    modified_ = false;
    if (Hwnd()) InvalidateAll();
    return 4;
}

void CValueEdit::Fill() {
    const std::int32_t v = field_->GetLong();
    SetData(&v, 4);
}

std::optional<std::int32_t> CValueEdit::Value() const {
    if (auto* f = dynamic_cast<CLongField*>(field_)) {
        for (const Choice& c : ParseChoices(f->GetEnums()))
            if (!c.separator && c.name.size() == text_.size() &&
                std::equal(c.name.begin(), c.name.end(), text_.begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                }))
                return c.value;
    }
    if (kind_ == code::kDate) {
        if (auto d = ParseDateText(text_)) return std::int32_t(*d);
        return std::nullopt;
    }
    return ParsePeriodText(text_);
}

std::int32_t CValueEdit::GetData(void* buffer, std::int32_t size) {
    const auto v = Value();
    return v ? PutLong(buffer, size, *v) : 0;
}

bool CValueEdit::CanCommit() {
    if (!modified_ || Value()) return true;
    foundation::ShowMessageAlertKind(0, 0, kind_ == code::kDate ? "Type the date as YYYY-MM-DD HH:MM:SS."
                                                                  : "Type the period as [days days ]HH:MM:SS.");
    return false;
}

Result CValueEdit::StoreInto(CBox* field) {
    if (!modified_) return 0;
    const auto v = Value();
    if (!v) return -1;
    const std::int32_t value = *v;
    return field->SetData(&value, 4) == 4 ? 0 : -1;
}

// ---- which editor a field opens ----

CFieldEditor* NewFieldEditor(CBox* field) {
    if (!field) return nullptr;
    switch (field->GetBoxType()) {
        case code::kVariableDataField:
        case code::kStringField:
        case code::kFloatRightString:
        case code::kStringWithIcon:
        case code::kLongField:
            return new CFieldEditor();
        case code::kNumeric:
            return new CNumEdit();
        case code::kDate:
            return new CValueEdit(code::kDate);
        case code::kPeriod:
            return new CValueEdit(code::kPeriod);
        case code::kEnum: {
            auto rows = static_cast<CEnum*>(field)->Rows();
            if (rows.empty()) return nullptr;
            auto* list = new CListEditor();
            list->SetRows(std::move(rows));
            return list;
        }
        default:
            return nullptr;
    }
}

}  // namespace tw::forms
