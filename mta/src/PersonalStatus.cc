/*
 * Keeps two display windows, status and progress, in step on the sessions that watch the gateways.
 * One shared pair of open flags serves all watchers, so a window's open notice goes out only when
 * its flag changes from closed to open. Text lines open the status window first. The end of a run
 * closes both windows and then broadcasts the outcome.
 */
#include "tw/mta/PersonalStatus.h"

#include <cstdarg>
#include <cstdio>

#include "tw/kernel/Log.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/PersonalServer.h"
#include "tw/sessions/GatewayStatus.h"

namespace tw::mta {

namespace {

// The session flag of a line that watches the gateways.
constexpr std::uint8_t kWatchesGateways = 1;
// The values of the status notice at the end of a run.
constexpr std::int16_t kRunIdle = 0, kRunFailed = 2, kRunGood = 3;

void Display(sessions::GatewayDisplayOp op, const std::string& line = "") {
    NoticeGatewayWatchers(sessions::kNoticeGatewayDisplay, sessions::GatewayDisplayData(op, line));
}

}  // namespace

PersonalDisplays& PersonalDisplayState() {
    static PersonalDisplays state;
    return state;
}

int NoticeGatewayWatchers(int kind, const std::vector<std::uint8_t>& data) {
    int queued = 0;
    for (int i = 0; i < kernel::sessionCount; ++i) {
        kernel::SessionRecord* s = kernel::SessionAt(i).record;
        if (!s || s->state != kernel::kSessLoggedIn || !(s->remoteNameFlags & kWatchesGateways)) continue;
        // Counts only notices the session accepted; a failed append is passed over and the loop
        // goes on to the next watcher.
        if (kernel::AppendSessNotice(*s, kind, data.data(), data.size()) == 0) ++queued;
    }
    return queued;
}

void PRAStatusOpen() {
    PersonalDisplays& d = PersonalDisplayState();
    if (d.statusOpen) return;
    d.statusOpen = true;
    Display(sessions::kDisplayStatusOpen);
}

void PRAStatusPrintf(const char* format, ...) {
    char line[kernel::kNoticeDataMax];
    va_list args;
    va_start(args, format);
    // Text longer than the buffer is cut and still ends in a null.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    PRAStatusOpen();
    Display(sessions::kDisplayStatusLine, line);
}

void PRAProgressOpen() {
    PersonalDisplays& d = PersonalDisplayState();
    if (d.progressOpen) return;
    d.progressOpen = true;
    Display(sessions::kDisplayProgressOpen);
}

void PRAProgressUpdate(std::int16_t value, const std::string& first, const std::string& second) {
    BroadcastSessNotice(value, first, second);
}

void PRAProgressClose() {
    PersonalDisplays& d = PersonalDisplayState();
    if (!d.progressOpen) return;
    d.progressOpen = false;
    Display(sessions::kDisplayProgressClose);
}

// A window closed at the client only clears its flag, with no close notice sent back. The next
// status line or progress open then shows the window again.
Result PRAWindowClosed(std::int16_t objId) {
    PersonalDisplays& d = PersonalDisplayState();
    if (objId == sessions::kGatewayProgressObjID) {
        d.progressOpen = false;
        return 0;
    }
    if (objId == sessions::kGatewayStatusObjID) {
        d.statusOpen = false;
        return 0;
    }
    return 1005;
}

void PRAProgressState(int state) {
    const std::uint16_t mode = PersonalServerState().progressMode;
    // With mode 1, for example, state 1 opens nothing, while state 2 closes an open window in
    // every mode.
    if (state == 1 && (mode == 0 || mode == 2)) PRAProgressOpen();
    if (state == 2) PRAProgressClose();
}

void PRARunEnded(Result outcome) {
    PRAProgressClose();
    PersonalDisplays& d = PersonalDisplayState();
    if (d.statusOpen) {
        d.statusOpen = false;
        Display(sessions::kDisplayStatusClose);
    }
    if (outcome == 0) {
        BroadcastSessNotice(kRunGood, "*", "");
        return;
    }
    // A failure sends two notices, in this order: an outcome of 1024 goes out as the text "1024",
    // then the idle value follows. A good run sends just one.
    BroadcastSessNotice(kRunFailed, "*", std::to_string(outcome));
    BroadcastSessNotice(kRunIdle, "*", "");
}

Result PRACancelShutdown() {
    const kernel::SessionRecord* s = kernel::currentSession;
    if (!s || !(s->remoteNameFlags & kWatchesGateways)) return 1029;
    // The cancel must stay first in this condition, so that it runs at any debug level. The answer
    // is 0 even when it returns false.
    if (ServerGateways().CancelShutdown() && kernel::DebugLevel() >= 1) kernel::DBPrint("PRA: Shutdown cancelled\n");
    if (PersonalServerState().progressMode == 0) PRAProgressOpen();
    return 0;
}

}  // namespace tw::mta
