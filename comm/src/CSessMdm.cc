/*
 * Runs a modem or direct serial connection as a polled state machine. Open creates the device,
 * reads the keys, copies the script and picks the first state; after that each call of Step does
 * one small piece of work and returns. While subState_ is not 0, Step hands the call to
 * StepSubState, which reads, writes or waits, and it acts on state_ only once subState_ is 0
 * again. A script runs line by line, then the parameter exchange with the peer leads to
 * kMdmConnected. Both machines share deadline_, so only one timed wait can run at a time.
 */
#include "tw/comm/CSessMdm.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/Ticks.h"

namespace tw::comm {

namespace {

// Built on first use, so SetDeviceFactory can be called even while other statics are still being
// initialised.
DeviceFactory& Factory() {
    static DeviceFactory factory;
    return factory;
}

#define TW_OFF(f) std::int16_t(offsetof(SessionKeys, f))
// The offsets are taken inside SessionKeys, so this table may only be used to fill a SessionKeys
// record such as keys_.
const foundation::KeyWord kSessionKeyTable[] = {
    {"PHONE", foundation::kKeyPString, TW_OFF(phone), 131, 1131},
    {"ORIG", foundation::kKeyInt16, TW_OFF(orig), 0, 1145},
    {"DTRHANGUP", foundation::kKeyInt16, TW_OFF(dtrHangup), 0, 1133},
    {"AUTOSPEED", foundation::kKeyInt16, TW_OFF(autoSpeed), 0, 1135},
    {"CDSPEED", foundation::kKeyInt16, TW_OFF(cdSpeed), 0, 1142},
    {"CD", foundation::kKeyInt16, TW_OFF(cd), 0, 1302},
    {"MODEM", foundation::kKeyInt16, TW_OFF(modem), 0, 1143},
    {"CONNDELAY", foundation::kKeyInt16, TW_OFF(connDelay), 0, 1139},
    {"SPKR", foundation::kKeyInt16, TW_OFF(spkr), 0, 1301},
    {"TONE", foundation::kKeyInt16, TW_OFF(tone), 0, 1141},
    {"MGTO", foundation::kKeyInt16, TW_OFF(mgto), 0, 0},
    {"MLTO", foundation::kKeyInt16, TW_OFF(mlto), 0, 0},
    {"MSTO", foundation::kKeyInt16, TW_OFF(msto), 0, 0},
    {"", 0, 0, 0, 0},
};
// MGTO, MLTO and MSTO share their fields with the session table. Open reads the modem text second,
// so a value given there lands over one from the session keys.
const foundation::KeyWord kModemDescTable[] = {
    {"MGTO", foundation::kKeyInt16, TW_OFF(mgto), 0, 1146},
    {"MLTO", foundation::kKeyInt16, TW_OFF(mlto), 0, 1148},
    {"MSTO", foundation::kKeyInt16, TW_OFF(msto), 0, 1147},
    {"MDELAY", foundation::kKeyInt16, TW_OFF(mdelay), 0, 1149},
    {"STDSER", foundation::kKeyPString, TW_OFF(stdSer), 1, 0},
    {"", 0, 0, 0, 0},
};
const foundation::KeyWord kModemTraceTable[] = {
    {"MDMDBG", foundation::kKeyInt16, TW_OFF(mdmDbg), 0, 0},
    {"", 0, 0, 0, 0},
};
#undef TW_OFF

// The codes start at 1 because RunScriptLine takes 0 from LookupKeyword as a blank line and -1 as
// the end of the script.
enum : std::int32_t { kScriptSend = 1, kScriptWaitFor = 2, kScriptDelay = 3, kScriptDisplay = 4, kScriptUnknown = 5 };
// Longest text one SEND can carry. Its length is kept in the single byte line_[0], so this must
// not grow past 255.
constexpr int kLineMax = 151;

}  // namespace

// Replaces the factory for later calls of Open; with an empty one, Open returns
// kBadConnectionKind.
void SetDeviceFactory(DeviceFactory factory) { Factory() = std::move(factory); }

CSessMdm::CSessMdm() = default;
// The serial link keeps a plain pointer to device_, which is freed right after this body. The
// pointer is cleared only if it still names this device. The link must outlive the session, since
// link_ is used here.
CSessMdm::~CSessMdm() {
    if (auto* serial = dynamic_cast<CDLSerial*>(link_); serial && serial->Device() == device_.get())
        serial->SetDevice(nullptr);
}

// Starts a wait without blocking: state_ is left alone and is acted on after the wait. With 60
// ticks asked for at tick 1000, deadline_ is 1060 and StepSubState tests against 1061, so a
// part-used first tick does not shorten the wait.
void CSessMdm::Delay(std::uint32_t ticks) {
    subState_ = 6;
    deadline_ = NowTicks() + ticks;
    if (keys_.mdmDbg) CommLog("Modem delay: %ld", long(ticks));
}

Result CSessMdm::Open(int kind, const LinkSettings& settings, int mode) {
    kind_ = kind;
    if (kind != 4 && kind != 8 && kind != 9 && kind != 13 && kind != 14 && kind != 15) return kBadConnectionKind;
    if (!Factory()) return kBadConnectionKind;
    device_ = Factory()(kind, settings);
    if (!device_) return kBadConnectionKind;
    if (Result r = device_->Open(settings, mode)) return r;
    // The link gets the device only after it has opened; ownership stays with device_.
    if (auto* serial = dynamic_cast<CDLSerial*>(link_)) serial->SetDevice(device_.get());
    subState_ = 0;
    device_->GetHandshake(handshake_);
    ReadLinkKeys(settings, kSessionKeyTable, &keys_);
    // Must follow ReadLinkKeys, so that a MODEM key cannot turn the modem on for these two kinds.
    if (kind == 8 || kind == 15) keys_.modem = 0;
    if (settings.modemText) {
        foundation::ParseKeywordText(settings.modemText, kModemDescTable, &keys_, true);
        // A modem text that leaves stdSer empty also turns the modem off, and the session then
        // goes straight to the script or the link.
        if (keys_.stdSer[0] == 0) keys_.modem = 0;
    }
    if (settings.script) {
        // The script is copied, terminator included, because scriptTable_ walks through it over
        // many later calls of Step.
        std::size_t n = std::strlen(settings.script) + 1;
        script_.reset(new (std::nothrow) char[n]);
        if (!script_) return kNoMemory;
        std::memcpy(script_.get(), settings.script, n);
        // kScriptUnknown is the code for a word that matches none of the commands added below;
        // RunScriptLine logs such a word.
        CmdTableInit(scriptTable_, script_.get(), kScriptUnknown);
        CmdTableAdd(scriptTable_, "DELAY", kScriptDelay);
        CmdTableAdd(scriptTable_, "SEND", kScriptSend);
        CmdTableAdd(scriptTable_, "WAITFOR", kScriptWaitFor);
        CmdTableAdd(scriptTable_, "DISPLAY", kScriptDisplay);
    }
    if (Result r = OpenModem(settings)) return r;
    if (keys_.modem) {
        state_ = kMdmReset;
    } else {
        if (link_) link_->SetSpeedClass(5, 5, false, traceSession_ != 0);
        state_ = script_ ? kMdmScript : kMdmStartLink;
    }
    // Comes after state_ is chosen: the delay only sets subState_, so the chosen state starts once
    // the wait is over.
    if (keys_.mdelay) Delay(std::uint32_t(keys_.mdelay));
    return 0;
}

// Clearing subState_ drops a read, write or delay in progress, so the next Step acts on the new
// state_ at once. With a modem the hangup is still to be carried out by StepModem; without one the
// session counts as hung up already.
Result CSessMdm::Hangup() {
    if (device_) {
        if (keys_.cd) device_->Control(3);
        device_->Purge(true, true);
    }
    subState_ = 0;
    state_ = keys_.modem ? kMdmHangup : kMdmHungUp;
    return 0;
}

// Turns state_ into flag bits. Bit 0 matters most: CTWP::Poll takes it as the sign that a
// connecting session is ready.
Result CSessMdm::GetStatus(std::int32_t& flags, LinkStatusRecord* record) {
    int code = 0;
    switch (state_) {
        case 8: code = 32; break;
        case 10: code = subState_ == 6 ? 0 : 8; break;
        case 11:
        case 13: code = 8; break;
        case kMdmHangup:
        case kMdmHungUp: code = 1; break;
        // Bit 0 is held back while a sub-state still runs, for example a delay, so the caller does
        // not use the line too early.
        case kMdmConnected: code = subState_ != 0 ? 0 : 1; break;
        default: code = 0; break;
    }
    flags = code;
    if (record) {
        std::memset(record, 0, sizeof *record);
        record->state = std::uint16_t(state_);
        // line_ keeps its length in byte 0 and its text from byte 1. A length of 120 is reported
        // as 80, and just 80 bytes are copied.
        int n = line_[0] > 80 ? 80 : line_[0];
        record->lineText[0] = std::uint8_t(n);
        std::memcpy(record->lineText + 1, line_ + 1, std::size_t(n));
        record->lineFlag = 1;
    }
    return 0;
}

// Feeds one received byte to the waiting patterns, each of which remembers in matched how far it
// has got. The first one completed ends the wait.
bool CSessMdm::MatchWaitByte(std::uint8_t byte) {
    // RunScriptLine stored the patterns in upper case, so the byte has to be raised too.
    if (caseInsensitive_) byte = std::uint8_t(std::toupper(byte));
    for (int i = 0; i < waitCount_; ++i) {
        WaitPattern& w = wait_[i];
        int len = w.text[0];
        if (len == 0) continue;
        // A byte that breaks a partial match may itself start a new one, so it is tested again
        // from the first character. For "OK" and input O, O, K, matched goes 1, then 0 and back to
        // 1, then 2, which is a match.
        if (byte != w.text[w.matched + 1] && w.matched != 0) w.matched = 0;
        if (byte == w.text[w.matched + 1]) {
            if (int(++w.matched) == len) {
                if (keys_.mdmDbg)
                    CommLog("\t$ Match on %.*s", len, reinterpret_cast<const char*>(w.text + 1));
                return true;
            }
        }
    }
    return false;
}

// Sub-states 1 to 3 receive bytes, 4 and 5 send line_, and 6 is a delay. Going back to 0 returns
// control to state_; other values belong to StepModemSubState.
Result CSessMdm::StepSubState() {
    bool scripting = state_ == kMdmScript || state_ == kMdmScriptNext;
    switch (subState_) {
        case 1:
            line_[0] = 0;
            subState_ = 2;
            return 0;
        case 2: {
            // Set before the read starts, so the next call polls for its result instead of
            // starting a second read.
            subState_ = 3;
            std::int32_t one = 1;
            return device_->Read(&receiveByte_, one);
        }
        case 3: {
            if (Result r = device_->Idle()) return r;
            std::int16_t* busy = device_->ReadStatusWord();
            if (!busy || *busy == 0) {
                if (!scripting) return ModemByte();
                // No match goes back to 2 for another byte. deadline_ is not renewed, so the
                // timeout covers the whole wait and not the gap between bytes.
                subState_ = MatchWaitByte(receiveByte_) ? 0 : 2;
                return 0;
            }
            // Tested only when no byte has come in, so a byte that is already there is handled
            // even after the deadline.
            if (TicksReached(NowTicks(), deadline_ + 1)) {
                if (!scripting) return ModemTimeout();
                device_->Purge(true, false);
                subState_ = 0;
                if (scripting) {
                    if (keys_.mdmDbg) CommLog("\t$ timeout");
                    // state_ has already moved to kMdmScriptNext, so a caller that keeps stepping
                    // after this error goes on with the next script line.
                    return kScriptTimeout;
                }
                return kModemNoAnswer;
            }
            return 0;
        }
        case 4: {
            device_->Purge(true, false);
            std::int32_t n = line_[0];
            subState_ = 5;
            return device_->Write(line_ + 1, n);
        }
        case 5: {
            if (Result r = device_->Idle()) return r;
            const std::int16_t* pending = device_->OutputPendingWord();
            if (pending && *pending == 1) return 0;
            // A modem command expects a reply, so the session turns to waiting for it; a script
            // goes on to its next line and waits only where WAITFOR says so.
            if (!scripting) {
                WaitForResponse();
                return 0;
            }
            subState_ = 0;
            return 0;
        }
        case 6:
            if (TicksReached(NowTicks(), deadline_ + 1)) subState_ = 0;
            return 0;
        default:
            return StepModemSubState();
    }
}

// Runs one script line per call. SEND, WAITFOR and DELAY only set up a sub-state here, and Step
// finishes that before the next line is read. The end of the script leads to kMdmStartLink.
Result CSessMdm::RunScriptLine() {
    char word[foundation::kTokenBufferSize];
    std::int32_t code = LookupKeyword(scriptTable_, word);
    if (code == -1) {
        state_ = kMdmStartLink;
        return 0;
    }
    char token[foundation::kTokenBufferSize];
    switch (code) {
        case 0:
            break;  // a blank or comment line
        case kScriptSend: {
            scriptTable_.pos = NextToken(scriptTable_.pos, token);
            char text[kLineMax + 1];
            foundation::UnescapeString(text, token, kLineMax);
            std::size_t n = std::strlen(text);
            line_[0] = std::uint8_t(n);
            std::memcpy(line_ + 1, text, n);
            if (keys_.mdmDbg) {
                // Leaves room for two shown characters for each byte sent.
                char shown[2 * kLineMax + 1];
                foundation::EscapeString(shown, text, 2 * kLineMax);
                CommLog("\t$ Send: %s", shown);
            }
            subState_ = 4;
            break;
        }
        case kScriptWaitFor: {
            waitCount_ = 0;
            std::uint32_t timeout = waitTimeout_;
            caseInsensitive_ = 1;
            for (;;) {
                // The new position is stored only if a word was found, so at the end of the line
                // pos stays behind the last word for SkipRestOfLine.
                const char* p = NextToken(scriptTable_.pos, token);
                if (!token[0]) break;
                scriptTable_.pos = p;
                if (std::strcmp(token, "-c") == 0) {
                    // Affects how the words after it are stored; those before it are already in
                    // upper case.
                    caseInsensitive_ = 0;
                } else if (token[0] == '-' && token[1] == 't') {
                    // "-t600" gives 600 ticks in place of waitTimeout_. It may stand anywhere on
                    // the line, as deadline_ is worked out after the loop.
                    timeout = std::uint32_t(std::strtoul(token + 2, nullptr, 10));
                } else if (waitCount_ < 5) {
                    // At most five patterns are kept and further words are ignored. A word of 25
                    // characters is stored with length 20, so its first 20 decide the match.
                    WaitPattern& w = wait_[waitCount_++];
                    int n = 0;
                    for (; token[n] && n < 20; ++n)
                        w.text[n + 1] = caseInsensitive_ ? std::uint8_t(std::toupper(std::uint8_t(token[n])))
                                                         : std::uint8_t(token[n]);
                    w.text[0] = std::uint8_t(n);
                    w.matched = 0;
                    if (keys_.mdmDbg) CommLog("\t$ wait for: %.*s", n, reinterpret_cast<const char*>(w.text + 1));
                }
            }
            subState_ = 1;
            deadline_ = NowTicks() + timeout;
            break;
        }
        case kScriptDelay:
            scriptTable_.pos = NextToken(scriptTable_.pos, token);
            Delay(std::uint32_t(std::strtoul(token, nullptr, 10)));
            break;
        case kScriptDisplay: {
            // With mdmDbg off, "DISPLAY a -d b" logs only b, because -d turns the output on for
            // the words after it.
            bool show = keys_.mdmDbg != 0;
            for (;;) {
                const char* p = NextToken(scriptTable_.pos, token);
                if (!token[0]) break;
                scriptTable_.pos = p;
                if (std::strcmp(token, "-d") == 0)
                    show = true;
                else if (show)
                    CommLog("\t$ %s", token);
            }
            break;
        }
        default:
            CommLog("TWP: Script: Unknown command: %s", word);
            break;
    }
    SkipRestOfLine(scriptTable_);
    // Done even if a sub-state was just started: Step looks at subState_ first, so the next line
    // still waits for it.
    if (state_ == kMdmScript) state_ = kMdmScriptNext;
    return 0;
}

Result CSessMdm::Step() {
    if (!device_) return kBadConnectionKind;
    if (subState_ != 0) return StepSubState();
    switch (state_) {
        case kMdmIdle:
        case kMdmConnected:
            return 0;
        case kMdmHungUp:
            state_ = kMdmIdle;
            return 0;
        case kMdmScript:
            if (!script_) {
                state_ = kMdmStartLink;
                return 0;
            }
            return RunScriptLine();
        case kMdmScriptNext:
            state_ = kMdmScript;
            return 0;
        case kMdmStartLink:
            // Without a link, or with ORIG at 0, this side does not start the parameter exchange
            // and counts as connected at once.
            if (!link_ || keys_.orig == 0) {
                state_ = kMdmConnected;
                return 0;
            }
            deadline_ = NowTicks() + 720;
            state_ = kMdmNegotiating;
            return SendParams();
        case kMdmNegotiating: {
            bool handled = false;
            // Before the deadline, no answer just means trying again on the next Step. After it,
            // HandleParams is told to fall back on the defaults, so a silent peer does not hold
            // the session here.
            if (Result r = HandleParams(handled, TicksReached(NowTicks(), deadline_ + 1))) return r;
            if (handled) state_ = kMdmConnected;
            return 0;
        }
        // The modem's own states, kMdmReset and kMdmHangup among them, are worked by StepModem.
        default:
            return StepModem();
    }
}

// Wraps the text as a settings record so that the usual key reader can pick out MDMDBG; the other
// keys keep their values.
Result CSessMdm::ReadDebugKeys(const char* text) {
    CSessTWP::ReadDebugKeys(text);
    LinkSettings s;
    s.keys1 = text;
    return ReadLinkKeys(s, kModemTraceTable, &keys_);
}

}  // namespace tw::comm
