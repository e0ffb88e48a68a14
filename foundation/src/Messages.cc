// Message strings, alerts and the chain of resource files.
#include "tw/foundation/Messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/CharTables.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Shell.h"

namespace tw::foundation {

namespace {

// Longest format taken from the string table; longer ones are cut. It also sizes the text buffers
// of VFormatIndString and ReportMessage, so changing it changes their stack use.
constexpr std::size_t kMaxFormat = 512;
constexpr std::size_t kLineSize = 1024;
constexpr int kMaxNestedAlerts = 3;

// Module the numbered strings come from. While it is null, LoadString falls back to
// ProgramModule().
ResModule* gStringModule = nullptr;
// The four slots of the chain, any of which may be null. They are plain pointers that nothing here
// deletes, so a file must stay alive until its slot is set to something else. Single lookups ask
// A, B, D, C; the walks that enumerate, release, purge or check handles ask A, D, C.
CResFile* gSlotA = nullptr;
CResFile* gSlotB = nullptr;
CResFile* gSlotC = nullptr;
CResFile* gSlotD = nullptr;
MessageHook gHook = nullptr;
int gAlertDepth = 0;

// Holds a single alert: queueing another before TakePendingAlert has fetched the first replaces
// it.
struct PendingAlert {
    int kind = 0;
    Result code = 0;
    PString parameter = {0};
    bool pending = false;
} gPending;

// Maps a list and a one-based index to a string id, 16 ids to a list. List 161, index 1 gives 161
// * 16 + 0 = 2576. An index above 16 is not refused but runs on into the ids of the next lists:
// list 161, index 17 is the same string as list 162, index 1.
bool LoadString(int list, int index, std::string& text) {
    if (index < 1) return false;
    // Computed in 64 bits so that a large list number fails the range check instead of
    // overflowing. The top id, 0xFFFFF, is list 65535, index 16.
    const std::int64_t id = std::int64_t(list) * 16 + index - 1;
    if (id < 0 || id > 0xFFFFF) return false;
    return LoadModuleString(gStringModule ? gStringModule : ProgramModule(), std::uint32_t(id), text);
}

void MissingText(StringPtr dest, int list, int index) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "STR#%d:%d", list, index);
    CToPStrCopy(dest, buf);
}

