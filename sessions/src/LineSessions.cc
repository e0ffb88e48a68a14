/*
 * Makes the server's sessions from the session files in the Ports folder and keeps a table of
 * modem descriptions. ProcessSerial finds the folder, ListSerialSessionFiles reads and parses its
 * files, and each serial description goes to the creator with its raw text; one pipe session
 * follows. Other functions read single keywords out of a set-up text or add the origin and
 * response parts to it. ModemTable loads a description when its name is first asked for and then
 * finds it by number.
 */
#include "tw/sessions/LineSessions.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tw/foundation/KeyWords.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"

namespace tw::sessions {

namespace {

using foundation::KeyWord;
// Ties each keyword to the field it fills by type and offset, so a field that changes type needs
// its entry changed too. The empty keyword closes the table.
constexpr KeyWord kSessionKeys[] = {
    {"SESSID", foundation::kKeyInt16, offsetof(SessionDescription, sessionId), 0, 0},
    {"PORT", foundation::kKeyPString, offsetof(SessionDescription, port), 39, 0},
    {"SCRIPT", foundation::kKeyPString, offsetof(SessionDescription, script), 39, 0},
    {"CONNTYPE", foundation::kKeyInt16, offsetof(SessionDescription, connType), 0, 0},
    {"HWHS", foundation::kKeyInt16, offsetof(SessionDescription, hwhs), 0, 0},
    {"NUMSESSES", foundation::kKeyInt16, offsetof(SessionDescription, numSesses), 0, 0},
    {"CD", foundation::kKeyInt16, offsetof(SessionDescription, cd), 0, 0},
    {"", 0, 0, 0, 0},
};

constexpr const char* kPortsFolder = "Ports";
constexpr const char* kModemsFolder = "Modems";
constexpr int kMaxModems = 10;

// The Linux path of the system volume's "Ports" folder, its name found without case.
bool PortsFolderPath(std::string* out) {
    std::int16_t ref = kernel::GetVolumeRef(kernel::SystemVolume());
    const std::uint16_t volume = ref == kernel::kVolumeNotMounted ? kernel::kFidPrimaryVolume : std::uint16_t(ref);
    const std::uint32_t root = kernel::SystemRootFolder() ? kernel::SystemRootFolder() : kernel::kFidPostOfficeNumber;
    kernel::CFIDFile folder;
    char host[1024];
    if (folder.Attach(volume, root, 0) != 0 || folder.EnterFolderC(kPortsFolder) != 0) return false;
    // The leaf x only serves to get a full name out of the folder object; the cut at the last
    // backslash takes it off again: C:\SYS\Ports\x becomes C:\SYS\Ports.
    if (folder.SetLeafNameC("x", false) != 0 || folder.GetFullNameC(host, sizeof host) != 0) return false;
    std::string path(host);
    std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return false;
    path.resize(cut);
    return platform::ResolveHostPath(path, *out) == 0;
}

// A session file's text; false when it cannot be read or is larger than a session file may be.
bool ReadSmallFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && out->size() <= 10000;
}

}  // namespace

SessionDescription ParseSessionFile(const char* text) {
    SessionDescription d;
    std::memset(&d, 0, sizeof d);
    if (text) foundation::ParseKeywordText(text, kSessionKeys, &d, false);
    return d;
}

// Compares the last three letters without case and asks for no dot: line1.ses and LINESES pass,
// while SES alone is too short.
bool IsSessionFileName(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 3);
    static constexpr char kSuffix[] = "SES";
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(tail[i])) != kSuffix[i]) return false;
    return true;
}

Result ListSerialSessionFiles(const std::string& folder, std::vector<SessionFile>* out) {
    out->clear();
    platform::HostFolderReader reader;
    // A folder that cannot be opened counts as one without session files, not as an error.
    if (reader.Open(folder) != 0) return 0;
    std::vector<std::string> names;
    platform::HostDirEntry entry;
    int r;
    while ((r = reader.Next(&entry)) == 0)
        if (IsSessionFileName(entry.name)) names.push_back(entry.name);
    // Sessions are made in this order, so it must not hang on the order the folder is read in. The
    // comparison is by byte: B.SES comes before a.SES.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        SessionFile f;
        f.name = name;
        if (!ReadSmallFile(folder + "/" + name, &f.text)) {
            kernel::ErrorLogf("Bad Session file %s", name.c_str(), 0);
            continue;
        }
        f.description = ParseSessionFile(f.text.c_str());
        if (f.description.connType == kConnSerial) out->push_back(std::move(f));
    }
    // ENOENT is the reader's end of the folder. Any other code goes back to the caller, with out
    // still holding the files found up to then.
    return r == ENOENT ? 0 : r;
}

Result CreatePipeSession(int sessionId) { return CreatePipeSession(sessionId, kernel::SessCreate); }

Result CreatePipeSession(int sessionId, const SessionCreator& create) {
    SessionDescription d;
    std::memset(&d, 0, sizeof d);
    d.connType = kConnPipe;
    d.sessionId = std::int16_t(sessionId);
    std::string text = "CONNTYPE 15 SESSID " + std::to_string(sessionId) + " MODEM 0";
    // The kernel keeps the set-up text with the session: it lives as long as the server.
    static std::vector<std::string> texts;
    texts.push_back(text);
    Result r = create(&d, texts.back().data(), kConnPipe, nullptr);
    if (r != 0) kernel::ErrorLog("Session (Pipe) could not be created", r);
    return r;
}

Result ProcessSerial(bool countOnly, int* count) {
    std::string folder;
    // Without the folder there are no serial sessions, yet the pipe session is still made.
    if (!PortsFolderPath(&folder)) folder.clear();
    return ProcessSerialIn(folder, countOnly, count, kernel::SessCreate);
}

