/*
 * Loads database extensions, which are shared libraries exporting DBEntry plus one built-in entry
 * point, and drives them through request messages. An extension is initialised, may have
 * transactions kept open for it, and is sent a shutdown before its library is closed. Extensions
 * call back through a table of functions, among them DBGetData, which answers selectors first from
 * the directory and files and then from the current session. That session is either a fixed
 * pointer or filled in by a source function. The built-in entry has to be started before the
 * folder is loaded, because starting the table unloads everything in it.
 */
#include "tw/directory/DBExtensions.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "Store.h"
#include "tw/directory/DBSearch.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/VolumeTable.h"

#include "tw/kernel/Log.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"

namespace tw::directory {

namespace {

constexpr std::size_t kNameMax = 31;

// Holds the caller's pointer, not a copy, so the session data must stay alive while it is set
// here. While it is null, DBGetData asks gSource instead.
const DBSessionData* gSession = nullptr;
DBSessionSource gSource = nullptr;
std::string gSiteName;

void CbGiveUpCPU() { kernel::TaskYield(); }

int CbReport(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    kernel::FormatText(text, sizeof text, format, args);
    va_end(args);
    kernel::ErrorLog(text, 0);
    return 0;
}

int CbPrint(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = kernel::FormatText(text, sizeof text, format, args);
    va_end(args);
    kernel::ConsoleWrite(text);
    return n;
}

// Initialise gives every extension the address of this table, so it needs static lifetime.
// DBGetData sits in it so that an extension can ask for data while it handles a request.
const TWDBCallbacks gCallbacks = {CbGiveUpCPU, nullptr, CbReport, CbPrint, DBGetData, {nullptr, nullptr, nullptr}};

// Needs max + 1 bytes at dest, and max must not exceed 255 because the length is a single byte.
// Longer text is cut, and bytes after the text are left as they were.
void PutPascal(unsigned char* dest, const std::string& s, std::size_t max) {
    std::size_t n = std::min(s.size(), max);
    dest[0] = std::uint8_t(n);
    std::memcpy(dest + 1, s.data(), n);
}

// Copies a text value: as a Pascal string of at most size bytes.
int CopyPascal(const std::string& s, void* buffer, std::int32_t size) {
    // With no room even for the length byte nothing is written, yet the call still reports
    // success.
    if (size <= 0) return 0;
    // One byte is set aside for the length: "Smith" into a 5-byte buffer gives length 4 and
    // "Smit". The cap of 255 keeps the count within that byte.
    std::size_t n = std::min<std::size_t>({s.size(), std::size_t(size - 1), 255});
    auto* out = static_cast<unsigned char*>(buffer);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
    return 0;
}

// Cuts silently to the smaller of the two lengths and returns 0 either way. When the buffer is
// larger than the value, its tail is not cleared.
int CopyBytes(const void* value, std::size_t length, void* buffer, std::int32_t size) {
    if (size > 0) std::memcpy(buffer, value, std::min<std::size_t>(length, std::size_t(size)));
    return 0;
}

}  // namespace

DBExtensionTable& DBExtensions() {
    static DBExtensionTable table;
    return table;
}

const TWDBCallbacks* DBCallbacks() { return &gCallbacks; }
void DBSetSessionData(const DBSessionData* session) { gSession = session; }
void DBSetSessionSource(DBSessionSource source) { gSource = source; }
void DBSetSiteName(const std::string& site) { gSiteName = site; }

namespace {

// A 48-byte file reference of (volume, number), its name and kind.
std::vector<std::uint8_t> FileRef(std::int16_t volume, std::uint32_t number, const std::string& name, int kind) {
    // Layout in native byte order: volume at 0, number at 2, Pascal name in 6 to 37, kind at 38,
    // mark at 40, and zeros in the last four bytes. The fields are copied with memcpy because the
    // number at offset 2 is not aligned.
    std::vector<std::uint8_t> ref(TWDB_FILE_REF_SIZE, 0);
    std::memcpy(ref.data(), &volume, 2);
    std::memcpy(ref.data() + 2, &number, 4);
    PutPascal(ref.data() + 6, name, 31);
    const std::uint16_t k = std::uint16_t(kind);
    std::memcpy(ref.data() + 38, &k, 2);
    const std::uint32_t mark = TWDB_FILE_REF_MARK;
    std::memcpy(ref.data() + 40, &mark, 4);
    return ref;
}

int CopyRef(const std::vector<std::uint8_t>& ref, void* buffer, std::int32_t size) {
    return CopyBytes(ref.data(), ref.size(), buffer, size);
}

// The name of a child of a folder node (files and folders alike); 0 when none.
std::uint32_t Child(std::int16_t volume, std::uint32_t folder, const std::string& name, bool* isFolder) {
    kernel::FidNode* node = nullptr;
    // The match ignores case, skips nodes flagged as deleted, and takes the first fit in sibling
    // order. When nothing is found, isFolder is left unset.
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) != 0 || !node) return 0;
    for (kernel::FidNode* c = node->firstChild; c; c = c->nextSibling)
        if (!(c->flags & kernel::kFidNodeDeleted) && strcasecmp(c->name, name.c_str()) == 0) {
            if (isFolder) {
                // The node is attached as a file to learn its kind. If attaching fails the child
                // counts as not a folder, though its number is still returned.
                kernel::CFIDFile f;
                *isFolder = f.Attach(DirVolumeId(volume), c->number, 0) == 0 && f.IsFolder();
            }
            return c->number;
        }
    return 0;
}