// printf into out (size bytes, always terminated) with "%#s" taking a Pascal string. Each
// conversion is formatted on its own through snprintf; a conversion that would store into an
// argument (%n) or that is not known makes the whole result empty and false.
bool FormatBounded(char* out, std::size_t size, const char* format, va_list args) {
    std::string result;
    char piece[512];
    va_list ap;
    // Arguments are taken from a copy, which needs its own va_end. That is why errors set ok and
    // leave the loop instead of returning.
    va_copy(ap, args);
    bool ok = true;
    for (const char* p = format; *p && ok;) {
        if (*p != '%') {
            result += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            result += '%';
            ++p;
            continue;
        }
        std::string conversion = "%";
        bool pascal = false;
        // The test of *p comes first because strchr also finds the terminating zero, which would
        // carry the loop past the end of the format.
        while (*p && std::strchr("-+ #0'", *p)) {
            if (*p == '#') pascal = true;
            conversion += *p++;
        }
        // Values for '*' in the order they appear. number() runs at most twice, for width and for
        // precision, so two entries are enough.
        int star[2] = {0, 0}, stars = 0;
        auto number = [&]() {
            if (*p == '*') {
                star[stars++] = va_arg(ap, int);
                conversion += *p++;
                return;
            }
            while (std::isdigit(static_cast<unsigned char>(*p))) conversion += *p++;
        };
        number();
        if (*p == '.') {
            conversion += *p++;
            number();
        }
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
        // A format that ends inside a conversion, such as "100%", gives conv 0 and lands in the
        // default case, which fails the whole result.
        const char conv = *p ? *p++ : 0;
        conversion += length;
        conversion += conv;
        // Formats one value with the conversion text collected so far, passing the star values
        // ahead of it as printf expects. A piece longer than 511 characters is cut there, since
        // snprintf stays within the buffer.
        auto emit = [&](auto value) {
            if (stars == 2)
                std::snprintf(piece, sizeof piece, conversion.c_str(), star[0], star[1], value);
            else if (stars == 1)
                std::snprintf(piece, sizeof piece, conversion.c_str(), star[0], value);
            else
                std::snprintf(piece, sizeof piece, conversion.c_str(), value);
            result += piece;
        };
        switch (conv) {
            case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': {
                const bool isSigned = conv == 'd' || conv == 'i';
                // Each argument must be fetched with the type the caller passed, or every later
                // va_arg would read from the wrong place. Types shorter than int arrive promoted,
                // so "h" and "hh" are fetched as int or unsigned.
                if (length == "ll" || length == "q" || length == "j") {
                    if (isSigned) emit(va_arg(ap, long long)); else emit(va_arg(ap, unsigned long long));
                } else if (length == "l" || length == "z" || length == "t") {
                    if (isSigned) emit(va_arg(ap, long)); else emit(va_arg(ap, unsigned long));
                } else if (length.empty() || length == "h" || length == "hh") {
                    if (isSigned || conv == 'c') emit(va_arg(ap, int)); else emit(va_arg(ap, unsigned));
                } else {
                    ok = false;
                }
                break;
            }
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
                if (length == "L") emit(va_arg(ap, long double)); else emit(va_arg(ap, double));
                break;
            case 'p':
                emit(va_arg(ap, void*));
                break;
            case 's': {
                // Any length prefix on 's', as in "%ls", is refused, because the argument would
                // not be a char string.
                if (!length.empty()) {
                    ok = false;
                    break;
                }
                if (pascal) {
                    // A Pascal string: its characters, formatted as a C string without the '#'.
                    const auto* ps = va_arg(ap, const unsigned char*);
                    // Room for the longest Pascal string, 255 characters, and the terminator. A
                    // null pointer leaves it empty.
                    char c[256] = "";
                    if (ps) {
                        std::memcpy(c, ps + 1, ps[0]);
                        c[ps[0]] = 0;
                    }
                    // The '#' is only this formatter's mark for a Pascal string, so "%#-10s"
                    // reaches snprintf as "%-10s"; flags, width and precision still apply.
                    conversion.erase(conversion.find('#'), 1);
                    emit(static_cast<const char*>(c));
                } else {
                    const char* cs = va_arg(ap, const char*);
                    emit(cs ? cs : "(null)");
                }
                break;
            }
            default:
                ok = false;  // %n, or a conversion this formatter does not know
        }
        (void)start;
    }
    va_end(ap);
    // Drops the pieces already formatted, so the caller sees an empty string and not half a
    // message.
    if (!ok) result.clear();
    // StrNCopy counts characters without the terminator, hence size - 1; size must be at least 1.
    StrNCopy(out, result.c_str(), size - 1);
    return ok;
}

// The slots a walk asks, in order; lookups also ask B.
CResFile* const* LookupOrder() {
    // A static array refilled from the slots on each call, so the caller need not free it and a
    // change of slot shows up at the next call.
    static CResFile* order[4];
    order[0] = gSlotA, order[1] = gSlotB, order[2] = gSlotD, order[3] = gSlotC;
    return order;
}
CResFile* const* WalkOrder() {
    static CResFile* order[3];
    order[0] = gSlotA, order[1] = gSlotD, order[2] = gSlotC;
    return order;
}

// Adapts the chain's free functions to the interface CHandleStream asks for resources. The
// foundation:: qualifier is needed: without it each method would name itself.
class ChainSource : public ResourceSource {
public:
    LBHandle GetResource(std::uint32_t type, std::int16_t id) override { return foundation::GetResource(type, id); }
    LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name) override {
        return foundation::GetNamedResource(type, name);
    }
    void ReleaseResource(LBHandle h) override { foundation::ReleaseResource(h); }
};

}  // namespace

// ---- strings ----

void SetStringModule(ResModule* module) { gStringModule = module; }

// Always leaves something to show: the string, cut to 255 characters, or the MissingText marker.
// dest needs room for 256 bytes.
void GetIndString(StringPtr dest, int list, int index) {
    std::string text;
    if (!LoadString(list, index, text)) {
        MissingText(dest, list, index);
        return;
    }
    PStrFromBytes(dest, text.data(), int(text.size()), 255);
}

