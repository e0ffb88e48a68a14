/*
 * Implements form fields that hold one 32-bit number and convert it to and from text. For display,
 * a name from the field's choice list wins; otherwise the value is divided by a multiplier and
 * printed through a checked printf format, or as a date or period. Incoming text is matched
 * against the choice names first and then read as a number. The free functions do the parsing,
 * formatting, spinning and popup placement without touching a field. The field classes apply them
 * to the shared value_, looking to the parent when they have no list or format of their own.
 */
#include "tw/forms/CLongField.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tw/foundation/DateTime.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CStringField.h"

namespace tw::forms {

using namespace tw::foundation;

namespace {

// The size goes in through n and the count comes back in it, so the string is cut to what was
// read. A failed read gives an empty string.
std::string HandleText(LBHandle h) {
    std::string s(GetHandleSize(h), '\0');
    std::uint32_t n = std::uint32_t(s.size());
    if (n && GetHandleData(h, s.data(), &n) == 0) s.resize(n);
    else s.clear();
    return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    // The casts matter: tolower is undefined for negative char values, which accented letters can
    // have.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The one conversion of an accepted format, rebuilt to take a 64-bit argument, and the literal
// text around it ("%%" made "%"); false when the format is not accepted.
bool SplitFormat(std::string_view f, std::string* before, std::string* spec, std::string* after) {
    int conversions = 0;
    // Literal text goes to before until the conversion is found, then to after.
    std::string* out = before;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == 0) return false;
        if (c != '%') {
            *out += c;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        // A second conversion is refused because FormatNumber passes just one argument.
        if (++conversions > 1) return false;
        std::string s = "%";
        ++i;
        while (i < f.size() && std::strchr("-+ #0", f[i])) s += f[i++];
        int digits = 0;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
            // Width and precision stop at three digits each; even 999 is cut by the bounded buffer
            // in FormatNumber.
            if (++digits > 3) return false;
            s += f[i++];
        }
        if (i < f.size() && f[i] == '.') {
            s += f[i++];
            digits = 0;
            while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
                if (++digits > 3) return false;
                s += f[i++];
            }
        }
        // One l is dropped because ll is put in its place: "%ld" becomes "%lld". A format already
        // written with ll fails the next test.
        if (i < f.size() && f[i] == 'l') ++i;
        // Conversions such as s, n or f, and a * width, end here, since they would not match the
        // single integer argument.
        if (i >= f.size() || !std::strchr("diuxXo", f[i])) return false;
        s += "ll";
        s += f[i];
        *spec = s;
        out = after;
    }
    return conversions == 1;
}

}  // namespace

// An entry without a number takes the previous value plus one, starting at 0: "Red;Green=5;Blue"
// gives 0, 5 and 6. An empty entry between two semicolons still counts, while a trailing semicolon
// adds nothing.
std::vector<Choice> ParseChoices(std::string_view text) {
    std::vector<Choice> out;
    std::int64_t next = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(pos, end - pos);
        Choice c;
        const std::size_t eq = entry.find('=');
        c.name = std::string(entry.substr(0, eq));
        std::int64_t v = next;
        if (eq != std::string_view::npos) {
            bool negative = false;
            // Capped at 2147483648 while reading, so long digit strings cannot overflow, yet
            // -2147483648 can still be written.
            std::int64_t n = 0;
            for (std::size_t i = eq + 1; i < entry.size(); ++i) {
                const char ch = entry[i];
                if (ch == '-') negative = true;
                else if (ch == ' ') continue;
                else if (ch >= '0' && ch <= '9') n = std::min<std::int64_t>(n * 10 + (ch - '0'), 2147483648LL);
                else break;
            }
            v = negative ? -n : std::min<std::int64_t>(n, INT32_MAX);
        }
        // The clamp also covers the implied number: the entry after 2147483647 gets 2147483647
        // again.
        c.value = std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        // A separator still uses up a number, so in "A;-;B" the value of B is 2.
        c.separator = c.name == "-";
        next = std::int64_t(c.value) + 1;
        out.push_back(std::move(c));
        pos = end + 1;
    }
    return out;
}

// Runs the split that FormatNumber relies on and drops the pieces. An empty format is refused,
// having no conversion.
bool FormatAccepted(std::string_view format) {
    std::string a, s, b;
    return SplitFormat(format, &a, &s, &b);
}

namespace {
std::int64_t Quotient(std::int32_t value, std::int32_t multiplier) {
    // Dividing in 64 bits lets -2147483648 / -1 fit. The result truncates toward zero, so -7 by 2
    // gives -3.
    return std::int64_t(value) / (multiplier == 0 ? 1 : multiplier);
}
}  // namespace

