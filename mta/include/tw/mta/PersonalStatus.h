// The remote-access gateway's status and progress displays, as the sessions that watch the
// gateways (those of a personal server's line: remote-name flag 1) see them. Each display is
// opened once by a window request and then fed: the status display takes text lines, the
// progress display a record of a value and two texts (the status notice of GatewayServer.h).
// The displays go out as control messages queued to every watching session, which sends them
// on its own line (sessions::GatewayStatus.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::mta {

// The displays' state: whether each is open, and the last-run shutdown the client may cancel.
struct PersonalDisplays {
    bool statusOpen = false;
    bool progressOpen = false;
};
PersonalDisplays& PersonalDisplayState();

// Queues a control message of that kind to every logged-in session that watches the gateways:
// the number of sessions it was queued for.
int NoticeGatewayWatchers(int kind, const std::vector<std::uint8_t>& data);

// PRAStatusOpen: opens the status display (once: nothing while it is open).
void PRAStatusOpen();
// PRAStatusPrintf: a line on the status display (opened first when it is not), line feeds sent
// as carriage returns. A line longer than a control message holds (254 characters) is cut.
void PRAStatusPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// PRAProgressOpen: opens the progress display (once).
void PRAProgressOpen();
// PRAProgressUpdate: the progress display shows value and the two texts ("*" keeps a text).
void PRAProgressUpdate(std::int16_t value, const std::string& first, const std::string& second);
// PRAProgressClose: closes the progress display when it is open.
void PRAProgressClose();
// PRAWindowClosed: the client closed the display of objId: it is forgotten (0); 1005 for an
// ObjID that is no display.
Result PRAWindowClosed(std::int16_t objId);
// PRAProgressState: state 1 opens the progress display when the progress mode (0 or 2) asks for
// it with the run, state 2 closes it; other states do nothing.
void PRAProgressState(int state);
// PRARunEnded: a gateway run ended with outcome: the displays close, then the run's end is told:
// notice 3 with "*" for a good run, 2 with the code and then 0 for a failed one.
void PRARunEnded(Result outcome);
// PRACancelShutdown: on a watching session's line, a shutdown waiting for the remote-access
// gateway's last run goes no further ("PRA: Shutdown cancelled") and, with progress mode 0, the
// progress display opens again. 0; 1029 for a session that does not watch the gateways.
Result PRACancelShutdown();

}  // namespace tw::mta