// Unlike GetIndString, a missing string gives an empty dest and 0, with no marker. size counts the
// terminator.
int GetIndCString(char* dest, int list, int index, std::size_t size) {
    if (!dest || size == 0) return 0;
    dest[0] = 0;
    std::string text;
    if (!LoadString(list, index, text)) return 0;
    StrNCopy(dest, text.c_str(), size - 1);
    return 1;
}

int GetIndStringPascal(StringPtr dest, int list, int index, std::size_t size) {
    if (!dest || size == 0) return 0;
    std::string text;
    const int found = LoadString(list, index, text) ? 1 : 0;
    // size includes the length byte, so a buffer of 32 takes up to 31 characters; beyond 256 the
    // extra room goes unused.
    PStrFromBytes(dest, text.data(), int(text.size()), int(std::min<std::size_t>(size - 1, 255)));
    return found;
}

// Each hundred of codes has its own group of lists: 4102 becomes list 410, index 2, which is id
// 6561. Indexes up to 99 stay within the 160 ids before the next group. A multiple of 100 or a
// negative code gives an index below 1 and so ends in the MissingText marker.
void GetMessageIndString(Result code, StringPtr dest) { GetIndString(dest, code / 100 * 10, code % 100); }

// Returns 0 both for a string that is not there and for a format that FormatBounded rejects; dest
// is empty in either case.
int VFormatIndCString(char* dest, std::size_t size, int list, int index, va_list args) {
    if (!dest || size == 0) return 0;
    dest[0] = 0;
    std::string format;
    if (!LoadString(list, index, format)) return 0;
    if (format.size() > kMaxFormat) format.resize(kMaxFormat);
    return FormatBounded(dest, size, format.c_str(), args) ? 1 : 0;
}

int FormatIndCString(char* dest, std::size_t size, int list, int index, ...) {
    va_list args;
    va_start(args, index);
    const int found = VFormatIndCString(dest, size, list, index, args);
    va_end(args);
    return found;
}

int VFormatIndString(StringPtr dest, int list, int index, va_list args) {
    char buf[kMaxFormat + 256];
    const int found = VFormatIndCString(buf, sizeof buf, list, index, args);
    // The result is formatted in a larger C buffer first, and what exceeds 255 characters is cut
    // here.
    CToPStrCopy(dest, found ? buf : "");
    return found;
}

int FormatIndString(StringPtr dest, int list, int index, ...) {
    va_list args;
    va_start(args, index);
    const int found = VFormatIndString(dest, list, index, args);
    va_end(args);
    return found;
}

// ---- message lines, boxes and alerts ----

char* FormatMessageLine(int separatorKind, Result code1, Result code2, const char* text, char* dest,
                        std::size_t size) {
    // The parts are joined as code texts, own text, then the codes in brackets. With blanks, code1
    // 0, code2 4102 and text "abc", the line is the message for 4102 followed by " abc [4102]".
    // Two nonzero codes are shown as "[code1:code2]". A code of 0 counts as absent.
    if (!dest || size == 0) return dest;
    const char* sep = separatorKind == kBlanks ? " " : "\n\n";
    std::string line;
    PString codeText;
    if (code1 != 0) {
        GetMessageIndString(code1, codeText);
        line.append(reinterpret_cast<const char*>(codeText) + 1, codeText[0]).append(sep);
    }
    if (code2 != 0) {
        GetMessageIndString(code2, codeText);
        line.append(reinterpret_cast<const char*>(codeText) + 1, codeText[0]).append(sep);
    }
    const bool hasText = text && text[0];
    if (hasText) line += text;
    if (code1 != 0 || code2 != 0) {
        // Each code text already brought its own separator, so one more is needed only when text
        // stands between them and the tag.
        if (hasText) line += sep;
        char tag[40];
        if (code1 != 0 && code2 != 0)
            std::snprintf(tag, sizeof tag, "[%d:%d]", int(code1), int(code2));
        else
            std::snprintf(tag, sizeof tag, "[%d]", int(code1 != 0 ? code1 : code2));
        line += tag;
    }
    StrNCopy(dest, line.c_str(), size - 1);
    return dest;
}

