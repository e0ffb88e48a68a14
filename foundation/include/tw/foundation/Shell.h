// The start-up shell both programs run through: it records the four
// start-up values, finds the program's INI file in the installation home,
// turns on the console and its log when DEBUG asks for it, loads the
// character tables, calls the program's entry under the crash report, and
// closes the log and ends the loop afterwards. It also owns the console log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw::foundation {

// The program's own strings of string list 161.
enum ShellStringId : int {
    kStrTitle = 2576,
    kStrProgramName = 2577,
    kStrIniName = 2578,
    kStrLogName = 2579,
    kStrHelpName = 2580,
};

// What a program gives the shell: its entry and the texts its string
// resources hold, used until the resource chain answers for them.
struct ShellProgram {
    const char* title;        // 2576
    const char* programName;  // 2577
    const char* iniName;      // 2578, e.g. "TWSPRA.INI"
    const char* logName;      // 2579, e.g. "TWSPRA.LOG"
    const char* helpName;     // 2580, may be null
    // The application entry (client) or the server main; its result is not used.
    int (*entry)();
    // A quit message seen by the console pump asks for an orderly shutdown
    // (the server, whose tables must still be saved) instead of ending the
    // process at once (the client).
    bool quitRequestsShutdown = false;
};

// The four start-up values, as the entry received them.
struct ShellArguments {
    const void* instance = nullptr;          // the program (its ShellProgram)
    const void* previousInstance = nullptr;  // always null
    std::string commandLine;                 // the arguments, blank-separated
    int showState = 1;                       // 1 normal, 2 minimised (TW_SHOW=min)
};

// Looks a string resource up: true with its text, false when there is
// none. The resources step installs the resource chain here; until then
// the program's defaults answer.
using ShellStringSource = std::function<bool(int id, std::string& text)>;
void SetShellStringSource(ShellStringSource source);
// The text of one of the program's strings ("" when unknown).
std::string ShellString(int id);

// The Linux main of both programs: fills the four values from argc/argv
// and the environment, binds standard input and output to the console
// (terminal front end), turns SIGTERM and SIGINT into shutdown requests,
// installs the crash report, and runs WinMain. Returns the process exit
// code: 0 once the shell has run to its end.
int ShellMain(int argc, char** argv, const ShellProgram& program);

// The shell proper: stores the values, reads DEBUG, opens the console log,
// loads the character tables, calls the entry, closes the log and posts
// the quit message. Returns 1.
int WinMain(const ShellArguments& arguments, const ShellProgram& program);

const ShellArguments& ShellArgs();
// The program name (string 2577), "" before start-up.
std::string ProgramName();
// The INI file name (string 2578), "" before start-up.
const std::string& AppIniPath();

// Profile calls on the program's INI file; see tw/platform/Profile.h.
std::uint32_t GetAppIniString(const char* section, const char* key, const char* def, char* out,
                              std::uint32_t size);
std::int32_t GetAppIniInt(const char* section, const char* key, std::int32_t def);
bool WriteAppIniString(const char* section, const char* key, const char* value);

// The log's path: the installation home joined with string 2579.
std::string ConsoleLogPath();
// Opens the console log unless it is open; the first opening of a run
// moves an existing log to the ".OLD" name. Writes "Console logging ON.".
// A log that cannot be opened leaves logging off.
void OpenConsoleLog();
// Writes "Console logging OFF." and closes the log when it is open.
void CloseConsoleLog();
bool ConsoleLogOpen();
// on: opens the log; off: keeps it while DEBUG is set in the INI file
// (saying where), else closes it.
void ToggleConsoleLogging(int on);
// Opens the console and raises the debug level to at least 1.
void ShowConsoleForDebug();

// Forgets the shell's state (the first-opening flag included), closing the
// log; for a new start-up within one process.
void ResetShell();

}  // namespace tw::foundation