std::uint32_t PostOfficeRoot(std::int16_t volume) {
    // This default number serves volumes of 0 or below; a positive volume is queried for its own
    // root, and a failed query yields 0.
    std::uint32_t root = kernel::kFidPostOfficeNumber;
    if (volume > 0 && kernel::FidQueryVolume(volume, &root) != 0) return 0;
    return root;
}

// Selectors that answer without a session: the site, directory names and files.
int SessionlessData(std::uint32_t selector, const void* key, void* buffer, std::int32_t size, bool* handled) {
    *handled = true;
    const std::int16_t volume = std::int16_t(kernel::SystemVolume());
    switch (selector) {
    case TWDB_SELECTOR('d', 'b', 'S', 'i'): return CopyPascal(gSiteName, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'C', 'N'): {
        if (!key) return 1017;
        std::uint32_t id;
        std::memcpy(&id, key, 4);
        int status = 0;
        ODEntry e;
        if (Result r = ODFindByUserID(id, &status, &e, 0)) return int(r);
        // The lookup can return success and still leave status at 0, so this is tested before the
        // entry is read.
        if (status == 0) return 1003;
        std::uint8_t record[TWDB_NAME_RECORD_SIZE] = {};
        std::string name(reinterpret_cast<const char*>(e.firstName + 1), e.firstName[0]);
        std::string last(reinterpret_cast<const char*>(e.lastName + 1), e.lastName[0]);
        // The space is added only between two non-empty parts: "Ann" and "Lee" give "Ann Lee",
        // while an empty first name gives just "Lee".
        if (!last.empty()) name += (name.empty() ? "" : " ") + last;
        PutPascal(record, name, 255);
        const std::uint32_t cid = e.cid;
        const std::int16_t home = std::int16_t(e.homeVolume);
        std::memcpy(record + TWDB_NAME_ID_AT, &cid, 4);
        std::memcpy(record + TWDB_NAME_VOLUME_AT, &home, 2);
        record[TWDB_NAME_KIND_AT] = e.kind;
        return CopyBytes(record, sizeof record, buffer, size);
    }
    case TWDB_SELECTOR('d', 'b', 'S', 'F'): {
        std::uint32_t folder = Child(volume, PostOfficeRoot(volume), "DBEXT", nullptr);
        if (folder == 0) return 4105;
        return CopyRef(FileRef(volume, folder, "DBEXT", TWDB_REF_FOLDER), buffer, size);
    }
    case TWDB_SELECTOR('d', 'b', 'P', 'F'): {
        // A path of names below the post office's root, separated by '\' or ':'.
        if (!key) return 1017;
        const auto* p = static_cast<const unsigned char*>(key);
        std::string path(reinterpret_cast<const char*>(p + 1), p[0]);
        std::uint32_t at = PostOfficeRoot(volume);
        std::string leaf;
        bool isFolder = true;
        // Each turn takes one name and looks it up below the previous one. For "docs:a.txt" the
        // separator is at 4, so "docs" is resolved, then from becomes 5 and "a.txt" runs to the
        // end at 10; from is then 11 and the loop stops. Leading, doubled and trailing separators
        // give empty names, which are skipped.
        for (std::size_t from = 0; from <= path.size();) {
            std::size_t end = path.find_first_of("\\:", from);
            if (end == std::string::npos) end = path.size();
            if (end > from) {
                // Another name follows, so what was found last must be a folder; a file can only
                // be the final name.
                if (!isFolder) return 4105;
                leaf = path.substr(from, end - from);
                at = Child(volume, at, leaf, &isFolder);
                if (at == 0) return 4105;
            }
            from = end + 1;
        }
        // Rejects a path that holds no names, and one that ends at a folder.
        if (leaf.empty() || isFolder) return 4105;
        return CopyRef(FileRef(volume, at, leaf, TWDB_REF_FILE), buffer, size);
    }
    case TWDB_SELECTOR('d', 'b', 'F', 'P'): {
        if (!key) return 1017;
        const auto* ref = static_cast<const std::uint8_t*>(key);
        std::int16_t v;
        std::uint32_t number;
        std::uint16_t kind;
        // Reads the fields at the offsets where FileRef puts them, so the two must change
        // together. The key must have at least 40 readable bytes.
        std::memcpy(&v, ref, 2);
        std::memcpy(&number, ref + 2, 4);
        std::memcpy(&kind, ref + 38, 2);
        if (kind != TWDB_REF_FILE) return 1017;
        std::vector<std::uint8_t> bytes;
        if (Result r = ReadFileByNumber(v, number, &bytes)) return int(r);
        return CopyBytes(bytes.data(), bytes.size(), buffer, size);
    }
    default:
        *handled = false;
        return 1017;
    }
}

}  // namespace