// The text is copied to a C string first; 256 bytes hold the longest Pascal string and its
// terminator.
int ShowMessageAlert(Result code, ConstStringPtr text) {
    char c[256] = "";
    if (text) PToCStrCopy(c, text);
    return ShowMessageAlertKind(0, code, c);
}

int ShowMessageAlertKind(Result code1, Result code2, const char* text) {
    char line[kLineSize];
    FormatMessageLine(kBlanks, code1, code2, text, line, sizeof line);
    // Logged before the nesting check, so an alert that is not shown still leaves a trace.
    DebugPrintf("Msg: %s\n", line);
    FormatMessageLine(kLineBreaks, code1, code2, text, line, sizeof line);
    // With three alerts already up, a fourth is dropped and answers 0, which keeps an alert that
    // triggers further alerts from stacking boxes without end.
    if (gAlertDepth >= kMaxNestedAlerts) return 0;
    ++gAlertDepth;
    const int answer = ShowMessageBox(std::string(), std::string(line), BoxButtons::kOk, BoxIcon::kNone);
    --gAlertDepth;
    return answer;
}

int ShowMessageBox(const char* text, const char* title, int buttonSet) {
    // buttonSet is the index into this table, so the range check below has to change with its
    // length.
    static const BoxButtons kSets[] = {BoxButtons::kOk, BoxButtons::kOkCancel, BoxButtons::kYesNo,
                                       BoxButtons::kYesNoCancel};
    if (buttonSet < 0 || buttonSet > 3) return 0;
    std::string t;
    if (title) {
        t = title;
    } else {
        PString p;
        // Only a null title gets the default from list 161, index 1; an empty one is used as
        // given.
        GetIndString(p, 161, 1);
        t.assign(reinterpret_cast<const char*>(p) + 1, p[0]);
    }
    // Passing std::string arguments selects the overload that takes BoxButtons and BoxIcon, not
    // this function again. Any id other than cancel, yes and no counts as OK.
    switch (ShowMessageBox(t, std::string(text ? text : ""), kSets[buttonSet], BoxIcon::kNone)) {
        case kIdCancel: return kAnswerCancel;
        case kIdYes: return kAnswerYes;
        case kIdNo: return kAnswerNo;
        default: return kAnswerOk;
    }
}

void QueueAlert(Result code, ConstStringPtr parameter) { QueueAlertKind(0, code, parameter); }

// The parameter is copied, so the caller's string may go away before the alert is taken. A null
// one is stored as empty, which clears what an earlier alert left.
void QueueAlertKind(int kind, Result code, ConstStringPtr parameter) {
    gPending.kind = kind;
    gPending.code = code;
    if (parameter)
        PStrCopy(gPending.parameter, parameter);
    else
        gPending.parameter[0] = 0;
    gPending.pending = true;
}

// Hands the queued alert over once: a second call returns false until something is queued again.
// Any of the pointers may be null if that part is not wanted.
bool TakePendingAlert(int* kind, Result* code, StringPtr parameter) {
    if (!gPending.pending) return false;
    gPending.pending = false;
    if (kind) *kind = gPending.kind;
    if (code) *code = gPending.code;
    if (parameter) PStrCopy(parameter, gPending.parameter);
    return true;
}

// A null hook sends ReportMessage back to DebugPrintf.
void SetMessageHook(MessageHook hook) { gHook = hook; }

void ReportMessage(Result code1, Result code2, const char* format, ...) {
    char text[kMaxFormat];
    text[0] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        // The result is not checked: a rejected format leaves text empty, and the codes are still
        // reported.
        FormatBounded(text, sizeof text, format, args);
        va_end(args);
    }
    char line[kLineSize];
    FormatMessageLine(kBlanks, code1, code2, text, line, sizeof line);
    if (gHook)
        gHook(line);
    else
        DebugPrintf("%s\n", line);
}

// ---- the chain ----

void SetCurResFile(CResFile* file) { gSlotA = file; }
void SetAuxResFile(CResFile* file) { gSlotB = file; }
void SetAppResFile(CResFile* file) { gSlotC = file; }
void SetPrefsResFile(CResFile* file) { gSlotD = file; }
CResFile* GetCurResFile() { return gSlotA; }
CResFile* GetAuxResFile() { return gSlotB; }
CResFile* GetAppResFile() { return gSlotC; }
CResFile* GetPrefsResFile() { return gSlotD; }

