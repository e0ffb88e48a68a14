/*
 * Runs a modem's command dialogue as a state machine. StepModem puts the command for state_ into
 * line_, ModemByte collects the answer a byte at a time, and HandleResponse classifies the
 * finished line and chooses the next state; ModemTimeout decides what silence means. OpenModem has
 * to come first, as it creates the command strings the other steps use. Response texts and numeric
 * codes are brought to one set of codes, which is then mapped to connect and carrier speeds.
 */
#include "tw/comm/ModemDialogue.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>

#include "tw/comm/CDLink.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/Ticks.h"
#include "tw/foundation/KeyWords.h"

namespace tw::comm {

namespace {

// Marks a deadline that does not run out: ModemTimeout returns at once when it finds this value.
constexpr std::uint32_t kNever = 0xFFFFFFFFu;
constexpr int kLineMax = 151;

// Each string slot takes 62 bytes, a length byte and up to 61 characters, so slot 3 begins 186
// bytes into strings.
#define TW_OFF(i) std::int16_t(offsetof(ModemDialogue, strings) + 62 * (i))
// The slot numbers have to agree with the order of kHayes, since LoadBuiltIn fills the same slots
// by position: the dial command is slot 3 in both.
const foundation::KeyWord kModemStringTable[] = {
    {"MDMATT", foundation::kKeyPString, TW_OFF(0), 61, 1150},
    {"MDMRESET", foundation::kKeyPString, TW_OFF(1), 61, 1151},
    {"MDMINIT", foundation::kKeyPString, TW_OFF(2), 61, 1152},
    {"MDMDIAL", foundation::kKeyPString, TW_OFF(3), 61, 1153},
    {"MDMTONE", foundation::kKeyPString, TW_OFF(4), 61, 1154},
    {"MDMPULSE", foundation::kKeyPString, TW_OFF(5), 61, 1155},
    {"MDMHUP", foundation::kKeyPString, TW_OFF(6), 61, 1156},
    {"MDMANS", foundation::kKeyPString, TW_OFF(7), 61, 1157},
    {"MDMOPT", foundation::kKeyPString, TW_OFF(8), 61, 1162},
    {"MDMHWHS", foundation::kKeyPString, TW_OFF(9), 61, 1158},
    {"MDMDTR", foundation::kKeyPString, TW_OFF(10), 61, 1159},
    {"MDMSPKR", foundation::kKeyPString, TW_OFF(11), 61, 1160},
    {"MDMCD", foundation::kKeyPString, TW_OFF(12), 61, 1161},
    {"", 0, 0, 0, 0},
};
#undef TW_OFF

// The built-in set for MODEM above 1: a Hayes-compatible modem.
const char* const kHayes[kModemStrings] = {
    "+++", "ATZ\r", "AT&F E0 V1 Q0\r", "ATD%s\r", "T", "P", "ATH0\r", "ATA\r", "AT%s\r", "&K3", "&D2", "M1", "&C1",
};

// Indexed by the result of ConnectSpeedCode. The order is not ascending: 14400 is 7, after 38400
// at 6.
const char* const kSpeedWords[9] = {"300", "1200", "2400", "4800", "9600", "19200", "38400", "14400", "57600"};

// The buffer at p needs max + 1 bytes, and max may not exceed 255 because the length is one byte.
// Longer text is cut.
void SetP(unsigned char* p, const std::string& s, std::size_t max) {
    std::size_t n = s.size() < max ? s.size() : max;
    p[0] = std::uint8_t(n);
    std::memcpy(p + 1, s.data(), n);
}
std::string FromP(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Reads at most 6 digits at s; -1 when there are none.
long ReadRate(const char* s) {
    // Reading stops at the first other character, so "57600/ARQ" gives 57600.
    long v = 0;
    int n = 0;
    while (n < 6 && std::isdigit(static_cast<unsigned char>(s[n]))) v = v * 10 + (s[n++] - '0');
    return n ? v : -1;
}

}  // namespace

// Matches by prefix, without regard to case, so text after the known words does no harm. The order
// of the tests matters wherever one word begins another.
int ClassifyModemResponse(const std::string& raw) {
    if (raw.empty() || raw[0] == 'A') return kRespIgnored;
    if (std::isdigit(static_cast<unsigned char>(raw[0]))) {
        // Numeric answers are passed on as the code itself. Nine digits at most keep the value
        // within an int.
        long v = 0;
        for (std::size_t i = 0; i < raw.size() && i < 9 && std::isdigit(static_cast<unsigned char>(raw[i])); ++i)
            v = v * 10 + (raw[i] - '0');
        return int(v);
    }
    std::string line = raw;
    for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto starts = [&](const char* w) { return line.compare(0, std::strlen(w), w) == 0; };
    if (starts("OK")) return kRespOK;
    // "CONNECT 2400/ARQ" gives 10, which ConnectSpeedCode turns into 2, the place of "2400" in
    // kSpeedWords.
    if (starts("CONNECT ")) {
        switch (ReadRate(line.c_str() + 8)) {
            case 1200: return 5;
            case 2400: return 10;
            case 4800: return 11;
            case 9600: return 12;
            case 14400: return 25;
            case 19200: return 14;
            case 57600: return 17;
            default: return 16;
        }
    }
    // Has to precede RING, which would match it too and make HandleResponse answer a call.
    if (starts("RINGING")) return kRespIgnored;
    if (starts("RING")) return kRespRing;
    if (starts("NO CARRIER")) return kRespNoCarrier;
    if (starts("ERROR")) return kRespError;
    if (starts("NO DIALTONE")) return kRespNoDialTone;
    if (starts("BUSY")) return kRespBusy;
    if (starts("NO ANSWER")) return kRespNoAnswer;
    if (starts("CARRIER ")) {
        switch (ReadRate(line.c_str() + 8)) {
            case -1: return 40;
            case 1200: return 46;
            case 2400: return 47;
            case 4800: return 48;
            case 9600: return 50;
            case 14400: return 51;
            case 19200: return 52;
            case 28800: return 53;
            case 57600: return 55;
            default: return 54;
        }
    }
    if (starts("PROTOCOL")) return kRespProtocol;
    // Reached only when no space follows the word, as the test for "CONNECT " has already returned
    // for the others.
    if (starts("CONNECT")) return kRespConnect;
    if (starts("CARRIER")) return 47;
    // Catches the remaining NO answers, so the specific ones have to be tested above it.
    if (starts("NO")) return kRespNoCarrier;
    return kRespIgnored;  // VOICE, and anything unknown
}

// The -1 also tells HandleResponse that the code does not report a connection.
int ConnectSpeedCode(int code) {
    switch (code) {
        case 1: return 0;
        case 5: return 1;
        case 10: return 2;
        case 11: case 18: return 3;
        case 12: case 13: return 4;
        case 14: case 21: return 5;
        case 15: case 16: return 6;
        case 25: return 7;
        case 17: return 8;
        default: return -1;
    }
}

// Carriers of 14400 and 19200 share 5, and 28800 gives 6; 7, which ConnectSpeedCode uses for
// 14400, does not occur here.
int CarrierSpeedCode(int code) {
    switch (code) {
        case 40: return 0;
        case 46: return 1;
        case 47: return 2;
        case 48: return 3;
        case 50: return 4;
        case 51: case 52: return 5;
        case 53: case 54: return 6;
        case 55: return 8;
        default: return -1;
    }
}

// Replaces the first %s with arg and turns %% into a single %. "ATD%s\r" with "T5551234" becomes
// "ATDT5551234\r". The argument is copied without being scanned, so a % in it stays, and a second
// %s stays as text.
std::string FormatModemCommand(const std::string& format, const std::string& arg) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !used) {
                out += arg;
                used = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    if (out.size() > std::size_t(kLineMax)) out.resize(kLineMax);
    return out;
}

void ModemDialogue::ReadDescription(const char* text) {
    if (text) foundation::ParseKeywordText(text, kModemStringTable, this, true);
}

// The modem number is not looked at: one set serves them all.
void ModemDialogue::LoadBuiltIn(int) {
    for (int i = 0; i < kModemStrings; ++i) SetP(strings[i], kHayes[i], 61);
}

// ---- the session's dialogue ----

Result CSessMdm::OpenModem(const LinkSettings& settings) {
    modem_ = std::make_shared<ModemDialogue>();
    // The built-in set goes in first so that the description, read afterwards, can replace single
    // strings.
    if (keys_.modem > 1) modem_->LoadBuiltIn(keys_.modem);
    if (settings.modemText) modem_->ReadDescription(settings.modemText);
    return 0;
}

namespace {
void LoadLine(unsigned char* line_, const std::string& text) {
    std::size_t n = text.size() < std::size_t(kLineMax) ? text.size() : std::size_t(kLineMax);
    line_[0] = std::uint8_t(n);
    std::memcpy(line_ + 1, text.data(), n);
}
}  // namespace

// A caller waits mlto ticks for the connection, while an answering session waits for a ring
// without limit. Other commands get msto ticks.
void CSessMdm::WaitForResponse() {
    subState_ = 1;
    if (state_ == kMdmWaitConnect)
        deadline_ = keys_.orig ? NowTicks() + std::uint32_t(keys_.mlto) : kNever;
    else
        deadline_ = NowTicks() + std::uint32_t(keys_.msto);
}

Result CSessMdm::HandleResponse() {
    ModemDialogue& d = *modem_;
    std::string line(reinterpret_cast<const char*>(line_ + 1), line_[0]);
    subState_ = 0;
    if (keys_.mdmDbg) CommLog("Modem response: %.131s", line.c_str());
    int code = ClassifyModemResponse(line);
    switch (code) {
        case kRespOK: {
            bool answerWait = false;
            if (state_ == kMdmAttention) {
                // Goes back to the reset or hangup that ModemTimeout interrupted, so that its
                // command is sent again.
                state_ = d.savedState;
            } else if (state_ == kMdmInit && d.strings[kStrOpt][0]) {
                state_ = kMdmOptions;
            } else if (state_ == kMdmHangup) {
                state_ = kMdmHungUp;
            } else if (state_ == kMdmOptions || state_ == kMdmInit) {
                state_ = keys_.orig ? kMdmDial : kMdmWaitConnect;
                // An answering session has no command to send at this point, so it starts waiting
                // for the ring instead of pausing.
                answerWait = !keys_.orig;
            } else {
                // Relies on the numeric order of the kMdm states: the one after the current state
                // must be the one to run next.
                ++state_;
            }
            if (answerWait)
                WaitForResponse();
            else
                Delay(15);
            return 0;
        }
        case kRespRing:
            state_ = kMdmAnswer;
            Delay(15);
            return 0;
        case kRespNoCarrier:
            subState_ = 0;
            state_ = kMdmNoCarrier;
            return 0;
        case kRespNoDialTone:
            subState_ = 0;
            state_ = kMdmNoDialTone;
            return 0;
        case kRespBusy:
            subState_ = 0;
            state_ = kMdmBusy;
            Delay(15);
            return 0;
        case kRespError:
            subState_ = 0;
            return kModemError;
        default:
            break;
    }
    if (int speed = ConnectSpeedCode(code); speed >= 0) {
        d.connectSpeed = speed;
        // carrierSpeed comes from a CARRIER line handled earlier in the dialogue, so it counts
        // only when that line precedes CONNECT.
        if (link_) link_->SetSpeedClass(d.carrierSpeed, d.connectSpeed, keys_.cdSpeed != 0, traceSession_ != 0);
        if (keys_.autoSpeed) {
            if (keys_.mdmDbg) CommLog("TWP: AutoSpeed to %s", kSpeedWords[speed]);
            if (Result r = device_->SetSpeed(speed)) return r;
        }
        if (keys_.cd) {
            if (Result r = device_->Control(2)) return r;
        }
        if (keys_.connDelay)
            Delay(std::uint32_t(keys_.connDelay));
        else
            subState_ = 0;
        state_ = script_ ? kMdmScript : kMdmStartLink;
        return 0;
    }
    if (int carrier = CarrierSpeedCode(code); carrier >= 0) d.carrierSpeed = carrier;
    // A line that decides nothing, such as RINGING or a carrier report, starts the wait again with
    // a new deadline.
    WaitForResponse();
    return 0;
}

// On entry receiveByte_ already holds a byte. The loop uses it and reads the next one until a
// carriage return ends the line or a read stays pending.
Result CSessMdm::ModemByte() {
    // Bytes that are there are taken at once, a line at a time.
    for (int guard = 0; guard < 4096; ++guard) {
        std::uint8_t b = receiveByte_;
        if (b == '\r') return HandleResponse();
        // Zero bytes and line feeds are dropped, as are characters beyond kLineMax; line_[0] is
        // the running length.
        if (b != 0 && b != '\n' && line_[0] < kLineMax) line_[++line_[0]] = b;
        std::int32_t one = 1;
        subState_ = 3;
        if (Result r = device_->Read(&receiveByte_, one)) return r;
        std::int16_t* busy = device_->ReadStatusWord();
        // A status of 1 means the read is still pending, so its byte is left for a later call.
        if (busy && *busy == 1) return 0;
    }
    return 0;
}

Result CSessMdm::ModemTimeout() {
    ModemDialogue& d = *modem_;
    if (deadline_ == kNever) return 0;
    device_->Purge(true, false);
    subState_ = 0;
    // With repeatSwitch set, the first seven silent hangups just repeat the command; the eighth
    // goes on to the attention string.
    if (state_ == kMdmHangup && d.repeatSwitch && ++d.repeatCount < 8) return 0;
    if (state_ == kMdmReset || state_ == kMdmHangup) {
        // No answer: get the modem's attention, then try again.
        Delay(std::uint32_t(keys_.mgto));
        d.repeatCount = 0;
        d.savedState = state_;
        state_ = kMdmAttention;
        return 0;
    }
    // Silence in any other state, the attention string included, ends the dialogue with an error.
    return kModemNoAnswer;
}

Result CSessMdm::StepModemSubState() {
    if (subState_ == 7) {
        // The hangup sets deadline_ 15 ticks ahead, and the extra tick makes the pause between
        // Control(1) and Control(0) at least 15 full ticks. Only then is the hangup string sent.
        if (!TicksReached(NowTicks(), deadline_ + 1)) return 0;
        if (Result r = device_->Control(0)) return r;
        subState_ = 4;
        return 0;
    }
    subState_ = 0;
    return 0;
}

Result CSessMdm::StepModem() {
    if (!modem_) return kNotSupported;
    ModemDialogue& d = *modem_;
    switch (state_) {
        case kMdmAttention:
            LoadLine(line_, FromP(d.strings[kStrAtt]));
            subState_ = 4;
            return 0;
        case kMdmReset:
            LoadLine(line_, FromP(d.strings[kStrReset]));
            subState_ = 4;
            return 0;
        case kMdmInit:
            LoadLine(line_, FromP(d.strings[kStrInit]));
            subState_ = 4;
            return 0;
        case kMdmOptions: {
            std::string opt;
            if (handshake_) opt += FromP(d.strings[kStrHwhs]);
            if (keys_.dtrHangup) opt += FromP(d.strings[kStrDtr]);
            if (keys_.spkr) opt += FromP(d.strings[kStrSpkr]);
            if (keys_.cd) opt += FromP(d.strings[kStrCd]);
            // With handshake_ and cd set, the built-in strings give "&K3&C1" and so the line
            // "AT&K3&C1\r".
            LoadLine(line_, FormatModemCommand(FromP(d.strings[kStrOpt]), opt));
            subState_ = 4;
            return 0;
        }
        case kMdmDial: {
            std::string number = FromP(d.strings[keys_.tone ? kStrTone : kStrPulse]) + FromP(keys_.phone);
            LoadLine(line_, FormatModemCommand(FromP(d.strings[kStrDial]), number));
            subState_ = 4;
            // The state moves on before the answer arrives, so WaitForResponse applies the
            // connection time limit and not the one for commands.
            state_ = kMdmWaitConnect;
            return 0;
        }
        case kMdmAnswer:
            LoadLine(line_, FromP(d.strings[kStrAns]));
            subState_ = 4;
            state_ = kMdmWaitConnect;
            return 0;
        case kMdmHangup:
            LoadLine(line_, FromP(d.strings[kStrHup]));
            if (keys_.dtrHangup) {
                device_->Control(1);
                deadline_ = NowTicks() + 15;
                subState_ = 7;
            } else {
                subState_ = 4;
            }
            return 0;
        default:  // waiting, or a failed call the owner acts on
            return 0;
    }
}

}  // namespace tw::comm