int DBGetData(std::uint32_t selector, const void* key, void* buffer, std::int32_t size) {
    if (!buffer || size < 0) return 1017;
    // The flag is needed because 1017 is both a real answer, such as for a null key, and the
    // result for an unknown selector. Only an unclaimed selector goes on to the session.
    bool handled = false;
    int r = SessionlessData(selector, key, buffer, size, &handled);
    if (handled) return r;
    // Filled by gSource only when no fixed session is set. It is declared at this level because s
    // may refer to it until the function returns.
    DBSessionData running;
    if (!gSession && !(gSource && gSource(&running))) return 1017;
    const DBSessionData& s = gSession ? *gSession : running;
    switch (selector) {
    case TWDB_SELECTOR('d', 'b', 'C', 'i'): return CopyBytes(&s.userId, sizeof s.userId, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'U', 'I'): return CopyPascal(s.userIdText, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'L', 'N'): return CopyPascal(s.lastName, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'F', 'N'): return CopyPascal(s.firstName, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'I', 'n'): return CopyPascal(s.initial, buffer, size);
    case TWDB_SELECTOR('d', 'n', 'N', 'm'): {
        // Empty parts add no space: "Ann", no initial and "Lee" give "Ann Lee".
        std::string full = s.firstName;
        if (!s.initial.empty()) full += (full.empty() ? "" : " ") + s.initial;
        if (!s.lastName.empty()) full += (full.empty() ? "" : " ") + s.lastName;
        return CopyPascal(full, buffer, size);
    }
    case TWDB_SELECTOR('d', 'b', 'U', 'C'): return CopyBytes(&s.userKind, sizeof s.userKind, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'T', 'L'): return CopyBytes(&s.secondsLeft, sizeof s.secondsLeft, buffer, size);
    case TWDB_SELECTOR('d', 'b', 'P', 'M'): {
        // 1 when the user belongs to the named group, else 0.
        if (!key) return 1017;
        // The name is turned into a group number, which is then searched for in the session's
        // list. An unknown group is the error 1048, while a known group without this user is a
        // successful 0.
        const int group = FindPrivGroup(static_cast<const unsigned char*>(key));
        if (group < 0) return 1048;
        const std::uint16_t member =
            std::find(s.groups.begin(), s.groups.end(), std::uint8_t(group)) != s.groups.end() ? 1 : 0;
        return CopyBytes(&member, sizeof member, buffer, size);
    }
    case TWDB_SELECTOR('d', 'b', 'U', 'F'):
        return CopyRef(FileRef(s.homeVolume, s.homeFolder, "", TWDB_REF_FOLDER), buffer, size);
    default: return 1017;
    }
}

// Every message passes through here, so each request carries the id the extension gave at
// initialisation. Callers zero the request first, which means an entry point that leaves result
// alone reports success.
Result DBExtensionTable::Call(DBExtension& ext, TWDBRequest& request) {
    request.extensionId = ext.id;
    ext.entry(&request);
    return request.result;
}