// The first slot that has the resource wins, so one in the current file hides the same type and id
// in the app file. Returns 0 when no slot has it.
LBHandle GetResource(std::uint32_t type, std::int32_t id) {
    CResFile* const* order = LookupOrder();
    for (int i = 0; i < 4; ++i)
        if (order[i])
            if (LBHandle h = order[i]->GetResource(type, id)) return h;
    return 0;
}

LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name) {
    CResFile* const* order = LookupOrder();
    for (int i = 0; i < 4; ++i)
        if (order[i])
            if (LBHandle h = order[i]->GetNamedResource(type, name)) return h;
    return 0;
}

// Returns how many resources were offered over all walked slots. A null callback just counts them.
// A resource offered by two slots is counted twice, as nothing here compares ids.
int EnumResources(std::uint32_t type, ResourceCallback callback, void* context) {
    struct Count {
        ResourceCallback callback;
        void* context;
        int offered;
    } count{callback, context, 0};
    // Captures nothing; the counter and the caller's own context travel through the context
    // pointer instead. The caller's answer is passed back to ForEachResource, but the loop over
    // the slots goes on whatever it was.
    auto counting = [](std::uint32_t t, std::int32_t id, ConstStringPtr name, void* c) {
        auto* n = static_cast<Count*>(c);
        ++n->offered;
        return n->callback ? n->callback(t, id, name, n->context) : 0;
    };
    CResFile* const* order = WalkOrder();
    for (int i = 0; i < 3; ++i)
        if (order[i]) order[i]->ForEachResource(type, counting, &count);
    return count.offered;
}

Result ReleaseResource(LBHandle h) {
    CResFile* const* order = WalkOrder();
    for (int i = 0; i < 3; ++i) {
        // Each file is given a fresh copy to work on, so the next slot is still asked about the
        // original handle. The first file that answers 0 ends the search.
        LBHandle copy = h;
        if (order[i] && order[i]->ReleaseResource(&copy) == 0) return 0;
    }
    return kResErrNotFound;
}

void PurgeResources() {
    CResFile* const* order = WalkOrder();
    for (int i = 0; i < 3; ++i)
        if (order[i]) order[i]->PurgeResources();
}

int ResChainOwnsHandle(LBHandle h) {
    CResFile* const* order = WalkOrder();
    // FindHandle answers 0 when the file has the handle, so 0 here means yes.
    for (int i = 0; i < 3; ++i)
        if (order[i] && order[i]->FindHandle(h) == 0) return 1;
    return 0;
}

// Connects the program's own resources to the services that use them: slot C, the string module,
// the shell strings, the character tables and the handle streams. Without a program module it
// returns false before changing anything.
bool InstallAppResources() {
    ResModule* module = ProgramModule();
    if (!module) return false;
    // Static because slot C keeps its address after this function returns; source below is static
    // for the same reason.
    static CWinResFile app;
    app.Init(module);
    SetAppResFile(&app);
    SetStringModule(module);
    // Shell ids are used as they come, without the list and index arithmetic of LoadString. The
    // module is read at each call, so a later SetStringModule takes effect here as well.
    SetShellStringSource([](int id, std::string& text) {
        return id >= 0 && LoadModuleString(gStringModule, std::uint32_t(id), text);
    });
    // Reads the table through the chain, so an earlier slot can replace the app file's copy. It
    // copies no more than the smaller of the buffer and the resource, and returns the byte count,
    // or 0 if there is nothing to read.
    SetCharTableReader([](std::uint8_t* buffer, std::size_t size) -> std::size_t {
        LBHandle h = GetResource(FourCC("CHST"), 128);
        if (!h) return 0;
        std::uint32_t n = std::uint32_t(std::min<std::size_t>(size, GetHandleSize(h)));
        return GetHandleData(h, buffer, &n) == 0 ? n : 0;
    });
    static ChainSource source;
    CHandleStream::SetResourceSource(&source);
    return true;
}

}  // namespace tw::foundation