// Value 250, multiplier 10 and "%d%%" split into "%lld" and "%", giving "25%". With "%x", -1 shows
// as ffffffff. An empty or refused format falls back to plain decimal.
std::string FormatNumber(std::int32_t value, std::int32_t multiplier, std::string_view format) {
    const long long q = Quotient(value, multiplier);
    std::string before, spec, after;
    char buf[256];
    if (!format.empty() && SplitFormat(format.substr(0, 255), &before, &spec, &after)) {
        // Only the conversion goes to the formatter; the literal text around it is copied.
        // Unsigned conversions show the 32-bit pattern of the value, as a long of 32 bits does.
        if (std::strchr("uxXo", spec.back()))
            std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(std::uint32_t(q)));
        else
            std::snprintf(buf, sizeof buf, spec.c_str(), q);
        // The literal text is not bounded by buf, so the joined result is trimmed again.
        return (before + buf + after).substr(0, 255);
    } else {
        std::snprintf(buf, sizeof buf, "%lld", q);
    }
    return buf;
}

std::string PeriodText(std::int32_t seconds) {
    // Widened before the sign is flipped, because -2147483648 has no positive 32-bit counterpart.
    std::int64_t s = seconds;
    std::string sign;
    if (s < 0) {
        sign = "-";
        s = -s;
    }
    // 90061 seconds split into 1 day, 1 hour, 1 minute and 1 second.
    const long days = long(s / 86400);
    const int h = int(s / 3600 % 24), m = int(s / 60 % 60), sec = int(s % 60);
    char fmt[256];
    const int index = days > 0 ? 1 : 2;
    // In the second fallback, "%.0ld" prints nothing for zero days but still consumes the
    // argument, so both texts take the same four.
    if (GetIndCString(fmt, 143, index, sizeof fmt) <= 0)
        std::strcpy(fmt, index == 1 ? "%ld days %02d:%02d:%02d" : "%.0ld%02d:%02d:%02d");
    // The list's texts are the program's own: one long and three ints, in that order.
    char out[256];
    std::snprintf(out, sizeof out, fmt, days, h, m, sec);
    return sign + out;
}

// A step past a limit is refused, not clamped: from 95 with increment 10 and max 100, the value
// stays 95. With ctrl it jumps straight to the limit.
bool SpinStep(std::int32_t* value, std::int32_t increment, std::int32_t min, std::int32_t max, bool up, bool ctrl) {
    std::int64_t next;
    if (ctrl) next = up ? max : min;
    else {
        const std::int64_t step = increment == 0 ? 1 : increment;
        next = std::int64_t(*value) + (up ? step : -step);
    }
    if (next < min || next > max) return false;
    *value = std::int32_t(next);
    return true;
}

bool SpinInRange(std::int64_t shown, std::int32_t min, std::int32_t max, std::int32_t multiplier) {
    const std::int64_t m = multiplier == 0 ? 1 : multiplier;
    std::int64_t lo = min / m, hi = max / m;
    // A negative multiplier reverses the limits: 0 to 100 with -10 becomes 0 to -10 and must be
    // swapped.
    if (lo > hi) std::swap(lo, hi);
    return shown >= lo && shown <= hi;
}

// A changed state fires at once, then after 20 units, then 19, and so on until every poll fires.
int SpinRepeat::Poll(int state, std::uint32_t now) {
    if (state == 0) return 0;
    if (state != state_) {
        state_ = state;
        delay_ = 20;
        due_ = now;
    }
    // The signed difference keeps the comparison right when the unsigned clock wraps.
    if (std::int32_t(now - due_) < 0) return 0;
    due_ = now + std::uint32_t(delay_);
    delay_ = std::max(0, delay_ - 1);
    return state_ == 1 ? 103 : 104;
}

NumEditValue::NumEditValue(std::int32_t min, std::int32_t max, std::int32_t multiplier, std::int32_t increment)
    : multiplier_(multiplier ? multiplier : 1), increment_(increment ? increment : 1) {
    // Limits of 0 and 0 count as not given and leave the members' declared defaults.
    if (min != 0 || max != 0) min_ = min, max_ = max;
}

// The remainder is lost: 1250 with multiplier 100 shows 12, which Store turns into 1200.
std::string NumEditValue::TextOf(std::int32_t value) const {
    return std::to_string(std::int64_t(value) / multiplier_);
}

