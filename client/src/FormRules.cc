/*
 * Turns form fields, message option commands and send or forward choices into the bytes of
 * requests, and settles small form rules such as template choice, split size and quoting. The
 * functions keep no state between calls: results go out through return values or reference
 * parameters. In a field update the header words are in host byte order while the type word and
 * numeric value behind them are big-endian, so the two kinds of helper can't be swapped. Records
 * built by ItemRecordFor have the layout that EncodeSendRequest and EncodeForwardRequest read
 * back.
 */
#include "tw/client/FormRules.h"

#include <algorithm>
#include <cstring>

#include "tw/comm/Charset.h"
#include "tw/foundation/Debug.h"

namespace tw::client {

namespace {
// Cuts the value to its low 16 bits and keeps the machine's own byte order: on a little-endian
// host 0x0102 goes out as 02 01, where PutBe16 gives 01 02.
void PutHost16(std::vector<std::uint8_t>& out, std::int32_t v) {
    std::int16_t w = std::int16_t(v);
    std::uint8_t b[2];
    std::memcpy(b, &w, 2);
    out.insert(out.end(), b, b + 2);
}
void PutBe16(std::vector<std::uint8_t>& out, std::int32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutBe16(out, std::int32_t(v >> 16));
    PutBe16(out, std::int32_t(v & 0xFFFF));
}
}  // namespace

// The check box flag wins over the property. An unlisted data kind gives -1, while an unlisted
// property gives its own number plus 1000, so 15 becomes 1015; both are logged, and callers get no
// other sign of failure.
std::int32_t PropToFldType(int propId, int dataKind, bool checkBox) {
    if (checkBox) return kFldCheck;
    switch (propId) {
        case 9:
        case 10:
            return kFldText;
        case 11:
        case 12:
            switch (dataKind) {
                case 2: return kFldShort;
                case 3:
                case 11: return kFldLong;
                case 7:
                case 8:
                case 10:
                case 13: return kFldText;
                default:
                    foundation::DebugPrintf("PropDataKindToFldType unhandled DataKind:%d\n", dataKind);
                    return -1;
            }
        case 13: return kFldData;
        case 14: return kFldNone;
        case 28: return kFldRawData;
        default:
            foundation::DebugPrintf("PropToFldType: Validation default PropID\n");
            return propId + 1000;
    }
}

// Builds the type word and value in v first, because the header must carry their size. The output
// is reset at the start, so an error return leaves an empty message rather than a half-built one.
Result EncodeFieldUpdate(std::int16_t objId, std::int32_t fieldId, std::int32_t index, std::int32_t type,
                         const FieldValue& value, FieldUpdate& out) {
    out = FieldUpdate{};
    std::vector<std::uint8_t> v;  // type word and value
    switch (type) {
        case kFldText: {
            PutBe16(v, kFldText);
            std::size_t len = value.text.size();
            // The 3 counts the type word and the length byte. Text that fits goes inline,
            // converted to the wire character set here.
            if (len + 3 < kMaxInlineField) {
                v.push_back(std::uint8_t(len));
                for (char c : value.text) v.push_back(comm::HostToWireChar(std::uint8_t(c)));
            } else {
                // Longer text leaves just its length byte inline, capped at 255, and travels in
                // followingData still in host characters; followingIsText marks it as text for
                // whoever sends it.
                v.push_back(std::uint8_t(std::min<std::size_t>(len, 255)));
                out.followingData.assign(value.text.begin(), value.text.end());
                out.followingIsText = true;
                v.resize(3);
            }
            break;
        }
        case kFldCheck:
        case kFldShort:
            PutBe16(v, type);
            PutBe16(v, value.number);
            break;
        case kFldLong:
            // An enumeration whose upper 16 bits are zero is sent as a short: 40000 (0x9C40)
            // qualifies, but 70000 does not, and neither does -1, whose upper bits are set.
            if ((std::uint32_t(value.number) >> 16) == 0 && value.enumeration) {
                PutBe16(v, kFldShort);
                PutBe16(v, value.number);
            } else {
                PutBe16(v, kFldLong);
                PutBe32(v, std::uint32_t(value.number));
            }
            break;
        case kFldNone:
            PutBe16(v, kFldNone);
            break;
        case kFldData:
        case kFldRawData:
            // Checked before anything is written, so oversized data yields the alert code and no
            // message.
            if (value.data.size() > kMaxFieldData) return kAlertDataTooLarge;
            PutBe16(v, type);
            out.followingData = value.data;
            break;
        default:
            foundation::DebugPrintf("Missing case form validation switch\n");
            return 1017;
    }
    // The offset counts from the type word, not from the start of the message: 3 for long text, 2
    // for data. With nothing following it keeps its default.
    if (!out.followingData.empty()) out.followingAt = v.size();
    PutHost16(out.message, objId);
    PutHost16(out.message, fieldId);
    PutHost16(out.message, index);
    PutHost16(out.message, 0);
    // This size covers the type word and inline value but not followingData. It closes a ten-byte
    // header of five words.
    PutHost16(out.message, std::int32_t(v.size()));
    out.message.insert(out.message.end(), v.begin(), v.end());
    return 0;
}

// These ranges match the commands ApplyOptionCommand handles, so a command added to one must be
// added to the other.
bool IsOptionCommand(std::int32_t c) { return (c >= 300 && c <= 302) || (c >= 308 && c <= 311) || (c >= 316 && c <= 322); }

// The two ranges are exclusive choices that replace a bit field, while 316 to 322 flip one bit
// each, so sending one of those twice restores the old state. Returns false, with the options
// untouched, for other commands.
bool ApplyOptionCommand(std::int32_t command, MessageOptions& o) {
    if (command >= 300 && command <= 302) {
        // Keeps the low five bits and puts the choice in the top three: 302 stores 2 << 5, which
        // is 0x40.
        o.first = std::uint8_t((o.first & 0x1F) | ((command - 300) << 5));
    } else if (command >= 308 && command <= 311) {
        // Replaces bits 2 to 4 and leaves the rest: 311 stores 3 << 2, which is 0x0C.
        o.first = std::uint8_t((o.first & ~0x1C) | ((command - 308) << 2));
    } else if (command == 316) {
        o.first ^= 0x01;
    } else if (command == 317) {
        o.first ^= 0x02;
    } else if (command == 318) {
        o.second ^= 0x80;
    } else if (command == 319) {
        o.second ^= 0x20;
    } else if (command == 320) {
        o.second ^= 0x40;
    } else if (command == 321) {
        o.second ^= 0x08;
    } else if (command == 322) {
        o.second ^= 0x10;
    } else {
        return false;
    }
    return true;
}

// The masks must stay paired with those in ApplyOptionCommand; they do not follow command order,
// as 319 is 0x20 and 320 is 0x40.
bool OptionChecked(std::int32_t command, const MessageOptions& o) {
    if (command >= 300 && command <= 302) return o.Priority() == command - 300;
    if (command >= 308 && command <= 311) return o.Sensitivity() == command - 308;
    switch (command) {
        case 316: return o.first & 0x01;
        case 317: return o.first & 0x02;
        case 318: return o.second & 0x80;
        case 319: return o.second & 0x20;
        case 320: return o.second & 0x40;
        case 321: return o.second & 0x08;
        case 322: return o.second & 0x10;
        default: return false;
    }
}

std::vector<std::uint8_t> EncodeOptionUpdate(std::int16_t objId, const MessageOptions& options) {
    std::vector<std::uint8_t> m;
    PutHost16(m, objId);
    PutHost16(m, 3);
    PutHost16(m, 0);
    m.push_back(options.first);
    m.push_back(options.second);
    return m;
}

// Gives a 126-byte record: 70 bytes copied from the caller, zeros up to 120, then -1 and the
// object id in host order. A null source leaves the first part zero; otherwise 70 bytes must be
// readable.
std::vector<std::uint8_t> ItemRecordFor(const std::uint8_t* itemInfo70, std::int16_t objId) {
    std::vector<std::uint8_t> r(126, 0);
    if (itemInfo70) std::memcpy(r.data(), itemInfo70, 70);
    std::int16_t minusOne = -1;
    std::memcpy(r.data() + 120, &minusOne, 2);
    std::memcpy(r.data() + 122, &objId, 2);
    return r;
}

namespace {
std::int16_t RecordWord(const std::vector<std::uint8_t>& r, int at) {
    std::int16_t v = 0;
    // A record too short for the word reads as 0, which makes the request encoders fall back to
    // ownId.
    if (r.size() >= std::size_t(at + 2)) std::memcpy(&v, r.data() + at, 2);
    return v;
}
}  // namespace

std::vector<std::uint8_t> EncodeSendRequest(const std::vector<std::uint8_t>& record, std::int16_t ownId, int flag) {
    std::int16_t target = RecordWord(record, 122);
    std::vector<std::uint8_t> m;
    // Ids below 1 count as no target, so the request then names ownId.
    PutHost16(m, target >= 1 ? target : ownId);
    PutHost16(m, RecordWord(record, 120));
    PutHost16(m, flag);
    return m;
}

std::vector<std::uint8_t> EncodeForwardRequest(const std::vector<std::uint8_t>& record, std::int16_t ownId) {
    std::int16_t target = RecordWord(record, 122);
    std::vector<std::uint8_t> m;
    PutHost16(m, target >= 1 ? target : ownId);
    PutHost16(m, RecordWord(record, 120));
    return m;
}

const char* TemplateTypeFor(std::int32_t formId) { return formId >= 128 && formId <= 7999 ? "TWuf" : "TWft"; }

// Tries the form's own type, then "TWfs" with the same id, then the fallback "TWft" 95. Form 200
// asks for "TWuf" 200, "TWfs" 200, "TWft" 95; form 0 is looked up as 141. If none exists, type and
// id keep their old values.
bool ChooseTemplate(std::int32_t formId, const std::function<bool(const char*, std::int32_t)>& exists,
                    std::string& type, std::int32_t& id) {
    std::int32_t first = formId == 0 ? 141 : formId;
    const char* firstType = formId == 0 ? "TWuf" : TemplateTypeFor(formId);
    const std::pair<const char*, std::int32_t> tries[] = {{firstType, first}, {"TWfs", first}, {"TWft", 95}};
    for (const auto& [t, i] : tries) {
        if (exists(t, i)) {
            type = t;
            id = i;
            return true;
        }
    }
    return false;
}

std::int32_t FormIdForStyle(std::int32_t formId, int windowStyle) {
    if ((windowStyle == 5 || windowStyle == 22) && formId == 0) return 96;
    return formId;
}

std::int32_t SplitPercent(std::int32_t formHeight, std::int32_t windowHeight) {
    // A window without height gives 101, one above the 100 that equal heights produce, and avoids
    // dividing by zero.
    if (windowHeight <= 0) return 101;
    // The 64-bit arithmetic keeps the multiplication from overflowing. Heights 99 and 199 give 100
    // * 100 / 200 = 50.
    return std::int32_t((std::int64_t(formHeight) + 1) * 100 / (std::int64_t(windowHeight) + 1));
}

bool AttachmentEntry(const std::uint8_t* body, std::size_t length, std::uint8_t entry[64]) {
    // The entry starts after 8 bytes, so 72 are needed; a shorter body leaves the caller's buffer
    // as it was.
    if (!body || length < 8 + 64) return false;
    std::memcpy(entry, body + 8, 64);
    return true;
}

// Limits the selection to the text, whose length must not be negative. An empty selection means
// the whole text when quoting and nothing otherwise.
std::pair<std::int32_t, std::int32_t> QuoteRange(std::int32_t selStart, std::int32_t selEnd, std::int32_t length,
                                                 bool withQuote) {
    selStart = std::clamp(selStart, 0, length);
    // Using selStart as the lower bound collapses a reversed selection: 10 to 4 becomes 10 to 10,
    // which then counts as empty.
    selEnd = std::clamp(selEnd, selStart, length);
    if (selStart == selEnd) return withQuote ? std::make_pair(0, length) : std::make_pair(0, 0);
    return {selStart, selEnd};
}

// Replaces each "^1" with the author and drops newlines of the form: "^1 wrote:\n" with Ann gives
// "Ann wrote:". The author's text is copied unscanned, and a '^' before anything else stays.
std::string QuoteHeader(const std::string& author, const std::string& form) {
    std::string out;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '^' && i + 1 < form.size() && form[i + 1] == '1') {
            out += author;
            ++i;
        } else if (form[i] != '\n') {
            out += form[i];
        }
    }
    return out;
}

}  // namespace tw::client
