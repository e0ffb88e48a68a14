// Server options, priority, the poll round and the console actions.
#include "tw/kernel/ServerOptions.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tw/foundation/Console.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Shell.h"
#include "tw/kernel/CommandInterpreter.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerPlatform.h"
#include "tw/kernel/ServerState.h"

namespace tw::kernel {

namespace {

// The live settings. ApplyServerOptions fills them from the profile bytes and SaveServerOptions
// packs them back, so a change made here reaches the profile with a save.
ServerSwitches gSwitches;
// Borrowed buffer, not freed here. Null means there is no profile: loading and saving then return
// at once, and code using Get16 or Put16 has to test it first.
std::uint8_t* gProfile = nullptr;
OptionsWriter gWrite = nullptr;
void* gWriteContext = nullptr;
// Null selects RealPriority, so a replacement can stand in for the system call.
PriorityCall gPriorityCall = nullptr;
std::map<int, bool> gChecks;
// Rounds since the console messages were last pumped; see PollRound.
std::int32_t gPollRounds = 0;
// The unfinished input line. It survives between calls of TakeTypedLines until a line end arrives.
std::string gTyped;
const Banner gBanner;

int RealPriority(int niceValue) { return setpriority(PRIO_PROCESS, 0, niceValue) == 0 ? 0 : -1; }

// Low byte first, whatever the machine's byte order: bytes 0x34 0x12 read as 0x1234. The caller
// must know that gProfile is set.
std::uint16_t Get16(std::size_t offset) {
    return std::uint16_t(gProfile[offset] | (gProfile[offset + 1] << 8));
}
void Put16(std::size_t offset, std::uint16_t value) {
    gProfile[offset] = std::uint8_t(value);
    gProfile[offset + 1] = std::uint8_t(value >> 8);
}

// Category bits in the order of their check marks 10211, 10216, 10212, 10213, 10214, 10215.
struct CategoryItem {
    int item;
    std::uint8_t bit;
};
constexpr CategoryItem kCategoryItems[] = {{10211, 0x20}, {10216, 0x08}, {10212, 0x10},
                                           {10213, 0x04}, {10214, 0x02}, {10215, 0x01}};
// Trace switches 0-3 (bits 0x20, 0x10, 0x08, 0x04 of the trace byte) and their items.
constexpr int kSwitchItems[4] = {10230, 10231, 10232, 10221};
// Index i pairs with kSwitchItems[i] and traceSwitch[i]. Bits 0x80 and 0x40 of the same byte hold
// the debug level and the trace value.
constexpr std::uint8_t kSwitchBits[4] = {0x20, 0x10, 0x08, 0x04};

// Both flags follow from the category bits and need an exact match: 0x3F sets allCategories, 0x0F
// sets preset, 0x1F sets neither. Run it after a change of categories and before CategoryChecks,
// which shows the flags.
void DerivePresets() {
    std::uint8_t c = gSwitches.categories & 0x3F;
    gSwitches.allCategories = c == 0x3F;
    gSwitches.preset = c == 0x0F;
}

void CategoryChecks() {
    SetMenuCheck(10210, gSwitches.allCategories);
    SetMenuCheck(10217, gSwitches.preset);
    for (const CategoryItem& c : kCategoryItems) SetMenuCheck(c.item, (gSwitches.categories & c.bit) != 0);
}

// Level 0 is normal, 1 high and 2 low. Another value clears all three marks.
void PriorityChecks(int level) {
    SetMenuCheck(kCmdPriorityLow, level == 2);
    SetMenuCheck(kCmdPriorityHigh, level == 1);
    SetMenuCheck(kCmdPriorityNormal, level == 0);
}

class ConsoleTerminal : public CliTerminal {
public:
    void Write(const char* text) override { kernel::ConsoleWrite(text); }
};

// What follows the number goes on as the command's text argument, so a broadcast can carry its
// message on the same line. The font size is passed as 0.
int CmdById(Cli& cli, char* args, std::int32_t) {
    char* word = CliNextWord(&args);
    char* end = nullptr;
    long id = std::strtol(word, &end, 10);
    // The test for an empty word is needed because strtol stops at its terminator, which would
    // pass as a valid id 0. Trailing characters, as in "12x", leave end on the x and are refused.
    if (!*word || *end) {
        CliPrintf(cli, "CMD <id>: a console command by its number\n");
        return 0;
    }
    if (!ConsoleCommand(int(id), 0, args)) CliPrintf(cli, "Command %ld is not the server's.\n", id);
    return 0;
}

struct ConsoleCli {
    // Must stay declared before cli, whose initializer takes its address; members are built in
    // declaration order.
    ConsoleTerminal terminal;
    Cli cli{&terminal};
    ConsoleCli() {
        CliInitCommands(cli);
        CliDefineSymbol(cli, "CMD", CmdById, "<id> Runs a console command by its number", kCliKindListed);
    }
};
// Built on first use by ConsoleInterpreter and deleted by ResetServerOptions.
ConsoleCli* gConsoleCli = nullptr;

// The text comes with the command (typed after it on the command line) or from the dialog.
void BroadcastText(int dialogId, std::size_t maxLength, bool serverNotice, const char* given) {
    struct Text {
        std::string value;
    } text;
    while (given && *given == ' ') ++given;
    // Text made up of blanks alone counts as none and opens the dialog.
    if (given && *given) {
        text.value = given;
        while (!text.value.empty() && text.value.back() == ' ') text.value.pop_back();
    } else {
        // the dialog's field takes no more than may be sent
        PString typed = {0};
        // Leaving the dialog by anything but OK sends nothing and prints nothing.
        if (foundation::RunDialogWithText(dialogId, typed, std::intptr_t(maxLength)) != foundation::kIdOk) return;
        // A PString keeps its length in byte 0 and its characters from byte 1, without needing a
        // terminator.
        text.value.assign(reinterpret_cast<const char*>(typed + 1), typed[0]);
    }
    // Only the dialog can lead here with an empty text, since given text starts with a non-blank
    // that trimming cannot remove.
    if (text.value.empty()) {
        ConsolePrintf("No text was given; nothing was sent.\n");
        return;
    }
    // A longer text is refused whole rather than sent cut short.
    if (text.value.size() > maxLength) {
        ConsolePrintf("The text is longer than %d characters; nothing was sent.\n", int(maxLength));
        return;
    }
    if (serverNotice)
        SessionSetup().SendServerNotice(text.value.c_str());
    else
        SessionSetup().QueueNoticeAll(4, text.value.c_str());
}

}  // namespace

// Hands out the live object. Writing through the reference updates neither the check marks nor the
// profile.
ServerSwitches& Switches() { return gSwitches; }

// Stores the pointers and reads nothing; ApplyServerOptions has to follow to load the values. The
// buffer and context must stay valid until they are replaced or reset.
void SetOptionsProfile(std::uint8_t* profile, OptionsWriter write, void* context) {
    gProfile = profile;
    gWrite = write;
    gWriteContext = context;
}

void SetPriorityCall(PriorityCall call) { gPriorityCall = call; }

const Banner& ServerBanner() { return gBanner; }

// Char 0xAE is the registered sign as a single Latin-1 byte, not UTF-8. The version is printed
// with one decimal, and a result over 127 characters is cut.
std::string FormatBanner() {
    char text[128];
    std::snprintf(text, sizeof text, "%s%c %s %.*f%s", gBanner.product, char(0xAE), gBanner.edition, 1,
                  gBanner.version, "");
    return text;
}

void ConsoleSetup(const std::string& banner) {
    // Friendly mode is off while the console starts and the banner prints; the last line then sets
    // it from the ini file, with on as the default.
    foundation::ConsoleSetFriendly(0);
    foundation::ConsoleStart(0, 0, banner.c_str(), foundation::ShellArgs().showState == 2);
    foundation::ToggleConsoleLogging(1);
    ConsolePrintf("%s%c %s Version %.*f%s\n", gBanner.product, char(0xAE), gBanner.edition, 1, gBanner.version,
                  "");
    ConsolePrintf("Copyright 1996 %s. All rights reserved.\n", gBanner.product);
    ConsolePrintf("\n");
    foundation::ConsoleSetFriendly(foundation::GetAppIniInt("TWSetup", "FRIENDLY", 1) != 0);
}

// Level 1 gives nice -10 and a poll slice of 2, level 2 gives 19 and 1, level 0 gives 0 and 100.
// Another level uses nice 0 and leaves the slice alone. Friendly mode is off at level 0 only.
void SetServerPriority(int level) {
    foundation::ConsoleSetFriendly(level != 0);
    int niceValue = level == 1 ? -10 : level == 2 ? 19 : 0;
    PriorityCall call = gPriorityCall ? gPriorityCall : RealPriority;
    // Raising priority with a negative nice value normally needs privilege. A refusal is only
    // reported: the slice, the stored level and the marks still change.
    if (call(niceValue) != 0) ConsolePrintf("Could not change process priority.\n");
    if (level == 0) gSwitches.pollSlice = 100;
    if (level == 1) gSwitches.pollSlice = 2;
    if (level == 2) gSwitches.pollSlice = 1;
    gSwitches.priority = level;
    // Changes the buffer only; the caller runs SaveServerOptions to have it written.
    if (gProfile) Put16(kOptPriority, std::uint16_t(level));
    PriorityChecks(level);
}

void SetMenuCheck(int itemId, bool on) { gChecks[itemId] = on; }

// Uses find so that asking about an unknown item adds no entry; such an item reads as unchecked.
bool MenuChecked(int itemId) {
    auto it = gChecks.find(itemId);
    return it != gChecks.end() && it->second;
}

// Unpacks the profile into the switches, then brings the check marks into line. A trace byte of
// 0xA4 gives debug level 7 (0x80), switches 0 and 3 on (0x20, 0x04) and trace value 0.
void ApplyServerOptions() {
    if (!gProfile) return;
    std::uint8_t trace = gProfile[kOptTraceByte];
    std::uint8_t cats = gProfile[kOptCategoryByte];
    gSwitches.categories = cats & 0x3F;
    SetDebugLevel((trace & 0x80) ? 7 : 2);
    gSwitches.traceValue = (trace & 0x40) ? 10 : 0;
    for (int i = 0; i < 4; ++i) gSwitches.traceSwitch[i] = (trace & kSwitchBits[i]) != 0;
    DerivePresets();
    // The cast restores the sign, so a stored 0xFFFF is level -1 and not 65535.
    SetServerPriority(std::int16_t(Get16(kOptPriority)));
    gSwitches.consoleLog = (cats & 0x80) != 0;
    foundation::ToggleConsoleLogging(gSwitches.consoleLog ? 1 : 0);
    // A length byte followed by the name. Length 0 leaves the console font as it is, and a longer
    // value is capped at 31, the same limit the font command keeps.
    std::uint8_t fontLength = gProfile[kOptFontName];
    if (fontLength > 0) {
        if (fontLength > 31) fontLength = 31;
        std::string face(reinterpret_cast<const char*>(gProfile + kOptFontName + 1), fontLength);
        foundation::Console::Process().SetFont(face, std::int16_t(Get16(kOptFontSize)));
    }
    CategoryChecks();
    SetMenuCheck(kCmdDebugLevel, DebugLevel() > 2);
    for (int i = 0; i < 4; ++i) SetMenuCheck(kSwitchItems[i], gSwitches.traceSwitch[i]);
    SetMenuCheck(kCmdTraceValue, gSwitches.traceValue != 0);
}

// Packs the debug level, trace value, switches and categories. Priority and font are already in
// the buffer, put there by SetServerPriority and the font command.
void SaveServerOptions() {
    if (!gProfile) return;
    std::uint8_t trace = 0;
    if (DebugLevel() > 2) trace |= 0x80;
    if (gSwitches.traceValue) trace |= 0x40;
    for (int i = 0; i < 4; ++i) {
        if (gSwitches.traceSwitch[i]) trace |= kSwitchBits[i];
    }
    // Bits of the trace byte that are not switches keep their stored values.
    gProfile[kOptTraceByte] = std::uint8_t((gProfile[kOptTraceByte] & 0x03) | trace);
    // The top two bits, among them the console log flag 0x80, stay as stored: 0x8F with categories
    // 0x30 becomes 0xB0.
    std::uint8_t cats = std::uint8_t((gProfile[kOptCategoryByte] & 0xC0) | (gSwitches.categories & 0x3F));
    gProfile[kOptCategoryByte] = cats;
    if (gWrite) {
        // A nonzero Result means failure. It is logged, and the buffer keeps the new values.
        if (Result r = gWrite(gWriteContext)) ErrorLog("Writing system profile", r);
    }
}

// Pumps messages when the slice is used up or something is queued. With a slice of 2 and an empty
// queue, rounds see 0, 1 and 2, so every third one pumps.
void PollRound() {
    std::int32_t before = gPollRounds++;
    foundation::Console& console = foundation::Console::Process();
    bool waiting = console.loop().QueuedCount() > 0;
    if (before >= gSwitches.pollSlice || waiting) {
        gPollRounds = 0;
        // In friendly mode an empty queue waits a slice, but only while no task has work.
        console.PumpMessages(TaskOthersIdle());
        Directory().EndWaitingTransactions();
    }
    // Runs in each round, including those that skip the pump.
    TakeTypedLines();
}

void ShowDebugFlags() {
    std::uint8_t c = gSwitches.categories;
    // Five of the six category bits are shown; 0x01 is not. Categories 0x24 print SLDBG 1 and
    // DLSEND 1, the rest 0.
    ConsolePrintf("SLDBG %d MDMDBG %d DLERRS %d DLSEND %d DLRCV %d\n", (c & 0x20) ? 1 : 0, (c & 0x10) ? 1 : 0,
                  (c & 0x08) ? 1 : 0, (c & 0x04) ? 1 : 0, (c & 0x02) ? 1 : 0);
}

void RestartWindows() {
    // Restarting the machine becomes starting the server program again: this process
    // is replaced by a new run with the same arguments.
    if (access("/proc/self/exe", X_OK) != 0) {
        ConsolePrintf("Restart: Open error #%d.\n", errno);
        return;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::size_t start = 0;
    // The arguments in cmdline each end in a zero byte. Splitting at every zero keeps empty
    // arguments, so "a", "", "b" come back as three words.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    // The new program still needs an argv[0] when cmdline gave nothing.
    if (words.empty()) words.push_back("twspra");
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change between here and
    // execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ConsolePrintf("System restart initiated.\n");
    // execv throws away unwritten stdio buffers, so they are flushed first.
    std::fflush(nullptr);
    foundation::Console::Process().Close();
    execv("/proc/self/exe", argv.data());
    // Reached only when execv failed, as it does not return on success.
    ConsolePrintf("Restart: Could not restart Windows, error #%u.\n", unsigned(errno));
}

void ShowBanner() {
    ConsolePrintf("\n%s%c %s %.*f%s\n", gBanner.product, char(0xAE), gBanner.edition, 1, gBanner.version, "");
}

// Returns 1 when the id was handled and 0 when it is unknown. For the two broadcast commands
// fontName carries the text. Category items change the switches and marks without saving; the next
// SaveServerOptions stores them.
int ConsoleCommand(int commandId, int fontSize, const char* fontName) {
    switch (commandId) {
        case kCmdExit:
            LogLine("Polite Shutdown Requested");
            // serverRunning is left alone here, unlike in the fast quit below.
            MailTransfer().GatewayShutdownAll();
            return 1;
        case kCmdAbout:
            ShowBanner();
            return 1;
        case kCmdFont:
            if (gProfile) {
                // A null name is stored as length 0, which ApplyServerOptions takes as no font
                // chosen.
                std::size_t n = fontName ? std::strlen(fontName) : 0;
                if (n > 31) n = 31;
                gProfile[kOptFontName] = std::uint8_t(n);
                if (n) std::memcpy(gProfile + kOptFontName + 1, fontName, n);
                Put16(kOptFontSize, std::uint16_t(fontSize));
            }
            SaveServerOptions();
            return 1;
        case kCmdHelp:
            ConsolePrintf("Help: the help file TWS.HLP cannot be shown here.\n");
            return 1;
        case kCmdFastQuit:
            serverRunning = 0;
            LogLine("Fast Shutdown Requested");
            return 1;
        case kCmdCollectTrash:
            saveTablesRequested = 1;
            return 1;
        case kCmdBroadcast:
            BroadcastText(19310, 100, false, fontName);
            return 1;
        case kCmdServerNotice:
            BroadcastText(19311, 15, true, fontName);
            return 1;
        case kCmdReplicate:
            MailTransfer().GatewaySetStopFlag("", false);
            return 1;
        case kCmdSessions:
            SessionSetup().ListSessions();
            return 1;
        case kCmdStatistics:
            SessionSetup().ShowStatistics();
            return 1;
        case kCmdMinimize:
            foundation::ConsoleMinimize();
            return 1;
        case kCmdReopenPorts:
            SessionSetup().QueueNoticeAll(8, nullptr);
            SessionSetup().TCPReopenPorts();
            return 1;
        case kCmdNotice3:
            SessionSetup().QueueNoticeAll(3, nullptr);
            return 1;
        case kCmdOpenFiles:
            SessionSetup().ListOpenFiles();
            return 1;
        case kCmdMemory: {
            SessionSetup().QueueNoticeAll(2, nullptr);
            // A reference to the shared record, freshly measured, so both lines below show the
            // same moment. The figure labelled virtual includes free swap.
            const MemoryFigures& m = MemoryStatus();
            ConsolePrintf("Server Free memory = %ld\n", long(m.usable));
            ConsolePrintf("Windows memory free: %lu bytes (%lu bytes virtual)\n", (unsigned long)m.usable,
                          (unsigned long)m.available);
            return 1;
        }
        case kCmdDebugLevel:
            // Any level above 2 counts as on. The values 2 and 7 are the ones ApplyServerOptions
            // restores, so the state survives a save and load.
            if (DebugLevel() > 2) {
                SetDebugLevel(2);
                ConsolePrintf("Server debug OFF\n");
            } else {
                SetDebugLevel(7);
                ConsolePrintf("Server debug ON\n");
            }
            SetMenuCheck(kCmdDebugLevel, DebugLevel() > 2);
            SaveServerOptions();
            return 1;
        case kCmdTraceAll:
            // A partial set such as 0x0F has allCategories false, so the first use selects all six
            // and the next clears them.
            gSwitches.allCategories = !gSwitches.allCategories;
            gSwitches.categories = gSwitches.allCategories ? 0x3F : 0;
            DerivePresets();
            CategoryChecks();
            return 1;
        case kCmdTracePreset: {
            bool on = !gSwitches.preset;
            // Replaces the whole set instead of adding to it: 0x30 becomes 0x0F, and 0x0F becomes
            // 0.
            gSwitches.categories = on ? 0x0F : 0;
            DerivePresets();
            CategoryChecks();
            return 1;
        }
        case kCmdTraceValue:
            gSwitches.traceValue = gSwitches.traceValue ? 0 : 10;
            SetMenuCheck(kCmdTraceValue, gSwitches.traceValue != 0);
            SaveServerOptions();
            return 1;
        case kCmdNotifyDump:
            SessionSetup().NotifyTableDump();
            return 1;
        case kCmdNotice1:
            SessionSetup().QueueNoticeAll(1, nullptr);
            return 1;
        case kCmdPrivilegeDump:
            Directory().PrivilegeTableDump();
            return 1;
        case kCmdGatewayCheck:
            MailTransfer().GatewayCheckSession();
            MailTransfer().MSListRoutes();
            return 1;
        case kCmdPriorityLow:
        case kCmdPriorityNormal:
        case kCmdPriorityHigh:
            // The level goes into the profile buffer first, so the save that follows includes it.
            SetServerPriority(commandId == kCmdPriorityLow ? 2 : commandId == kCmdPriorityNormal ? 0 : 1);
            SaveServerOptions();
            return 1;
    }
    for (const CategoryItem& c : kCategoryItems) {
        if (commandId == c.item) {
            // Flips one bit. Item 10212 turns 0x0F into 0x1F, which also clears the preset mark.
            gSwitches.categories ^= c.bit;
            DerivePresets();
            CategoryChecks();
            return 1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (commandId == kSwitchItems[i]) {
            gSwitches.traceSwitch[i] = !gSwitches.traceSwitch[i];
            SetMenuCheck(kSwitchItems[i], gSwitches.traceSwitch[i]);
            SaveServerOptions();
            return 1;
        }
    }
    return 0;
}

// The reference holds until ResetServerOptions deletes the interpreter.
Cli& ConsoleInterpreter() {
    if (!gConsoleCli) gConsoleCli = new ConsoleCli;
    return gConsoleCli->cli;
}

void ConsoleLine(const char* line) {
    Cli& cli = ConsoleInterpreter();
    CliInteractiveLine(cli, line);
    if (cli.stop) {
        // QUIT at the console stops the server politely.
        cli.stop = false;
        ConsoleCommand(kCmdExit, 0, nullptr);
    }
}

// Handles the keys already waiting and returns when none are left, so a half-typed line does not
// hold up the poll round.
void TakeTypedLines() {
    foundation::Console& console = foundation::Console::Process();
    while (console.TypeAheadCount() > 0) {
        int c = console.ReadKey();
        if (c < 0) break;
        if (c == 13 || c == 10) {
            console.Write("\n", 1);
            std::string line;
            // Swapping empties gTyped before the command runs, so the finished line cannot mix
            // with later keys.
            line.swap(gTyped);
            ConsoleLine(line.c_str());
            // No prompt once a command, such as the fast quit, has cleared serverRunning.
            if (serverRunning) ConsolePrintf("%s", ConsoleInterpreter().prompt);
        } else if (c == 8 || c == 127) {
            if (!gTyped.empty()) {
                gTyped.pop_back();
                // Steps back, overwrites the character with a blank and steps back again.
                console.Write("\b \b", 3);
            }
        } else if (c >= 32 && gTyped.size() < kCliMaxLine) {
            // Characters past kCliMaxLine are dropped without an echo, so the screen matches the
            // buffer.
            gTyped.push_back(char(c));
            char ch = char(c);
            console.Write(&ch, 1);
        }
    }
}

// Drops the profile pointer without freeing it, as the buffer belongs to the caller. The priority
// call set by SetPriorityCall stays in place.
void ResetServerOptions() {
    gSwitches = ServerSwitches{};
    gProfile = nullptr;
    gWrite = nullptr;
    gWriteContext = nullptr;
    gChecks.clear();
    gPollRounds = 0;
    gTyped.clear();
    delete gConsoleCli;
    gConsoleCli = nullptr;
}

}  // namespace tw::kernel