// The built-in entry is added before it is initialised, so that a transaction opened at startup is
// recorded in the stored entry. If initialisation fails, the table is left empty.
void DBExtensionTable::Start(TWDBEntryProc builtIn) {
    Unload();
    DBExtension e;
    e.entry = builtIn;
    e.name = kBuiltInSearchName;
    entries_.push_back(e);
    if (Initialise(entries_.back())) entries_.clear();
}

Result DBExtensionTable::Initialise(DBExtension& ext) {
    TWDBRequest r;
    std::memset(&r, 0, sizeof r);
    r.message = TWDB_INITIALISE;
    r.u.init.callbacks = &gCallbacks;
    r.u.init.serverVersion = TWDB_SERVER_VERSION;
    r.u.init.partLimit = TWDB_PART_LIMIT;
    PutPascal(r.u.init.name, ext.name, kNameMax);
    if (Result res = Call(ext, r)) {
        char text[128];
        kernel::FormatTextf(text, sizeof text, "DB Extension: '%s' Init failed. ID=%d", ext.name.c_str(), int(res));
        kernel::LogLine(text);
        return res;
    }
    // The id must be stored before the startup call below, because Call copies ext.id into each
    // request.
    ext.id = r.extensionId;
    // An extension asks for at most what the server offers.
    ext.partLimit = std::min<std::uint16_t>(r.u.init.partLimit, TWDB_PART_LIMIT);
    ext.capabilities = r.u.init.capabilities;
    if (ext.capabilities & TWDB_CAP_V2) kernel::ConsolePrintf("  [DBAPI 2.0]\n");
    if (ext.capabilities & TWDB_CAP_IMMEDIATE) kernel::ConsolePrintf("  Warning: dbQueryImmed is obsolete.\n");
    // The result is dropped on purpose of control flow: a failed startup transaction does not make
    // initialisation fail, so the extension stays loaded.
    if (ext.capabilities & TWDB_CAP_STARTUP) CallKept(ext, TWDB_CODE_STARTUP);
    return 0;
}

Result DBExtensionTable::LoadOne(const std::string& path, const std::string& fileName) {
    // The built-in entry counts towards the limit too. A full table has its own code, 1018, so
    // that LoadFolder can stop, whereas 1069 concerns just this one library.
    if (int(entries_.size()) >= kMaxDBExtensions) {
        kernel::LogLine("TWS: Max DB extensions reached.");
        return 1018;
    }
    kernel::ConsolePrintf("Loading DB extension: %s", fileName.c_str());
    // RTLD_NOW makes unresolved symbols fail here instead of during a later request. RTLD_LOCAL
    // keeps one extension's symbols from being used to resolve those of libraries loaded after it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        kernel::ConsolePrintf(" Could not load %s\n", fileName.c_str());
        return 1069;
    }
    auto entry = reinterpret_cast<TWDBEntryProc>(dlsym(module, "DBEntry"));
    if (!entry) {
        kernel::ConsolePrintf(" No 'DBEntry' found\n");
        dlclose(module);
        return 1069;
    }
    kernel::ConsolePrintf("\n");
    DBExtension e;
    e.entry = entry;
    // The name is cut to 31 characters, the most the initialise request is given, and Find
    // compares against this shortened form.
    e.name = fileName.substr(0, kNameMax);
    e.module = module;
    // Initialised while still a local, so a failure leaves no entry behind. Anything kept during
    // startup is carried along when e is added.
    if (Initialise(e)) {
        dlclose(module);
        return 1069;
    }
    entries_.push_back(e);
    return 0;
}

int DBExtensionTable::LoadFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The length test leaves out a file named just ".so", and the suffix must match in lower
        // case.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && it->is_regular_file(ec))
            names.push_back(name);
    }
    if (ec) {
        kernel::ErrorLogf("Error %d loading DB extensions", long(4101), 4101);
        return 0;
    }
    // Directory iteration has no set order; sorting makes the load order repeatable, which also
    // decides who gets in when the table fills up.
    std::sort(names.begin(), names.end());
    int loaded = 0;
    for (const std::string& name : names) {
        Result r = LoadOne(folder + "/" + name, name);
        if (r == 1018) break;
        if (r == 0) ++loaded;
    }
    return loaded;
}

