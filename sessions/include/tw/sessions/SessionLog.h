// The session log: one text line per switched-on event ("date,time,user,event,text"),
// in a file of its own beside the server's error log; a new file each day on the
// server's clock, or one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

struct SessionLogSettings {
    std::string fileName;        // empty: no log
    std::int16_t mode = 0;       // 0 off, 1 a new file each day, other values one file
    bool separatorOn = false;    // off: fields are separated by blanks
    char separator = ',';
    bool flushEachLine = false;
    bool events[1100] = {};      // one switch per event number (1 to 39, 1001 to 1020)
    std::string folder;          // host folder of the file; empty: the post office's "LogFiles"
};

class SessionLog {
public:
    // The server's one session log.
    static SessionLog& Server();

    // Closes the log, takes the settings (the separator forced to a blank when its switch
    // is off) and opens the log again.
    void Reload(const SessionLogSettings& settings);
    // Opens the file for appending when a name is set and the mode is not 0; a file that
    // cannot be opened leaves the log closed (nothing is reported).
    void Open();
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // True when the log is open and event is switched on.
    bool Wants(int event) const;
    // Writes one line for event (callers test Wants first); the format's commas become
    // the separator, commas inside the arguments stay. Nothing when the log is closed.
    void Write(int event, const char* format, ...);
    // The session-start line of event 1001 for session s.
    void DescribeSession(const kernel::SessionRecord& s, const char* peerAddress);
    // The path of the file open now ("" when closed).
    const std::string& Path() const { return path_; }

private:
    SessionLogSettings settings_;
    std::FILE* file_ = nullptr;
    std::string path_;
};

// The speed word of a baud index, "" for 100 and anything else outside the list.
const char* BaudWord(int baudIndex);

}  // namespace tw::sessions
