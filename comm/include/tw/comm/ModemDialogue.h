// The modem dialogue of the byte-device session: modem descriptions (".MDM"
// keyword texts), the commands sent, and the classification of the modem's
// answers.
//
// Texts from the description are data only: they are never used as format
// strings; a dial or options format takes its one "%s" by substitution.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::comm {

// Main states of the modem dialogue (beside those in CSessMdm.h).
enum : std::uint32_t {
    kMdmAttention = 4,
    kMdmInit = 6,
    kMdmDial = 7,
    kMdmWaitConnect = 8,
    kMdmAnswer = 9,
    kMdmBusy = 10,
    kMdmNoDialTone = 11,
    kMdmNoCarrier = 13,
    kMdmOptions = 27,
};

// Modem string indexes, in description order.
enum ModemString : int {
    kStrAtt, kStrReset, kStrInit, kStrDial, kStrTone, kStrPulse, kStrHup,
    kStrAns, kStrOpt, kStrHwhs, kStrDtr, kStrSpkr, kStrCd, kModemStrings
};

// Response codes of modem lines.
enum : int {
    kRespIgnored = -1, kRespOK = 0, kRespConnect = 1, kRespRing = 2, kRespNoCarrier = 3, kRespError = 4,
    kRespNoDialTone = 6, kRespBusy = 7, kRespNoAnswer = 8, kRespProtocol = 77,
};

// Classifies one modem line: a numeric line gives its number, a word the
// code of its table entry (CONNECT and CARRIER by rate); an echo (first
// character "A"), an empty line or an unknown one gives kRespIgnored.
int ClassifyModemResponse(const std::string& line);
// Speed code (0..8) for a connect code; -1 when the code is not a connect code.
int ConnectSpeedCode(int code);
// Carrier speed code for a carrier code (40..55); -1 when not one.
int CarrierSpeedCode(int code);
// Formats a dial or options command: the first "%s" of format becomes arg,
// "%%" becomes "%", everything else stands; at most 151 characters.
std::string FormatModemCommand(const std::string& format, const std::string& arg);

// The dialogue's own state, kept beside the session's.
struct ModemDialogue {
    unsigned char strings[kModemStrings][62] = {};  // Pascal strings of at most 61 characters
    std::uint32_t savedState = 0;
    std::uint32_t repeatCount = 0;
    bool repeatSwitch = false;
    std::int32_t carrierSpeed = -1;
    std::int32_t connectSpeed = 2;

    // Reads the modem strings from a description text (escapes translated).
    void ReadDescription(const char* text);
    // Loads the built-in strings for MODEM above 1 (a Hayes-compatible set).
    void LoadBuiltIn(int list);
};

}  // namespace tw::comm