// Text without leading digits reads as 0. Eleven characters are enough for -2147483648 and keep n
// far from 64-bit overflow.
std::int64_t NumEditValue::Shown(std::string_view text) const {
    // As the toolbox reads a number: an optional sign, then digits; other characters end it.
    text = text.substr(0, 11);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
    return negative ? -n : n;
}

bool NumEditValue::CanCommit(std::string_view text) const {
    return SpinInRange(Shown(text), min_, max_, multiplier_);
}

bool NumEditValue::Store(std::string_view text, std::int32_t* value) const {
    std::int64_t v;
    // The product can exceed even 64 bits, hence the checked multiply. The exact limits are tested
    // here, while CanCommit compares in divided units. On failure the value is left alone.
    if (__builtin_mul_overflow(Shown(text), std::int64_t(multiplier_), &v) || v < min_ || v > max_) return false;
    *value = std::int32_t(v);
    return true;
}

bool NumEditValue::Step(std::int32_t* value, bool up, bool ctrl) const {
    return SpinStep(value, increment_, min_, max_, up, ctrl);
}

bool NumEditValue::TakesKey(int character, int keyCode) {
    // These key codes pass whatever character comes with them.
    if (keyCode == 8 || keyCode == 9 || keyCode == 46) return true;
    return (character >= '0' && character <= '9') || character == '-';
}

// Tries below the field, then above, then the side that overflows less. With field top 100, bottom
// 120 and five lines of 16, below spans 122 to 208; if the room ends at 200, above is used, 12 to
// 98.
Rect PlaceDropDown(const Rect& field, std::int32_t width, std::int32_t height, std::int32_t lineHeight,
                   std::int32_t lines, const Rect& room) {
    const std::int32_t w = width ? width : field.Width();
    const std::int32_t h = height ? height : lineHeight * lines;
    const Rect below{field.left, field.bottom + 2, field.left + w, field.bottom + 2 + h + 6};
    const Rect above{field.left, field.top - 2 - h - 6, field.left + w, field.top - 2};
    if (below.bottom <= room.bottom) return below;
    if (above.top >= room.top) return above;
    const std::int64_t overBelow = std::int64_t(below.bottom) - room.bottom;
    const std::int64_t overAbove = std::int64_t(room.top) - above.top;
    if (overBelow < overAbove) return Rect{below.left, below.top, below.right, room.bottom - 6};
    // Counts the whole rows that fit above, at least one: top 100, room top 0 and line height 20
    // give 4. The list's bottom edge stays next to the field.
    const std::int32_t n = std::max<std::int32_t>(1, lineHeight > 0 ? (field.top - room.top - 6) / lineHeight : 1);
    return Rect{above.left, field.top - 2 - n * lineHeight - 6, above.right, above.bottom};
}

// ---- CLongField ----

CLongField::~CLongField() {
    // The field owns these two handles. A list or format found through the parent is only read,
    // never kept here.
    DisposeHandle(&enums_);
    DisposeHandle(&format_);
}

// Hands out the address of the member itself, so writing through it bypasses SetText and SetData.
void* CLongField::PropertyPlace(std::uint32_t id) {
    switch (id) {
        case pid::kEnums: return &enums_;
        case pid::kValue: return &value_;
        case pid::kMultiplier: return &multiplier_;
        case pid::kMin: return &min_;
        case pid::kMax: return &max_;
        case pid::kIncrement: return &increment_;
        case pid::kSprintfFmt: return &format_;
        default: return CField::PropertyPlace(id);
    }
}

std::int32_t CLongField::SetData(const void* data, std::int32_t length) {
    return bytes::SignedOfLength(data, length, &value_) ? length : 0;
}

std::int32_t CLongField::GetData(void* buffer, std::int32_t size) {
    if (!buffer || size < 4) return 0;
    std::memcpy(buffer, &value_, 4);
    return 4;
}

// The field's own list wins, then the one of an enclosing box array, then the parent's extra data.
std::string CLongField::GetEnums() const {
    if (enums_) return HandleText(enums_);
    if (parent_ && parent_->GetBoxType() == code::kBoxArray) {
        // The casts are unchecked and depend on the box type test just before.
        const LBHandle h = static_cast<const CFixedList*>(static_cast<const CGroup*>(parent_))->Enums();
        if (h) return HandleText(h);
    }
    if (parent_)
        if (const COtherExtraData* x = parent_->FindExtraData(key::kChoices)) return HandleText(x->data_);
    return {};
}

bool CLongField::ChoiceName(std::string* name) const {
    const std::string list = GetEnums();
    if (list.empty()) return false;
    // With duplicate values, the first entry gives the name.
    for (const Choice& c : ParseChoices(list)) {
        if (c.value == value_) {
            *name = c.name;
            return true;
        }
    }
    return false;
}

