// The displays of the gateway runs that the server shows a session watching them: the status
// display (the run's lines as text) and the progress display (a state word and two texts). The
// server opens each with a window request (reply 60) of its own ObjID, sends their contents as
// data replies and closes the progress display at the end of a run; they are no live objects of
// the session. What shows them is told of every change.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;

// The displays' ObjIDs (the server's own, never a session object's).
inline constexpr std::int16_t kGatewayStatusId = -4, kGatewayProgressId = 32765;
// The status display keeps at most this much text (the oldest lines go first).
inline constexpr std::size_t kGatewayStatusKept = 32000;

enum class GatewayDisplay { kStatus, kProgress };

// The progress display's record: the run's state (0 idle, 1 running, 2 failed, 3 done) and two
// texts (what the run does, and the gateway or the failure's code).
struct GatewayProgressRecord {
    std::int16_t state = 0;
    std::string first, second;
};

// What shows the displays: told when one opens, changes or goes.
class GatewayDisplayViews {
public:
    virtual ~GatewayDisplayViews() = default;
    virtual void DisplayChanged(GatewayDisplay which, bool open) = 0;
};

class GatewayDisplays {
public:
    // A window request (60) of a display opens it (the status display keeps its text when it was
    // open); false when the record names neither display.
    bool Open(const std::uint8_t* record, int length);
    // A data reply (8) of a display: the status display's text parts (data type 6, wire text,
    // lines ended by CR) and the progress display's record (data type 20: the state most
    // significant byte first, then two Pascal strings). A part or record that runs past its reply
    // is dropped. False when the reply is no display's.
    bool Take(const std::uint8_t* body, int length);
    // The server closed a display (reply 12): the progress display goes; the status display stays
    // with the run's last lines until the user closes it. False when the id names no open display.
    bool ServerClosed(std::int16_t id);
    // The user closed a display's window: the server hears it (request 12) and the display goes.
    // 0, or the send's code (the display goes anyway).
    Result UserClosed(CTWApp& app, GatewayDisplay which);
    // The connection went: both displays go.
    void ConnectionGoing();

    bool IsOpen(GatewayDisplay which) const { return which == GatewayDisplay::kStatus ? statusOpen_ : progressOpen_; }
    const std::string& StatusText() const { return status_; }
    const GatewayProgressRecord& Progress() const { return progress_; }
    // The progress display's lines: the state's word, then the two texts.
    static std::string ProgressText(const GatewayProgressRecord& record);

    // Installs what shows the displays (null: nothing); the previous one.
    GatewayDisplayViews* SetViews(GatewayDisplayViews* views);

private:
    void Changed(GatewayDisplay which, bool open);

    bool statusOpen_ = false, progressOpen_ = false;
    std::string status_;
    GatewayProgressRecord progress_;
    GatewayDisplayViews* views_ = nullptr;
};

}  // namespace tw::client
