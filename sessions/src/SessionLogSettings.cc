// The session log's stored settings (record "SessLog" of the system folder "Server"), the
// form that edits them, and the texts that session-log callers share.
#include <cstdio>
#include <cstring>
#include <vector>

#include "tw/directory/DirectoryServices.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/Users.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerRecordFile.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/LinkOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/SessionLog.h"

namespace tw::sessions {

namespace fd = foundation;
using directory::FieldTableEntry;
using directory::kField16;
using directory::kFieldByte;
using directory::kFieldText;
using directory::kWireShort;
using directory::kWireText;

namespace {

constexpr int kFirstEvents = 40;   // events 0 to 39
constexpr int kServerEvents = 30;  // events 1000 to 1029

// Each row gives the form's field id, the field's type in the record and on the wire, its byte
// offset in the record and, for text, the longest length. Event n has id 1710 + n, event 1000 + k
// has 1760 + k, so the ids run from 1711 to 1749 and from 1761 to 1789. With kFirstEvents above 51
// the first range would run into the second.
std::vector<FieldTableEntry> BuildFields() {
    std::vector<FieldTableEntry> t;
    t.push_back({1701, kFieldText, kWireText, 0, 63});
    t.push_back({1702, kField16, kWireShort, 64, 0});
    t.push_back({1703, kFieldByte, kWireShort, 66, 0});
    t.push_back({1704, kFieldByte, kWireShort, 67, 0});
    t.push_back({1705, kFieldByte, kWireShort, 68, 0});
    for (int n = 1; n < kFirstEvents; ++n)
        t.push_back({std::uint16_t(1710 + n), kFieldByte, kWireShort, std::uint16_t(kSessionLogEvents + n), 0});
    for (int k = 1; k < kServerEvents; ++k)
        t.push_back({std::uint16_t(1760 + k), kFieldByte, kWireShort, std::uint16_t(kSessionLogServerEvents + k), 0});
    // The table is handed out as a bare pointer without a length, so this all-zero row has to stay
    // last to mark its end.
    t.push_back({0, 0, 0, 0, 0});
    return t;
}

// The record's file in the system folder "Server" (access as asked, created when create).
Result OpenRecordFile(kernel::CFIDFile& file, std::uint32_t access, bool create) {
    return kernel::OpenServerRecordFile(file, kSessionLogRecordName, access, create);
}

}  // namespace

// Built once, at the first call, and not changed afterwards, so the returned pointer stays good
// for later calls.
const FieldTableEntry* SessionLogFields() {
    static const std::vector<FieldTableEntry> table = BuildFields();
    return table.data();
}

// Decodes the record by the same offsets BuildFields gives the form; a field moved in one place
// must move in the other.
SessionLogSettings SettingsFromRecord(const SessionLogRecord& record) {
    const std::uint8_t* b = record.bytes;
    SessionLogSettings s;
    // Byte 0 is the length of the name and the text follows it. A stored length of 200 is read as
    // 63, which keeps the name from running into the mode at offset 64.
    std::size_t n = b[0] > 63 ? 63 : b[0];
    s.fileName.assign(reinterpret_cast<const char*>(b + 1), n);
    s.mode = std::int16_t(kernel::RecordGet16(b, 64));
    s.separatorOn = b[66] != 0;
    s.separator = char(b[67]);
    s.flushEachLine = b[68] != 0;
    // Both loops start at 1, as the form's do: events 0 and 1000 have no field and keep the
    // default of SessionLogSettings.
    for (int e = 1; e < kFirstEvents; ++e) s.events[e] = b[kSessionLogEvents + e] != 0;
    for (int k = 1; k < kServerEvents; ++k) s.events[1000 + k] = b[kSessionLogServerEvents + k] != 0;
    return s;
}

// On every error the caller gets a record of zeros along with the code, so it can still be
// decoded, with every switch off.
Result ReadSessionLogRecord(SessionLogRecord* record) {
    std::memset(record->bytes, 0, sizeof record->bytes);
    kernel::CFIDFile file;
    if (Result r = OpenRecordFile(file, fd::fsRead, false)) return r;
    std::int32_t n = kSessionLogRecordSize;
    Result r = file.Read(record->bytes, &n);
    if (r == fd::kFileErrEOF) r = 0;  // a short record: the rest stays off
    file.Close(0);
    // A read that failed midway may have left part of the record behind, and half the settings
    // must not pass for all of them.
    if (r) std::memset(record->bytes, 0, sizeof record->bytes);
    return r;
}

Result WriteSessionLogRecord(const SessionLogRecord& record) {
    kernel::CFIDFile file;
    if (Result r = OpenRecordFile(file, fd::fsRead | fd::fsWrite, true)) return r;
    Result r = file.Write(record.bytes, kSessionLogRecordSize);
    // Cuts off whatever an older, longer file held past the record. Each step runs only if the one
    // before succeeded.
    if (r == 0) r = file.SetEOF(kSessionLogRecordSize);
    if (r == 0) r = file.Commit();
    // The file is closed after a failed step too; the earlier error then wins over the one from
    // closing.
    Result c = file.Close(1);
    return r ? r : c;
}

void ReloadSessionLogSettings() {
    SessionLogRecord record;
    Result r = ReadSessionLogRecord(&record);
    // A missing record is the normal case before settings were ever stored, so it isn't logged.
    // After any other error the log is still reloaded, with everything off.
    if (r != 0 && r != fd::kFileErrNotFound) kernel::ErrorLog("Reading session log settings", r);
    SessionLog::Server().Reload(SettingsFromRecord(record));
}

// Changes the stored record in place of building a new one: read, overlay the form's fields,
// write, then reload. The running log takes the new settings only once they have been written.
Result ProcessSessionLogForm(const kernel::ObjSpec& form) {
    Result rights = 0;
    if (kernel::CheckAdminRights(&rights) == 0) return rights ? rights : 1029;
    SessionLogRecord record;
    Result r = ReadSessionLogRecord(&record);
    // Going on after a real read error would write the zeroed record over the stored settings;
    // only a missing record may start from zeros.
    if (r != 0 && r != fd::kFileErrNotFound) return r;
    int stored = 0;
    if ((r = directory::GetObjectFields(form, kFormSessionLog,
                                        directory::FieldTarget{record.bytes, sizeof record.bytes, SessionLogFields()},
                                        directory::FieldTarget{}, &stored)))
        return r;
    if ((r = WriteSessionLogRecord(record))) {
        kernel::ErrorLog("Writing session log settings", r);
        return r;
    }
    ReloadSessionLogSettings();
    return 0;
}

void SessionObjectServices::SessionLog(int code, const char* text) {
    sessions::SessionLog& log = sessions::SessionLog::Server();
    // The text goes in as an argument, not as the format, so a percent sign in it is written as it
    // stands; null becomes an empty text.
    if (log.Wants(code)) log.Write(code, "%s", text ? text : "");
}

namespace {
// The users' operations write their lines (created, deleted, changed, registered) to the
// session log; everything else stays the directory's own.
class LoggingUserServices : public directory::UserServices {
public:
    bool BatchLogging() override { return SessionLog::Server().IsOpen(); }
    bool FromServerAddress() override {
        const kernel::SessionRecord* s = kernel::currentSession;
        // The order matters: the link is looked at only for a current session on a network line,
        // and anything else answers false.
        return s && s->lineKind == kernel::kLineNetwork && LinkFromServerAddress(LinkOf(*s));
    }
    void WriteSessionLog(int code, const char* text) override {
        SessionLog& log = SessionLog::Server();
        if (log.Wants(code)) log.Write(code, "%s", text ? text : "");
    }    void EntryWritten(const directory::ODEntry& entry, bool created) override { TellDirectoryChange(entry.cid, created); }
};
}  // namespace

void InstallSessionLogHooks() {
    // The directory is given this object's address, so it must outlive the call.
    static LoggingUserServices users;
    directory::SetUserServices(&users);
    directory::SetFormFileProcessor(kFormSessionLog, ProcessSessionLogForm);
}

// Volume 2, file 345 gives "[2.345]"; without an open file the text is empty. The buffer is shared
// by all calls, so use or copy the result before the next one: two calls in one print statement
// would show the same text twice.
const char* FormatOCBFid(const kernel::OCB& ocb) {
    static char text[32];
    text[0] = 0;
    if (ocb.ofr)
        std::snprintf(text, sizeof text, "[%d.%ld]", int(ocb.ofr->spec.volume), long(ocb.ofr->spec.fileNumber));
    return text;
}

}  // namespace tw::sessions