Result ProcessSerialIn(const std::string& folder, bool countOnly, int* count, const SessionCreator& create) {
    std::vector<SessionFile> files;
    if (!folder.empty())
        if (Result r = ListSerialSessionFiles(folder, &files)) kernel::ErrorLog("ProcessSerial", r);
    if (countOnly) {
        if (count) *count = int(files.size());
        return 0;
    }
    static std::vector<std::string> texts;
    for (SessionFile& f : files) {
        const SessionDescription& d = f.description;
        texts.push_back(f.text);
        Result r = create(&d, texts.back().data(), d.connType, nullptr);
        char line[160];
        if (r == 0) {
            std::string port(reinterpret_cast<const char*>(d.port + 1), d.port[0]);
            std::string script(reinterpret_cast<const char*>(d.script + 1), d.script[0]);
            std::snprintf(line, sizeof line, "Session %d: %s %s", int(d.sessionId), port.c_str(), script.c_str());
            kernel::LogLine(line);
        } else {
            std::snprintf(line, sizeof line, "Session %d (Serial port) could not be created:", int(d.sessionId));
            kernel::ErrorLog(line, r);
        }
    }
    // The count leaves out the pipe session: two serial files give it number 3 and a count of 2.
    // Its failure is logged inside and does not change the result.
    CreatePipeSession(int(files.size()) + 1, create);
    if (count) *count = int(files.size());
    return 0;
}

bool LineHasModem(const char* text) {
    struct {
        std::int16_t modem;
    } k{0};
    static constexpr KeyWord kModemKey[] = {{"MODEM", foundation::kKeyInt16, 0, 0, 0}, {"", 0, 0, 0, 0}};
    if (text) foundation::ParseKeywordText(text, kModemKey, &k, false);
    return k.modem != 0;
}

std::string LineModemName(const char* text) {
    struct {
        std::uint8_t name[32];
    } k{};
    static constexpr KeyWord kNameKey[] = {{"MNAME", foundation::kKeyPString, 0, 31, 0}, {"", 0, 0, 0, 0}};
    if (text) foundation::ParseKeywordText(text, kNameKey, &k, false);
    return std::string(reinterpret_cast<const char*>(k.name + 1), std::min<std::size_t>(k.name[0], 31));
}

Result LoadModemDescription(const std::string& name, std::string* text) {
    // Only a plain leaf name is looked for in the folder.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return 4105;
    Result r = kernel::ReadSystemVolumeFile(kModemsFolder, name.c_str(), text);
    // The name is tried as given, then with .MDM added: FAST looks for FAST, then FAST.MDM. The
    // code returned is then the second attempt's.
    if (r != 0) r = kernel::ReadSystemVolumeFile(kModemsFolder, (name + ".MDM").c_str(), text);
    return r;
}

std::string BuildConnectText(const SessionDescription& d, std::string_view fileText, bool modem) {
    // With a modem, ORIG is 1 when there is a script and 0 otherwise. File text PORT A, a modem
    // and the script DIAL give PORT A ORIG 1 DIAL.
    std::string origin = modem ? "ORIG " + std::to_string(d.script[0] ? 1 : 0) : "ORIG 0 MODEM 0";
    std::string response;
    if (d.script[0]) {
        // The script's text is set apart from the origin part, so that its words stay whole.
        response = ' ';
        response.append(reinterpret_cast<const char*>(d.script + 1), d.script[0]);
    } else {
        response = " L1 '\xED\xED' L2 '\xEA\xEA' L3 '\r\r' L4 '\r\n\r\n'";
        if (modem) response += " L5 RING L6 'NO CARRIER' L7 '3\r' L8 '2\r'";
    }
    std::string text(fileText);
    text += ' ';
    text += origin;
    text += response;
    return text;
}

ModemTable& ModemTable::Server() {
    static ModemTable table;
    return table;
}

void ModemTable::Clear() { entries_.clear(); }

Result ModemTable::FindModem(ConstStringPtr name, std::int16_t* id) {
    if (locked) kernel::TaskYield();
    // The holder of the lock gets one yield to finish; a table still locked after it answers 1019.
    if (locked) return 1019;
    // Names are cut to 31 characters before they are compared, so two that differ only later share
    // one entry. Letter case counts.
    std::size_t n = std::min<std::size_t>(name[0], 31);
    for (const Entry& e : entries_) {
        if (e.name[0] == n && std::memcmp(e.name + 1, name + 1, n) == 0) {
            *id = e.id;
            return 0;
        }
    }
    // Tested after the search, so a known modem is still found when the table is full; only an
    // eleventh name gets 1018.
    if (entries_.size() >= std::size_t(kMaxModems)) return 1018;
    Entry e{};
    e.name[0] = std::uint8_t(n);
    std::memcpy(e.name + 1, name + 1, n);
    // The entry joins the table only once its text is loaded: a failed load uses up no number and
    // is tried again at the next call.
    if (Result r = loader_(std::string(reinterpret_cast<const char*>(name + 1), n), &e.description)) return r;
    // Numbers run from 1 in order of loading. They start over after Clear, so a number kept across
    // it can name another modem.
    e.id = std::int16_t(entries_.size() + 1);
    entries_.push_back(std::move(e));
    *id = entries_.back().id;
    return 0;
}

// The pointer leads to the table's own string, so Clear ends its life; an unknown number gives
// null.
const std::string* ModemTable::Description(std::int16_t id) const {
    for (const Entry& e : entries_)
        if (e.id == id) return &e.description;
    return nullptr;
}

}  // namespace tw::sessions
