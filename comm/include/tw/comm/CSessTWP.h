// The session of a connection: brings the line up and down and runs the
// session-parameters exchange for its link. This base has no line: it
// reports the line up at once.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/CDRoot.h"
#include "tw/comm/LinkSettings.h"
#include "tw/comm/LinkStatus.h"

namespace tw::comm {

class CDLink;

// Size of the two forms of the session-parameters message (type 51).
inline constexpr int kParamsType = 51;
inline constexpr int kParamsRequestSize = 20;
inline constexpr int kParamsAnswerSize = 22;

class CSessTWP : public CDRoot {
public:
    CSessTWP();
    ~CSessTWP() override;

    // Stores the link it serves (not owned) and clears the session trace; 0.
    virtual Result Attach(CDLink* link);
    // Starts bringing the line up. Base: 0.
    virtual Result Open(int kind, const LinkSettings& settings, int mode);
    // Takes the line down. Base: 0.
    virtual Result Hangup();
    // Bit 0 of flags set while the line is up. Base: always up, 0.
    virtual Result GetStatus(std::int32_t& flags, LinkStatusRecord* record);
    // One step of the session's own state machine. Base: 0.
    virtual Result Step();
    // Reads SLDBG from a settings text; 0.
    virtual Result ReadDebugKeys(const char* text);
    // Calling side: takes the parameters answer from the link (or, with
    // useDefaults, an empty record) and applies it; handled is set once
    // applied. Returns 0, a non-zero result word of the answer, or the
    // link's Receive error.
    virtual Result HandleParams(bool& handled, bool useDefaults);

    // Calling side: sends the 20-byte request form of the parameters
    // message from the link's configured values; the link's Send result.
    Result SendParams();

    CDLink* Link() const { return link_; }
    bool TraceSession() const { return traceSession_ != 0; }

protected:
    std::int16_t traceSession_ = 1;
    CDLink* link_ = nullptr;
    std::intptr_t reserved_ = 0;
};

}  // namespace tw::comm
