// The session of connections over a byte device (serial line, TCP, the
// local pipe): creates the device for the connection kind, configures it,
// runs the connection's dial script, and steps through the line states to
// the parameter exchange. The modem dialogue is in ModemDialogue.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tw/comm/CSerIO.h"
#include "tw/comm/LinkSettings.h"
#include "tw/comm/CSessTWP.h"

namespace tw::comm {

struct ModemDialogue;

// Creates the byte device for a connection kind (4 serial, 8 and 9 TCP, 15
// local pipe); null when the kind has no device here.
using DeviceFactory = std::function<std::unique_ptr<CSerIO>(int kind, const LinkSettings& settings)>;

// Installs the process-wide device factory (an empty one removes it).
void SetDeviceFactory(DeviceFactory factory);

// Main states of the session.
enum : std::uint32_t {
    kMdmIdle = 0,
    kMdmReset = 5,
    kMdmScript = 14,
    kMdmHangup = 15,
    kMdmConnected = 18,
    kMdmHungUp = 23,
    kMdmStartLink = 25,
    kMdmNegotiating = 26,
    kMdmScriptNext = 28,
};

// Session keywords.
struct SessionKeys {
    unsigned char phone[132] = {};  // PHONE
    std::int16_t orig = 1;          // ORIG: 1 call, 0 answer
    std::int16_t dtrHangup = 0;     // DTRHANGUP
    std::int16_t autoSpeed = 1;     // AUTOSPEED
    std::int16_t cdSpeed = 0;       // CDSPEED
    std::int16_t cd = 0;            // CD
    std::int16_t modem = 1;         // MODEM
    std::int16_t connDelay = 0;     // CONNDELAY
    std::int16_t spkr = 0;          // SPKR
    std::int16_t tone = 1;          // TONE
    std::int16_t mgto = 66;         // MGTO
    std::int16_t mlto = 3600;       // MLTO
    std::int16_t msto = 120;        // MSTO
    std::int16_t mdelay = 0;        // MDELAY
    unsigned char stdSer[2] = {1, '1'};  // STDSER
    std::int16_t mdmDbg = 0;        // MDMDBG
};

class CSessMdm : public CSessTWP {
public:
    CSessMdm();
    ~CSessMdm() override;

    // Configures the connection: creates and opens the device for kind
    // (kBadConnectionKind without one, kNoMemory), hands it to the link,
    // reads the session keys and starts the line states. Returns 0 or the
    // first error.
    Result Open(int kind, const LinkSettings& settings, int mode) override;
    // Purges the device and goes to hang up (with a modem) or hung up; 0.
    Result Hangup() override;
    // Bit 0 of flags per the state (connected, hung up); with a record, the
    // state and the line text. Returns 0.
    Result GetStatus(std::int32_t& flags, LinkStatusRecord* record) override;
    // One step: kBadConnectionKind without a device, the negotiation error,
    // kNotSupported in a modem-dialogue state.
    Result Step() override;
    // SLDBG, then MDMDBG; 0.
    Result ReadDebugKeys(const char* text) override;

    std::uint32_t State() const { return state_; }
    CSerIO* Device() const { return device_.get(); }
    const SessionKeys& Keys() const { return keys_; }

protected:
    struct WaitPattern {
        unsigned char text[21];  // Pascal string of at most 20 characters
        std::uint32_t matched;
    };

    void Delay(std::uint32_t ticks);
    Result RunScriptLine();
    Result StepSubState();
    bool MatchWaitByte(std::uint8_t byte);
    // The modem dialogue (ModemDialogue.cc): its strings, its main states,
    // the bytes of the modem's answers, the modem's silence, its own
    // sub-states, and the wait for an answer.
    Result OpenModem(const LinkSettings& settings);
    Result StepModem();
    Result ModemByte();
    Result ModemTimeout();
    Result StepModemSubState();
    Result HandleResponse();
    void WaitForResponse();

    std::unique_ptr<CSerIO> device_;
    std::uint32_t state_ = kMdmIdle;
    SessionKeys keys_;
    std::int16_t handshake_ = 0;
    std::unique_ptr<char[]> script_;
    std::uint32_t subState_ = 0;
    unsigned char line_[152] = {};
    std::uint32_t deadline_ = 0;
    int kind_ = 0;
    std::uint8_t receiveByte_ = 0;
    CmdTable scriptTable_;
    WaitPattern wait_[5] = {};
    int waitCount_ = 0;
    std::uint32_t caseInsensitive_ = 1;
    std::uint32_t waitTimeout_ = 120;
    std::shared_ptr<ModemDialogue> modem_;
};

}  // namespace tw::comm
