// The session log: one text line per switched-on event ("date,time,user,event,text"),
// in a file of its own beside the server's error log; a new file each day on the
// server's clock, or one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"

namespace tw::kernel {
struct SessionRecord;
struct OCB;
struct ObjSpec;
}  // namespace tw::kernel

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

// The stored session-log settings: the record "SessLog" in the system folder "Server",
// little-endian, whose fields form 117 edits.
//   0   Pascal 64   the log file's name (empty: no log)
//   64  u16         mode: 0 off, 1 a new file each day, other values one file
//   66  u8          separator switch     67 u8 separator character
//   68  u8          flush after each line
//   70  u8[40]      switch of event n (1 to 39) at 70 + n
//   110 u8[30]      switch of event 1000 + k (1 to 29) at 110 + k
inline constexpr std::size_t kSessionLogRecordSize = 140;
inline constexpr std::size_t kSessionLogEvents = 70;
inline constexpr std::size_t kSessionLogServerEvents = 110;
struct TW_PACKED SessionLogRecord {
    std::uint8_t bytes[kSessionLogRecordSize];
};
TW_ASSERT_SIZE(SessionLogRecord, 140);
inline constexpr int kFormSessionLog = 117;
inline constexpr const char* kSessionLogRecordName = "SessLog";

// Form 117's fields into a SessionLogRecord: 1701 file name, 1702 mode, 1703 separator
// switch, 1704 separator, 1705 flush switch, 1710 + n event n (1 to 39), 1760 + k event
// 1000 + k (1 to 29).
const directory::FieldTableEntry* SessionLogFields();
// The settings a record holds (the log's folder left to the post office's "LogFiles").
SessionLogSettings SettingsFromRecord(const SessionLogRecord& record);
// Reads or writes the stored record: 0, 4105 when there is none (the record is then all
// zero: no log), or the file's code.
Result ReadSessionLogRecord(SessionLogRecord* record);
Result WriteSessionLogRecord(const SessionLogRecord& record);
// Reads the stored settings again and reopens the server's log with them (a missing or
// unreadable record leaves the log closed).
void ReloadSessionLogSettings();
// Applies a closed form 117: an administrator's fields go into the stored record and the
// log is reloaded. 1029 for anyone else; else 0 or the file's code.
Result ProcessSessionLogForm(const kernel::ObjSpec& form);
// Connects the session log to the running server: form 117's processor and the users'
// log lines.
void InstallSessionLogHooks();
// "[volume.file]" of the OCB's open file, in one static buffer ("" without an open file).
const char* FormatOCBFid(const kernel::OCB& ocb);

}  // namespace tw::sessions
