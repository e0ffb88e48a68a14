/*
 * Starts a program and keeps the settings it shares with its helpers. ShellMain joins the command
 * line, connects the terminal, the standard streams and the signal and crash handlers, then calls
 * WinMain. That fills the single ShellState, finds the ini path, sets up debugging and the log
 * from it, and runs the program's entry under a guard. The string, ini and log functions read the
 * same state, so they depend on WinMain having filled it; ResetShell empties it again.
 */
#include "tw/foundation/Shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tw/foundation/Assert.h"
#include "tw/foundation/CharTables.h"
#include "tw/foundation/Console.h"
#include "tw/foundation/Crash.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/Home.h"
#include "tw/platform/Profile.h"
#include "tw/platform/Signals.h"

namespace tw::foundation {

namespace {

struct ShellState {
    ShellArguments args;
    ShellProgram programCopy{};
    const ShellProgram* program = nullptr;  // &programCopy once started
    std::string iniPath;
    std::FILE* log = nullptr;
    // True until the first attempt to open the log, which moves an earlier log aside; later
    // openings append.
    bool firstOpening = true;
};

ShellState& S() {
    // Built on first use, so S() does not depend on the order in which static objects are set up.
    static ShellState state;
    return state;
}

// Asked before the program's own names. ResetShell leaves it in place.
ShellStringSource gStrings;

const char* DefaultString(int id) {
    const ShellProgram* p = S().program;
    if (!p) return nullptr;
    switch (id) {
        case kStrTitle: return p->title;
        case kStrProgramName: return p->programName;
        case kStrIniName: return p->iniName;
        case kStrLogName: return p->logName;
        case kStrHelpName: return p->helpName;
    }
    return nullptr;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The ".OLD" name: the extension (after the last point of the file name)
// replaced, or ".OLD" appended when the name has none.
std::string OldName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.find_last_of('.');
    // A point in a folder name is no extension: "/a.b/log" becomes "/a.b/log.OLD", while
    // "/x/run.log" becomes "/x/run.OLD".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".OLD";
    return path.substr(0, dot) + ".OLD";
}

struct EntryCall {
    int (*entry)();
};

// Stops C++ exceptions here, so that they do not unwind through GuardedCall. It reports them to
// the debug output and in a message box and returns -1; a null entry counts as 0.
int CallEntry(void* arg) {
    auto* call = static_cast<EntryCall*>(arg);
    try {
        return call->entry ? call->entry() : 0;
    } catch (const std::exception& e) {
        char text[512];
        std::snprintf(text, sizeof text, "*** Fatal exception: %s\n", e.what());
        DebugOutput(text);
        DebugPrintf("%s", text);
        ShowMessageBox("Fatal Exception", text, BoxButtons::kOk, BoxIcon::kStop);
    } catch (...) {
        const char* text = "*** Fatal exception: unknown\n";
        DebugOutput(text);
        DebugPrintf("%s", text);
        ShowMessageBox("Fatal Exception", text, BoxButtons::kOk, BoxIcon::kStop);
    }
    return -1;
}

}  // namespace

void SetShellStringSource(ShellStringSource source) { gStrings = std::move(source); }

std::string ShellString(int id) {
    std::string text;
    // When the source returns true its text is final, even if empty. Otherwise the program's name
    // is used, or "" when that is null.
    if (gStrings && gStrings(id, text)) return text;
    const char* d = DefaultString(id);
    return d ? d : "";
}

const ShellArguments& ShellArgs() { return S().args; }
std::string ProgramName() { return ShellString(kStrProgramName); }
const std::string& AppIniPath() { return S().iniPath; }

std::uint32_t GetAppIniString(const char* section, const char* key, const char* def, char* out,
                              std::uint32_t size) {
    return platform::GetPrivateProfileString(section, key, def, out, size, S().iniPath.c_str());
}

std::int32_t GetAppIniInt(const char* section, const char* key, std::int32_t def) {
    if (S().iniPath.empty()) return def;
    return platform::GetPrivateProfileInt(section, key, def, S().iniPath.c_str());
}

bool WriteAppIniString(const char* section, const char* key, const char* value) {
    if (S().iniPath.empty()) return false;
    return platform::WritePrivateProfileString(section, key, value, S().iniPath.c_str());
}

std::string ConsoleLogPath() {
    std::string name = ShellString(kStrLogName);
    if (name.empty()) {
        AssertFailed("LogName[0] != '\\0'", "WINMAIN", __LINE__);
        return {};
    }
    std::string home = platform::InstallationHome();
    // Without a home the bare name is used, which is relative to the working directory.
    if (home.empty()) return name;
    return home.back() == '/' ? home + name : home + "/" + name;
}

void OpenConsoleLog() {
    ShellState& s = S();
    if (s.log) return;
    std::string path = ConsoleLogPath();
    if (path.empty()) return;
    if (s.firstOpening) {
        if (Exists(path)) {
            std::string old = OldName(path);
            std::remove(old.c_str());
            std::rename(path.c_str(), old.c_str());  // a failure leaves the log to be appended to
        }
        // Cleared before fopen, so a retry after a failed opening does not move the log again.
        s.firstOpening = false;
    }
    s.log = std::fopen(path.c_str(), "a");
    if (!s.log) return;
    // Set before the message below, so that the message reaches the new log.
    SetDebugLogFile(s.log);
    DebugPrintf("Console logging ON.\n");
}

void CloseConsoleLog() {
    ShellState& s = S();
    if (!s.log) return;
    DebugPrintf("Console logging OFF.\n");
    // Detached after the last message and before fclose, so that debug output has no closed file
    // to write to.
    SetDebugLogFile(nullptr);
    std::fclose(s.log);
    s.log = nullptr;
}

bool ConsoleLogOpen() { return S().log != nullptr; }

void ToggleConsoleLogging(int on) {
    if (on) {
        OpenConsoleLog();
        return;
    }
    // A nonzero DEBUG in the ini file overrides a request to switch off, and the log stays as it
    // is.
    if (GetAppIniInt("TWSetup", "DEBUG", 0) != 0) {
        DebugPrintf("Console logging enabled in %s.\n", S().iniPath.c_str());
        return;
    }
    CloseConsoleLog();
}

void ShowConsoleForDebug() {
    ConsoleOpen();
    // Raises the level to 1 if needed but leaves a higher one alone.
    if (DebugLevel() < 1) SetDebugLevel(1);
}

void ResetShell() {
    CloseConsoleLog();
    ShellState& s = S();
    s.args = ShellArguments{};
    s.program = nullptr;
    s.iniPath.clear();
    s.firstOpening = true;
    SetDebugLevel(0);
    UnloadCharTables();
}

int WinMain(const ShellArguments& arguments, const ShellProgram& program) {
    ShellState& s = S();
    s.args = arguments;
    s.programCopy = program;
    // Must come before ShellString, whose fallback reads the names through this pointer.
    s.program = &s.programCopy;
    s.iniPath = ShellString(kStrIniName).substr(0, 255);
    if (s.iniPath.empty()) AssertFailed("IniPath[0] != '\\0'", "WINMAIN", __LINE__);

    // Needs iniPath; with an empty one the default 0 comes back and debugging stays off.
    SetDebugLevel(GetAppIniInt("TWSetup", "DEBUG", 0));
    if (DebugLevel() != 0) {
        // A negative DEBUG value also gets here and is raised to 1.
        ShowConsoleForDebug();
        OpenConsoleLog();
    }
    LoadCharTables(GetAppIniInt("TWSetup", "NOTRANSLATE", 0));

    if (program.quitRequestsShutdown)
        Console::Process().SetQuitHandler([](int) { platform::EventLoop::Main().RequestShutdown(0); });

    EntryCall call{program.entry};
    // The result is not used: WinMain returns 1 whatever the entry gave, and ShellMain turns that
    // 1 into exit status 0.
    GuardedCall(CallEntry, nullptr, &call);

    CloseConsoleLog();
    platform::EventLoop::Main().PostQuit(0);
    return 1;
}

int ShellMain(int argc, char** argv, const ShellProgram& program) {
    ShellArguments args;
    // Points at the caller's object, and WinMain copies the pointer into the shared state, so
    // program must outlive its use there.
    args.instance = &program;
    for (int i = 1; i < argc; ++i) {
        // Arguments are joined by single spaces and their quoting is lost: "a b" and c become a b
        // c.
        if (i > 1) args.commandLine += ' ';
        args.commandLine += argv[i];
    }
    const char* show = std::getenv("TW_SHOW");
    args.showState = show && std::string(show) == "min" ? 2 : 1;

    // Static, so the address given to the process console stays valid after this function returns.
    static TerminalFrontEnd terminal(STDIN_FILENO, STDOUT_FILENO);
    Console::Process().SetFrontEnd(&terminal);
    BindStandardStreams();
    platform::InstallShutdownSignals(platform::EventLoop::Main());
    InstallCrashHandler();

    int rc = WinMain(args, program);
    std::fflush(stdout);
    Console::Process().Close();
    return rc == 1 ? 0 : 1;
}

}  // namespace tw::foundation
