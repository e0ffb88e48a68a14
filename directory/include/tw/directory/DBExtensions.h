// The server's table of database extensions: entry 0 the built-in search, then the
// libraries of the "DBEXT" folder in name order (at most 25 entries in all), their
// initialisation, the call-backs they reach the server by, and shut-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/TWDBApi.h"

namespace tw::directory {

inline constexpr int kMaxDBExtensions = 25;
inline constexpr char kBuiltInSearchName[] = "_TW_DBSearch";

struct DBExtension {
    std::uint32_t id = 0;            // what initialisation answered
    TWDBEntryProc entry = nullptr;
    std::string name;                // the library's file name, at most 31 characters
    std::uint16_t partLimit = 0;
    std::uint16_t capabilities = 0;  // TWDB_CAP_*
    void* module = nullptr;          // the loaded library; null for entry 0
    std::vector<std::uint32_t> kept; // transactions held apart from any session
    bool V2() const { return capabilities & TWDB_CAP_V2; }
};

// What the call-backs tell an extension about the running session; the sessions
// subsystem fills it while a session runs (DBSetSessionData).
struct DBSessionData {
    std::uint32_t userId = 0;
    std::string userIdText, lastName, firstName, initial;
    std::uint16_t userKind = 0;
    std::int32_t secondsLeft = 0;
    std::vector<std::uint8_t> groups;  // the indexes of the user's privilege groups
    std::int16_t homeVolume = 0;       // the user's home folder
    std::uint32_t homeFolder = 0;
};

class DBExtensionTable {
public:
    // Clears the table and initialises entry 0 with the built-in entry.
    void Start(TWDBEntryProc builtIn);
    // Loads every regular "*.so" file of the host folder in name order; the number loaded.
    int LoadFolder(const std::string& folder);
    // Loads one library (full host path, file name as its name): 0, or 1069 when it could
    // not be loaded, has no DBEntry or failed its initialisation, 1018 when the table is full.
    Result LoadOne(const std::string& path, const std::string& fileName);
    // Shuts every extension down and frees the libraries; the table is empty afterwards.
    void Unload();
    // The entry of that name, or null.
    DBExtension* Find(const std::string& name);
    DBExtension* At(int index) { return index >= 0 && index < int(entries_.size()) ? &entries_[index] : nullptr; }
    int Count() const { return int(entries_.size()); }
    // Every kept transaction: mode 0 polls (a new result list is taken, a finished one
    // ended), mode 2 ends them all.
    void EndAllTransactions(int mode);
    // The login call to every extension that asks for it.
    void NotifyLogin();
    // A call with no client: begin with code, run, status; the transaction is kept by the
    // extension's entry: 0 or the extension's result (the transaction is ended then).
    static Result CallKept(DBExtension& ext, std::uint16_t code);
    // Calls the extension's entry with the block (extension id filled in); the block's result.
    static Result Call(DBExtension& ext, TWDBRequest& request);

private:
    Result Initialise(DBExtension& ext);
    std::vector<DBExtension> entries_;
};

// Starts the server's table with the built-in search and loads the libraries of the
// folder "DBEXT" (any case) of the system root folder, when there is one.
void LoadDBExtensions(const std::string& systemRoot);
// The server's one table.
DBExtensionTable& DBExtensions();
// The call-back block handed to every extension.
const TWDBCallbacks* DBCallbacks();
// The session the call-backs answer for (null: none runs); the site name for 'dbSi'.
void DBSetSessionData(const DBSessionData* session);
// Where the call-backs learn of the running session when no data was set: the source fills
// *out and answers true, or false when no session runs (null: none).
using DBSessionSource = bool (*)(DBSessionData* out);
void DBSetSessionSource(DBSessionSource source);
void DBSetSiteName(const std::string& site);
// Copies one value for the selector into buffer (at most size bytes): 0, or 1017 for an
// unknown selector or one that needs a session while none runs.
int DBGetData(std::uint32_t selector, const void* key, void* buffer, std::int32_t size);

}  // namespace tw::directory