std::string CLongField::FormatValue() const {
    std::string name;
    if (ChoiceName(&name)) return name.substr(0, 255);
    std::string format;
    if (format_) format = HandleText(format_);
    else if (parent_)
        if (const COtherExtraData* x = parent_->FindExtraData(key::kFormat)) {
            const std::string p = HandleText(x->data_);
            // The parent's format starts with a length byte, unlike the field's own. The min
            // guards against a length larger than the data.
            if (!p.empty()) format = p.substr(1, std::min<std::size_t>(std::uint8_t(p[0]), p.size() - 1));
        }
    return FormatNumber(value_, multiplier_, format).substr(0, 255);
}

std::int32_t CLongField::SetText(const char* text, std::int32_t length) {
    if (!text || length < 0) return 0;
    // 255 is the most that the length byte of the PString below can hold.
    const std::string t(text, std::size_t(std::min(length, 255)));
    const std::string list = GetEnums();
    if (!list.empty())
        for (const Choice& c : ParseChoices(list))
            if (SameNoCase(c.name, t)) {
                value_ = c.value;
                return std::int32_t(t.size());
            }
    PString p;
    p[0] = std::uint8_t(t.size());
    std::memcpy(p + 1, t.data(), t.size());
    std::int32_t n = 0;
    StringToNum(p, &n);
    value_ = n;
    return std::int32_t(t.size());
}

std::int32_t CLongField::GetText(char* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return 0;
    const std::string s = FormatValue();
    // One byte is kept for the terminator, which the returned count leaves out.
    const std::size_t n = std::min<std::size_t>(s.size(), std::size_t(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return std::int32_t(n);
}

Result CLongField::AddExtraData(std::int32_t k, const void* data, std::uint32_t length) {
    if (k == key::kChoices) {
        // The choice list stays in the field; PtrToXHand needs an existing handle to fill, so an
        // empty one is made on first use.
        if (!enums_ && !(enums_ = NewHandle(0))) return kErrHandleNoMemory;
        return PtrToXHand(data, enums_, length);
    }
    return CField::AddExtraData(k, data, length);
}

// ---- the kinds of numbers ----

void CNumeric::Init(std::uint32_t attrs, std::int16_t id, const Rect& bounds) {
    Rect r = bounds;
    // A framed field grows by 2 on each side before the base class sees the bounds.
    if (attrs & attr::kFramed) r = Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
    CLongField::Init(attrs, id, r);
}

bool CNumeric::Spin(bool up, bool ctrl) { return EditValue().Step(&value_, up, ctrl); }

std::int32_t CGauge::BarWidth(std::int32_t inner) const {
    const std::int64_t v = std::clamp(value_, 0, 100);
    // Adding 50 rounds to the nearest unit: inner 33 at 50 percent gives 17.
    return std::int32_t((std::int64_t(inner) * v + 50) / 100);
}

void* CEnum::PropertyPlace(std::uint32_t id) { return id == pid::kCmd ? &cmd_ : CLongField::PropertyPlace(id); }

// Row numbers skip separators, so they differ from list positions. SelectedRow and StoreRow must
// both count through here to agree.
std::vector<Choice> CEnum::Rows() const {
    std::vector<Choice> rows;
    for (Choice& c : ParseChoices(GetEnums()))
        if (!c.separator) rows.push_back(std::move(c));
    return rows;
}

std::int32_t CEnum::SelectedRow() const {
    const auto rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value == value_) return std::int32_t(i);
    return -1;
}

bool CEnum::StoreRow(std::int32_t row) {
    const auto rows = Rows();
    if (row < 0 || std::size_t(row) >= rows.size()) return false;
    value_ = rows[std::size_t(row)].value;
    return true;
}

std::string CDate::FormatValue() const {
    std::string name;
    if (ChoiceName(&name)) return name;
    PString date, time;
    // The value is read as unsigned, so negative numbers become late dates instead of early ones.
    IUDateString(std::uint32_t(value_), kLongDate, date);
    IUTimeString(std::uint32_t(value_), 1, time);
    return std::string(reinterpret_cast<const char*>(date + 1), date[0]) + " " +
           std::string(reinterpret_cast<const char*>(time + 1), time[0]);
}

// Only a choice name takes precedence; the multiplier and format are not used.
std::string CPeriod::FormatValue() const {
    std::string name;
    if (ChoiceName(&name)) return name;
    return PeriodText(value_);
}

}  // namespace tw::forms
