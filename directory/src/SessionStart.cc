// The session start record.
#include "tw/directory/SessionStart.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "tw/comm/MessageSwap.h"
#include "tw/kernel/Log.h"
#include "tw/platform/Clock.h"

namespace tw::directory {

namespace {

// Whether the server reports connections of this kind.
bool KindReported(int kind, std::uint8_t o0, std::uint8_t o1) {
    // A kind without a case here counts as reported, whatever the option bytes hold.
    switch (kind) {
    case 1: return o0 & 0x04;
    case 3: return o0 & 0x20;
    case 4: return o0 & 0x01;
    case 5: return o1 & 0x20;
    case 7: return o1 & 0x40;
    default: return true;
    }
}

}  // namespace

void InitSessionStartRecord(SessionStartRecord& r, const SessionStartInput& in, std::uint16_t* sessionFlags) {
    // The flags below are built up with |=, so they need this zeroed start.
    std::memset(&r, 0, sizeof r);
    r.uiVersion = 13;
    r.serverVersion = 3500;
    r.serverId = in.serverId;
    if (in.siteName) {
        // The copy uses the length after the cut: a 40-byte name is stored as its first 23 bytes.
        r.siteName[0] = in.siteName[0] > 23 ? 23 : in.siteName[0];
        std::memcpy(r.siteName + 1, in.siteName + 1, r.siteName[0]);
    }
    if (in.linkKind != 2) r.flags |= 16;
    if (in.options0 & 0x20) r.flags |= 64;
    if (KindReported(in.connectionKind, in.options0, in.options1)) {
        // The kind takes the top five bits and the mask keeps the lower eleven: kind 3 becomes
        // 0x1800, while 16 and 64 stay as set.
        std::uint16_t kind = std::uint16_t((in.connectionKind & 0x1F) << 11);
        r.flags = std::uint16_t((r.flags & 0x07FF) | kind);
        if (sessionFlags) *sessionFlags = std::uint16_t((*sessionFlags & 0x07FF) | kind);
    }
}

void LogSessionStart(SessionStartRecord& r, const SessionStartInput& in) {
    r.fullAdministrator = in.fullAdministrator ? 1 : 0;
    r.previousLogin = in.previousLogin;
    r.afterPrevious = in.afterPrevious;
    r.secondsAllowed = in.endTime - in.loginTime;
    // Replaces the whole word built by InitSessionStartRecord, so the kind bits last only if
    // in.sessionFlags carries them too.
    r.flags = in.sessionFlags;
    time_t now = time_t(platform::CurrentClock().UnixSeconds());
    struct tm local {};
    localtime_r(&now, &local);
    // Counts quarter hours: an offset of 19800 seconds gives 22, and zones west of UTC come out
    // negative.
    r.zone = std::int16_t(local.tm_gmtoff / 900);
    // Bit 0x80 follows fullAdministrator alone; its value in rightsWord is dropped.
    r.rights = (in.rightsWord & ~0x80u) | (in.fullAdministrator ? 0x80u : 0);
    if (in.debugLevel >= 2) {
        char line[64];
        if (in.commandLine)
            std::snprintf(line, sizeof line, "Command Line Session Start");
        else
            std::snprintf(line, sizeof line, "Session %d.%03d Start", in.clientVersion / 1000, in.clientVersion % 1000);
        kernel::LogLine(line);
    }
}

void SessionStartToWire(const SessionStartRecord& r, std::uint8_t out[70]) {
    // The swap works on the copy, so r keeps host order. The record must not outgrow the 70 bytes
    // of out.
    std::memcpy(out, &r, sizeof r);
    comm::SwapRequestBody(out, 4, comm::SwapDir::kToWire);
}

}  // namespace tw::directory