// Takes one transaction through begin, run and status, then stores its id in ext.kept so that
// EndAllTransactions can poll or end it later. A failed begin returns at once, with no end
// message.
Result DBExtensionTable::CallKept(DBExtension& ext, std::uint16_t code) {
    TWDBRequest r;
    std::memset(&r, 0, sizeof r);
    r.message = TWDB_BEGIN;
    r.u.begin.code = code;
    if (Result res = Call(ext, r)) return res;
    std::uint32_t t = r.transactionId;
    for (std::uint16_t message : {std::uint16_t(TWDB_RUN), std::uint16_t(TWDB_STATUS)}) {
        std::memset(&r, 0, sizeof r);
        r.transactionId = t;
        r.message = message;
        if (message == TWDB_STATUS) r.u.status.transaction = t;
        // Once begin has succeeded, a failure must be followed by an end message. Its own result
        // is ignored and the first error is returned.
        if (Result res = Call(ext, r)) {
            std::memset(&r, 0, sizeof r);
            r.transactionId = t;
            r.message = TWDB_END;
            Call(ext, r);
            return res;
        }
        // Status may hand over a new id: if begin gave 7 and status answers 9, then 9 is kept,
        // while an answer of 0 leaves 7.
        if (message == TWDB_STATUS && r.transactionId) t = r.transactionId;
    }
    ext.kept.push_back(t);
    return 0;
}

void DBExtensionTable::NotifyLogin() {
    // Each successful call adds another kept transaction, and a failure in one extension does not
    // stop the others from being told.
    for (DBExtension& e : entries_)
        if (e.capabilities & TWDB_CAP_LOGIN) CallKept(e, TWDB_CODE_LOGIN);
}

// Despite the name, mode 0 polls the kept transactions and ends only those that are finished or
// fail. Any other mode ends them all, ignores the results and leaves the kept list empty.
void DBExtensionTable::EndAllTransactions(int mode) {
    for (DBExtension& e : entries_) {
        // Survivors are gathered separately, so e.kept is not altered while it is being walked.
        std::vector<std::uint32_t> still;
        for (std::uint32_t t : e.kept) {
            TWDBRequest r;
            std::memset(&r, 0, sizeof r);
            r.transactionId = t;
            r.message = mode == 0 ? TWDB_POLL : TWDB_END;
            Result res = Call(e, r);
            if (mode != 0) continue;
            bool tookList = false;
            // A new list has to be fetched with a status request, which may also replace the
            // transaction id. If that request fails, the transaction is ended below under its old
            // id.
            if (res == 0 && r.u.poll.state == TWDB_STATE_NEW_LIST) {
                tookList = true;
                std::memset(&r, 0, sizeof r);
                r.transactionId = t;
                r.message = TWDB_STATUS;
                r.u.status.transaction = t;
                res = Call(e, r);
            } else if (res == 0 && (r.u.poll.state == TWDB_STATE_NOTHING || r.u.poll.state == TWDB_STATE_PART_READY ||
                                    r.u.poll.state == TWDB_STATE_MESSAGE)) {
                still.push_back(t);
                continue;
            }
            if (res == 0 && tookList) {
                still.push_back(r.transactionId ? r.transactionId : t);
                continue;
            }
            // Finished, or a bad answer: the transaction ends.
            std::memset(&r, 0, sizeof r);
            r.transactionId = t;
            r.message = TWDB_END;
            Call(e, r);
        }
        e.kept = std::move(still);
    }
}

void DBExtensionTable::Unload() {
    // Transactions end first, since their extensions must still be running to receive the message.
    EndAllTransactions(2);
    for (DBExtension& e : entries_) {
        TWDBRequest r;
        std::memset(&r, 0, sizeof r);
        r.message = TWDB_SHUTDOWN;
        Call(e, r);
        // Closing comes last because the entry point lies inside the library and cannot be called
        // afterwards. The built-in entry was added without a module handle, so there is nothing to
        // close.
        if (e.module) dlclose(e.module);
    }
    entries_.clear();
}

void LoadDBExtensions(const std::string& systemRoot) {
    DBExtensionTable& table = DBExtensions();
    table.Start(DBSearchEntry);
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string folder;
    for (fs::directory_iterator it(systemRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The name is matched without regard to case, so a case-sensitive disk may hold several
        // fits; the last one visited is used. If there is none, only the built-in entry is
        // available.
        if (strcasecmp(name.c_str(), "DBEXT") == 0 && it->is_directory(ec)) folder = it->path().string();
    }
    if (!folder.empty()) table.LoadFolder(folder);
}

// The comparison is case-sensitive. The pointer leads into the table itself, so it must not be
// used after Unload or Start has cleared the entries.
DBExtension* DBExtensionTable::Find(const std::string& name) {
    for (DBExtension& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace tw::directory
