// Server options: the option bytes and the switches, priority and poll slice,
// the console actions by command id and by typed line.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "startup_fixture.h"
#include "tw/kernel/CommandInterpreter.h"

namespace tw::kernel {
namespace {

// Fixture for the option tests. The profile buffer takes the place of the stored options, and the
// hooks installed in SetUp count profile writes and note priority changes. A test sets writeResult
// or refuse to make the matching hook report a failure.
class OptionsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        std::memset(profile, 0, sizeof profile);
        SetOptionsProfile(profile, [](void* ctx) -> Result {
            ++static_cast<OptionsTest*>(ctx)->writes;
            return static_cast<OptionsTest*>(ctx)->writeResult;
        }, this);
        // The priority hook gets no context pointer, so it works through static members. These
        // outlive a test's fixture object, which is why SetUp puts them back; 99 lies outside the
        // nice range and so shows that no call was made.
        SetPriorityCall([](int niceValue) {
            lastNice = niceValue;
            return refuse ? -1 : 0;
        });
        lastNice = 99;
        refuse = false;
        serverRunning = 1;
        SetErrorLogging(0);
    }
    std::uint8_t profile[1194];
    int writes = 0;
    Result writeResult = 0;
    static inline int lastNice = 99;
    static inline bool refuse = false;
};

TEST_F(OptionsTest, OptionBytesBecomeSwitchesAndPackBackUnchanged) {
    // Trace bit 0x80 raises the debug level from 2 to 7 and 0x40 sets the trace value to 10, so
    // 0xFC gives both. Categories 0x3F counts as all and 0x0F as the preset, while 0x1F is
    // neither. Priorities 0, 1 and 2 give poll slices of 100, 2 and 1.
    struct Case {
        std::uint8_t trace, categories;
        std::uint16_t priority;
        int debugLevel, traceValue;
        bool all, preset;
        int slice;
    } cases[] = {
        {0x00, 0x00, 0, 2, 0, false, false, 100},
        {0x80, 0x3F, 1, 7, 0, true, false, 2},
        {0x40, 0x0F, 2, 2, 10, false, true, 1},
        {0xFC, 0x1F, 0, 7, 10, false, false, 100},
    };
    for (const Case& c : cases) {
        profile[1124] = c.trace;
        profile[1125] = c.categories;
        RecordPut16(profile, 1122, c.priority);
        ApplyServerOptions();
        const ServerSwitches& s = Switches();
        EXPECT_EQ(DebugLevel(), c.debugLevel);
        EXPECT_EQ(s.traceValue, c.traceValue);
        EXPECT_EQ(s.allCategories, c.all);
        EXPECT_EQ(s.preset, c.preset);
        EXPECT_EQ(s.pollSlice, c.slice);
        EXPECT_EQ(MenuChecked(10210), c.all);
        EXPECT_EQ(MenuChecked(10217), c.preset);
        EXPECT_EQ(MenuChecked(10211), (c.categories & 0x20) != 0);
        EXPECT_EQ(MenuChecked(10216), (c.categories & 0x08) != 0);
        EXPECT_EQ(MenuChecked(10215), (c.categories & 0x01) != 0);
        EXPECT_EQ(MenuChecked(10230), (c.trace & 0x20) != 0);
        EXPECT_EQ(MenuChecked(10221), (c.trace & 0x04) != 0);
        EXPECT_EQ(MenuChecked(10204), c.debugLevel > 2);
        EXPECT_EQ(MenuChecked(10241), c.priority == 1);
        // Both bytes are wiped first, so the save has to rebuild them from the switches. The two
        // lowest trace bits fall outside the 0xFC mask and are not expected back.
        profile[1124] = profile[1125] = 0;
        SaveServerOptions();
        EXPECT_EQ(profile[1124], c.trace & 0xFC);
        EXPECT_EQ(profile[1125], c.categories & 0x3F);
    }
}

TEST_F(OptionsTest, PrioritySetsClassSliceAndReportsARefusal) {
    // Level 0 runs after level 2, so it must raise the slice from 1 back to 100. Level 5 gets nice
    // 0 like level 0, yet is stored as 5 and leaves the friendly flag on.
    struct Case {
        int level;
        int nice;
        int slice;
        bool friendly;
    } cases[] = {{1, -10, 2, true}, {2, 19, 1, true}, {0, 0, 100, false}, {5, 0, 100, true}};
    Switches().pollSlice = 100;
    for (const Case& c : cases) {
        SetServerPriority(c.level);
        EXPECT_EQ(lastNice, c.nice) << c.level;
        EXPECT_EQ(Switches().pollSlice, c.slice) << c.level;
        EXPECT_EQ(RecordGet16(profile, 1122), c.level);
        EXPECT_EQ(foundation::Console::Process().friendly(), c.friendly);
    }
    EXPECT_EQ(console, "");
    refuse = true;
    SetServerPriority(1);
    EXPECT_EQ(console, "Could not change process priority.\n");
}

