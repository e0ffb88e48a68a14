// The server's options, process priority, poll round and console actions: the
// option bytes of the system profile become the trace switches, the debug level
// and the priority; the console's commands (by command id) act on the server; the
// console's typed lines go to the command interpreter.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::kernel {

struct Cli;

// Console command ids.
enum ServerCommand : int {
    kCmdExit = 1,
    kCmdAbout = 10,
    kCmdFont = 70,
    kCmdHelp = 252,
    kCmdFastQuit = 10100,
    kCmdCollectTrash = 10102,
    kCmdBroadcast = 10103,
    kCmdServerNotice = 10104,
    kCmdReplicate = 10105,
    kCmdSessions = 10106,
    kCmdStatistics = 10107,
    kCmdMinimize = 10108,
    kCmdReopenPorts = 10109,
    kCmdNotice3 = 10201,
    kCmdOpenFiles = 10202,
    kCmdMemory = 10203,
    kCmdDebugLevel = 10204,
    kCmdTraceAll = 10210,
    kCmdTraceFirst = 10211,
    kCmdTracePreset = 10217,
    kCmdTraceValue = 10220,
    kCmdReplicationLog = 10221,
    kCmdTraceSwitch1 = 10230,
    kCmdTraceSwitch3 = 10232,
    kCmdNotifyDump = 10233,
    kCmdNotice1 = 10234,
    kCmdPrivilegeDump = 10236,
    kCmdGatewayCheck = 10237,
    kCmdPriorityLow = 10238,
    kCmdPriorityNormal = 10240,
    kCmdPriorityHigh = 10241,
};

// Profile offsets of the options.
inline constexpr std::size_t kOptPriority = 1122;
inline constexpr std::size_t kOptTraceByte = 1124;
inline constexpr std::size_t kOptCategoryByte = 1125;
inline constexpr std::size_t kOptFontName = 1126;
inline constexpr std::size_t kOptFontSize = 1158;

// The switches the option bytes make.
struct ServerSwitches {
    std::uint8_t categories = 0;  // the six connection-trace categories, bits 0x20..0x01
    bool allCategories = false;
    bool preset = false;          // 0x08, 0x04, 0x02, 0x01 on and 0x20, 0x10 off
    bool traceSwitch[4] = {};     // bits 0x20, 0x10, 0x08, 0x04 of the trace byte
    std::int32_t traceValue = 0;  // 0 or 10
    bool consoleLog = false;
    std::int32_t priority = 0;
    std::int32_t pollSlice = 100;
};
ServerSwitches& Switches();

// The system profile the options live in, and how to store it (0 or a result code).
using OptionsWriter = Result (*)(void* context);
void SetOptionsProfile(std::uint8_t* profile, OptionsWriter write, void* context);

// Sets the process priority (nice value); 0, or -1 when the system refuses.
using PriorityCall = int (*)(int niceValue);
// Null: the real setpriority of the process.
void SetPriorityCall(PriorityCall call);

// The banner's parts: product, edition, version.
struct Banner {
    const char* product = "Tarnwick";
    const char* edition = "Personal";
    double version = 3.5;
};
const Banner& ServerBanner();
// "%s%c %s %.*f%s" of the banner (host text: 0xAE is the registered sign).
std::string FormatBanner();

// Console set-up at start: friendly mode off, the console opened with the banner as its
// title, the console log on, the version lines, then friendly mode from FRIENDLY of
// section TWSetup (default 1).
void ConsoleSetup(const std::string& banner);
// The option bytes into the switches, priority, console log, font and check marks.
void ApplyServerOptions();
// The switches back into bytes 1124 and 1125, and the profile written ("Writing system
// profile" logged with the code on failure).
void SaveServerOptions();
// Level 0 normal, 1 high, 2 low; other values normal with the slice unchanged. A refusal
// prints "Could not change process priority.\n".
void SetServerPriority(int level);
// The check mark of a console menu item.
void SetMenuCheck(int itemId, bool on);
bool MenuChecked(int itemId);
// One turn of the poll task: the message pump every poll slice (and whenever messages
// wait), then the typed lines.
void PollRound();
// "SLDBG %d MDMDBG %d DLERRS %d DLSEND %d DLRCV %d".
void ShowDebugFlags();
// Replaces this process by a new run of the server program with the same arguments
// (called at the very end); returns only when that fails, after printing why.
void RestartWindows();
// 1 when the command is the server's and was handled, else 0. fontName is the font of
// command 70 and the text of 10103 and 10104 (typed after the command; none: a dialog asks).
int ConsoleCommand(int commandId, int fontSize, const char* fontName);
// "\n%s%c %s %.*f%s\n".
void ShowBanner();

// The interpreter that takes the console's typed lines (its commands include every
// console command by name and by id: "CMD <id>").
Cli& ConsoleInterpreter();
// Executes one console line (as typed, without its end).
void ConsoleLine(const char* line);
// Takes the characters typed so far; runs each completed line. For the poll round.
void TakeTypedLines();
// Forgets the options' state (the interpreter included); for a new start-up and tests.
void ResetServerOptions();

}  // namespace tw::kernel
