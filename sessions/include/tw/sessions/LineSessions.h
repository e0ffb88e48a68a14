// Serial, modem and pipe sessions: the session files of the system volume's
// "Ports" folder, the 92-byte session description they fill, the set-up text
// handed to the communications stack, and the server's modem table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tw/Types.h"

namespace tw::sessions {

inline constexpr std::int16_t kConnSerial = 4;
inline constexpr std::int16_t kConnPipe = 15;

// One line as its session file describes it (the kernel's session info).
struct SessionDescription {
    std::int16_t sessionId;
    std::uint8_t port[40];    // Pascal, up to 39 characters
    std::uint8_t script[40];  // Pascal, up to 39 characters
    std::int16_t connType;
    std::int16_t hwhs;
    std::int16_t numSesses;
    std::int16_t cd;
    std::uint8_t reserved[2];
};
TW_ASSERT_SIZE(SessionDescription, 92);

// The description a session file's keyword text fills (zeroed first); never fails.
SessionDescription ParseSessionFile(const char* text);

// True for a file name of at least 4 characters ending in "SES", letters without case.
bool IsSessionFileName(std::string_view name);

struct SessionFile {
    std::string name;
    std::string text;
    SessionDescription description;
};

// The serial-line session files of a folder (Linux path), in name order; files without
// connection type 4 are skipped, unreadable ones logged "Bad Session file".
// Returns 0, or the listing error (a missing folder lists nothing and returns 0).
Result ListSerialSessionFiles(const std::string& folder, std::vector<SessionFile>* out);

// Creates a session from its description and set-up text (the kernel's SessCreate).
using SessionCreator = std::function<Result(const void*, void*, std::int32_t, void*)>;

// Creates the sessions of the serial session files and then the local-pipe session,
// numbered one past them; with countOnly, stores the number of serial sessions and
// creates nothing. Returns 0; creation failures are logged.
Result ProcessSerial(bool countOnly, int* count);
// As ProcessSerial, over the session files of folder (none when empty), creating through create.
Result ProcessSerialIn(const std::string& folder, bool countOnly, int* count, const SessionCreator& create);

// Creates the local-pipe session with the given id; 0 or the creation error (logged).
Result CreatePipeSession(int sessionId);
Result CreatePipeSession(int sessionId, const SessionCreator& create);

// Whether a session file's text gives its line a modem (MODEM not 0).
bool LineHasModem(const char* text);
// The name of the modem description a session file's text names (MNAME, at most 31
// characters); empty when it names none (a built-in modem, or no modem).
std::string LineModemName(const char* text);

// The set-up text of a serial or modem line: the file's text, the origin part and,
// without a script, the line-response patterns (the modem ones for a modem line).
std::string BuildConnectText(const SessionDescription& d, std::string_view fileText, bool modem);

// Reads the modem description of that name from the system volume's "Modems" folder
// (the name as given, else with ".MDM"): 0, or the file system's error.
Result LoadModemDescription(const std::string& name, std::string* text);

// The modem table: up to 10 modem names with the id of their description.
class ModemTable {
public:
    using Loader = std::function<Result(const std::string& name, std::string* text)>;
    explicit ModemTable(Loader loader = LoadModemDescription) : loader_(std::move(loader)) {}
    static ModemTable& Server();
    // The id of the named modem, its description loaded and added when new; 1018 when the
    // table is full, 1019 when the table stays locked past its wait, or the loader's error
    // for a description that cannot be read (nothing is added then).
    Result FindModem(ConstStringPtr name, std::int16_t* id);
    // The description text of a modem FindModem gave; null for an unknown id.
    const std::string* Description(std::int16_t id) const;
    void Clear();
    // Held by a caller that edits the table; FindModem waits on it.
    bool locked = false;

private:
    struct Entry {
        std::uint8_t name[32];
        std::int16_t id;
        std::string description;
    };
    Loader loader_;
    std::vector<Entry> entries_;
};

}  // namespace tw::sessions