TEST(OptionsPriority, LowPriorityReachesTheProcess) {
    // In a child, so that this process keeps its priority.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With no hook installed the change has to show in the child's own priority, which
        // getpriority reads back. _exit passes the verdict on without running the test program's
        // exit handlers in the child.
        SetPriorityCall(nullptr);
        SetServerPriority(2);
        _exit(getpriority(PRIO_PROCESS, 0) == 19 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(OptionsTest, ConsoleCommandsActOnTheServer) {
    // Each call flips the debug switch, 2 to 7 and back, and writes the profile once, hence two
    // writes. A return of 1 means the command was taken; 19 further down gets 0.
    EXPECT_EQ(ConsoleCommand(10204, 0, nullptr), 1);
    EXPECT_EQ(DebugLevel(), 7);
    EXPECT_EQ(ConsoleCommand(10204, 0, nullptr), 1);
    EXPECT_EQ(DebugLevel(), 2);
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(Logged("Server debug ON\n"));
    EXPECT_TRUE(Logged("Server debug OFF\n"));

    // A failed profile write is logged with its code, but the switch keeps its new value: trace
    // still becomes 10.
    writeResult = 4102;
    ConsoleCommand(10220, 0, nullptr);
    EXPECT_EQ(Switches().traceValue, 10);
    EXPECT_TRUE(Logged("Writing system profile Error 4102")) << console;
    writeResult = 0;

    ConsoleCommand(10210, 0, nullptr);
    EXPECT_EQ(Switches().categories, 0x3F);
    ConsoleCommand(10217, 0, nullptr);
    EXPECT_EQ(Switches().categories, 0x0F);
    EXPECT_TRUE(Switches().preset);
    EXPECT_FALSE(Switches().allCategories);
    ConsoleCommand(10213, 0, nullptr);
    EXPECT_EQ(Switches().categories, 0x0B);
    EXPECT_FALSE(MenuChecked(10213));

    ConsoleCommand(10102, 0, nullptr);
    EXPECT_EQ(saveTablesRequested, 1);
    saveTablesRequested = 0;
    ConsoleCommand(10241, 0, nullptr);
    EXPECT_EQ(lastNice, -10);
    EXPECT_TRUE(MenuChecked(10241));
    EXPECT_FALSE(MenuChecked(10240));

    // The text is stored as a counted string, its length 4 at 1126 and its letters from 1127; the
    // number 12 goes to 1158 as 16 bits.
    ConsoleCommand(70, 12, "Mono");
    EXPECT_EQ(profile[1126], 4);
    EXPECT_EQ(std::memcmp(profile + 1127, "Mono", 4), 0);
    EXPECT_EQ(RecordGet16(profile, 1158), 12);

    EXPECT_EQ(ConsoleCommand(19, 0, nullptr), 0);  // the console's own
    EXPECT_EQ(serverRunning, 1);
    ConsoleCommand(10100, 0, nullptr);
    EXPECT_EQ(serverRunning, 0);
    EXPECT_TRUE(Logged("Fast Shutdown Requested"));
}

TEST_F(OptionsTest, TypedLinesReachTheInterpreterAndTheCommands) {
    // Outputs are looked for as substrings, since a line may print more than the part checked. CMD
    // is read in either case, and the x after 10107 spoils the number, so the usage text is
    // printed.
    struct Case {
        const char* line;
        const char* output;
        int running;
    } cases[] = {
        {"writeln hello", "hello\n", 1},
        {"CMD 10107x", "CMD <id>: a console command by its number\n", 1},
        {"CMD 19", "Command 19 is not the server's.\n", 1},
        {"cmd 10", "\nTarnwick\xAE Personal 3.5\n", 1},
        {"QUIT", "Polite Shutdown Requested", 0},
    };
    for (const Case& c : cases) {
        console.clear();
        serverRunning = 1;
        ConsoleLine(c.line);
        EXPECT_NE(console.find(c.output), std::string::npos) << c.line << ": " << console;
        EXPECT_EQ(serverRunning, c.running) << c.line;
    }
    // QUIT leaves the interpreter ready for more.
    EXPECT_FALSE(ConsoleInterpreter().stop);
}

}  // namespace
}  // namespace tw::kernel
