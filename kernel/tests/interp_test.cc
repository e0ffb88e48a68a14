// The console command interpreter: tokenizer, lookup with abbreviations,
// aliases, history, nested command files, prompts and "<Abort>" recovery.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tw/kernel/CommandInterpreter.h"

namespace tw::kernel {
namespace {

// Stands in for the console: whatever the interpreter writes piles up in out until a test clears
// it, and whatever it asks for comes from the input queue in order.
class CaptureTerminal : public CliTerminal {
public:
    void Write(const char* text) override { out += text; }
    // An empty queue returns false, which the interpreter sees as no answer, so prompts fall back
    // on their defaults. snprintf cuts an overlong line to the buffer and still ends it with a
    // null.
    bool ReadLine(char* buffer, std::size_t size) override {
        if (input.empty()) return false;
        std::snprintf(buffer, size, "%s", input.front().c_str());
        input.pop_front();
        return true;
    }
    void ResetLineCounters() override { ++resets; }
    std::string out;
    std::deque<std::string> input;
    int resets = 0;
};

class InterpTest : public ::testing::Test {
protected:
    // cli keeps the terminal's address, so term has to stay declared above it: members are built
    // in declaration order and destroyed in reverse.
    InterpTest() : cli(&term) { CliInitCommands(cli); }
    // Clearing out first makes the result the output of this one line. Aliases, prompt, debug
    // state and stop live in cli, so they carry over from one Run to the next within a test.
    std::string Run(const char* line) {
        term.out.clear();
        CliExecuteLine(cli, line);
        return term.out;
    }
    CaptureTerminal term;
    Cli cli;
};

TEST(InterpTokenizer, WordsQuotesAndCuts) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"  one two\tthree ", {"one", "two", "three"}},
        {"say 'two words' next", {"say", "two words", "next"}},
        {"\"quoted \" x", {"quoted ", "x"}},
        {"'unterminated rest of it", {"unterminated rest of it"}},
        {"a''b", {"a''b"}},
        {"x '' y", {"x", "", "y"}},
    };
    for (const Case& c : cases) {
        // CliNextWord moves a pointer through writable text, so each case works on its own copy of
        // the line.
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%s", c.line);
        char* rest = buffer;
        std::vector<std::string> got;
        // The loop asks for the expected number of words and not until an empty one comes, because
        // a quoted empty word also yields "" and can't be told from the end of the line.
        for (std::size_t i = 0; i < c.words.size(); ++i) got.push_back(CliNextWord(&rest));
        EXPECT_EQ(got, c.words) << c.line;
        // One call past the last word must give an empty string, not null or leftover text.
        EXPECT_STREQ(CliNextWord(&rest), "") << c.line;
    }
}

// WRI fits both WRITE and WRITELN, and WRITE wins because it sorts first. One more distinguishing
// letter, as in WRITEL, leaves WRITELN as the match. Case plays no part.
TEST_F(InterpTest, LookupTakesFirstNameInOrderForAnAbbreviation) {
    struct Case {
        const char* word;
        const char* expected;  // the name the entry's text belongs to; null: not found
    } cases[] = {
        {"WRI", "writes a string on the screen"},
        {"WRITEL", "writes a string and newline"},
        {"comm", "List available commands"},
        {"writeln", "writes a string and newline"},
        {"HIS", "displays previous commands"},
        {"WRITELNX", nullptr},
        {"ZZZ", nullptr},
    };
    for (const Case& c : cases) {
        std::int32_t kind;
        char text[kCliMaxText + 1];
        CliHandler handler;
        int at = CliLookup(cli, c.word, true, &kind, text, &handler);
        if (c.expected) {
            EXPECT_GE(at, 0) << c.word;
            EXPECT_STREQ(text, c.expected) << c.word;
            EXPECT_NE(handler, nullptr);
        } else {
            // A miss is reported twice, by the index -1 and by the kind, and the entry's text
            // isn't looked at.
            EXPECT_EQ(at, -1) << c.word;
            EXPECT_EQ(kind, kCliNotFound);
        }
    }
    std::int32_t kind;
    // With abbreviations switched off the same WRI that was found above is a miss.
    EXPECT_EQ(CliLookup(cli, "WRI", false, &kind, nullptr, nullptr), -1);
    EXPECT_EQ(Run("wri hello"), "hello");
    EXPECT_EQ(Run("WRITEL hello"), "hello\n");
    EXPECT_EQ(Run("frobnicate now"), " 'frobnicate' not found.\n");
    EXPECT_EQ(Run(""), "");
}

TEST_F(InterpTest, TableHoldsSixtySymbolsSortedAndRefusesTheSixtyFirst) {
    // last is the index of the final used entry, not a count, hence the added one.
    int builtIn = cli.last + 1;
    for (int i = builtIn; i < kCliMaxSymbols; ++i) {
        char name[16];
        // 37 shares no factor with 100, so every i below 100 gives a different name, and in
        // scrambled order: 20, 21 and 22 give C40, C77 and C14. A repeated name would replace an
        // entry and leave a slot unfilled.
        std::snprintf(name, sizeof name, "C%02d", (i * 37) % 100);
        ASSERT_EQ(CliDefineSymbol(cli, name, nullptr, "t", kCliKindListed), 0) << i;
    }
    EXPECT_EQ(cli.last, kCliMaxSymbols - 1);
    // Strictly smaller neighbours prove both the sort order and that no name is held twice.
    for (int i = 1; i <= cli.last; ++i) EXPECT_LT(std::strcmp(cli.symbols[i - 1].name, cli.symbols[i].name), 0);
    term.out.clear();
    EXPECT_EQ(CliDefineSymbol(cli, "ONEMORE", nullptr, "t", kCliKindListed), -1);
    EXPECT_EQ(term.out, "CLI: Out of symbol space\n");
    // Replacing an existing name needs no new slot.
    EXPECT_EQ(CliDefineSymbol(cli, "WRITE", nullptr, "replaced", kCliKindAlias), 0);
}

TEST_F(InterpTest, AliasesExpandChainAndStopLooping) {
    EXPECT_EQ(Run("ALIAS greet writeln hello"), "");
    EXPECT_EQ(Run("alias hi greet"), "");
    // The line becomes "greet there", then "writeln hello there": the alias text replaces the
    // first word, and the rest of the line stays behind it.
    EXPECT_EQ(Run("hi there"), "hello there\n");
    // Entries come in table order, with the name in upper case and right-aligned to 20 columns,
    // and the text as it was typed.
    EXPECT_EQ(Run("ALIAS"), "Aliases:\n               GREET = writeln hello\n                  HI = greet\n");
    // An alias whose text starts with its own name.
    Run("ALIAS spin spin and more");
    // The expanded line starts with spin again, so only a limit on the rounds can end this.
    EXPECT_EQ(Run("spin"), "Alias loop\n");
    // An alias chain that doubles the line each round stays within the line buffer.
    Run("ALIAS grow grow grow grow grow grow grow grow grow grow");
    EXPECT_EQ(Run("grow"), "Alias loop\n");
    // A quoted word is still looked up after expansion.
    Run("ALIAS say 'WRITELN'");
    // The blank after a closing quote stays with the rest of the line.
    EXPECT_EQ(Run("say it"), " it\n");
}

TEST_F(InterpTest, BuiltInsListDumpPromptQuitAndDebug) {
    std::string summary = Run("COMMANDS");
    // rfind with position 0 can match only at the start, so this is a test for the leading
    // heading.
    EXPECT_EQ(summary.rfind("Command Summary:\n", 0), 0u);
    EXPECT_NE(summary.find("CLS                  Clear the screen\n"), std::string::npos);
    // QUIT is left out of the short summary and appears only when all entries are asked for, as
    // the next check shows.
    EXPECT_EQ(summary.find("QUIT"), std::string::npos);
    EXPECT_NE(Run("COMMANDS all").find("QUIT                 exits CLI\n"), std::string::npos);
    EXPECT_NE(Run("_DUMP").find(" WRITELN "), std::string::npos);
    Run("PROMPT srv>");
    EXPECT_STREQ(cli.prompt, "srv>");
    // PROMPT without an argument reads the new prompt from the terminal, so the answer must be
    // queued before the call.
    term.input.push_back("asked>");
    Run("PROMPT");
    EXPECT_STREQ(cli.prompt, "asked>");
    Run("CLS");
    EXPECT_EQ(term.resets, 1);
    EXPECT_EQ(Run("RUN"), "");
    // Tracing changes the output of later lines, so it's switched on only after the plain outputs
    // have been compared.
    Run("_DEBUG");
    std::string trace = Run("ALIAS x WRITE y");
    // The slot depends on where X sorts among the other names, so it's looked up afterwards and
    // not written as a number.
    int slot = CliLookup(cli, "X", false, nullptr, nullptr, nullptr);
    EXPECT_EQ(trace, "/                   X/ 41a/1050/WRITE y/0 \n slot=" + std::to_string(slot) + "\n");
    // The blank after y separates the alias text from the rest of the line, which is empty here,
    // and WRITE passes it on.
    EXPECT_EQ(Run("x"), "line = WRITE y \ny ");
    // Checked just before QUIT, so that the true that follows can be due to nothing but QUIT.
    EXPECT_FALSE(cli.stop);
    Run("QUIT");
    EXPECT_TRUE(cli.stop);
}

TEST_F(InterpTest, HistoryMovesRepeatsToTheFrontAndReusesTheOldest) {
    // With room for three the list goes a; a b; b a, as the repeat moves to the newest end; b a c;
    // and then d takes the place of b, the oldest.
    cli.historyMax = 3;
    for (const char* line : {"WRITE a", "WRITE b", "WRITE a", "WRITE c", "WRITE d"}) CliInteractiveLine(cli, line);
    EXPECT_EQ(cli.historyCount, 3);
    // Run executes the line directly and not through CliInteractiveLine, so HISTORY itself isn't
    // recorded and the listing for 0 below comes out the same.
    EXPECT_EQ(Run("HISTORY"), "  1  WRITE a\n  2  WRITE c\n  3  WRITE d\n");
    EXPECT_EQ(Run("0"), "  1  WRITE a\n  2  WRITE c\n  3  WRITE d\n");
}

// There is no return statement because control is expected to leave through CliAbortLine and not
// come back here.
int AbortingHandler(Cli& cli, char*, std::int32_t) {
    CliPrintf(cli, "before ");
    CliAbortLine();
}

TEST_F(InterpTest, AbortReturnsToTheLineAndTheInterpreterGoesOn) {
    CliDefineSymbol(cli, "BOOM", AbortingHandler, "fails", kCliKindListed);
    // Text written before the abort is kept, and the marker follows on the same line.
    EXPECT_EQ(Run("BOOM"), "before <Abort>\n");
    EXPECT_EQ(Run("WRITELN still here"), "still here\n");
}

TEST_F(InterpTest, PromptsCheckTheirAnswers) {
    char args[64];
    // A number must be written exactly and lie in range; the typed answer is asked for.
    std::snprintf(args, sizeof args, "011");
    char* p = args;
    // The argument 011 is refused for its leading zero, the answer 11 is above the limit and 7 is
    // taken. That makes two refusals, so the message and the prompt appear twice.
    term.input = {"11", "7"};
    EXPECT_EQ(CliAskNumber(cli, "Count", &p, 3, 1, 10), 7);
    EXPECT_EQ(term.out, "Type a number between 1 and 10\nCount [3]: Type a number between 1 and 10\nCount [3]: ");
    // Without input the default holds.
    term.out.clear();
    char empty[1] = "";
    p = empty;
    EXPECT_EQ(CliAskNumber(cli, "Count", &p, 3, 1, 10), 3);

    // Each case with a word has a default opposite to the expected result, so the word must really
    // have been understood. The two empty words show the default coming through unchanged.
    struct BoolCase {
        const char* word;
        int def;
        int expected;
    } bools[] = {{"ON", 0, 1}, {"n", 1, 0}, {"True", 0, 1}, {"off", 1, 0}, {"", 1, 1}, {"", 0, 0}};
    for (const BoolCase& c : bools) {
        std::snprintf(args, sizeof args, "%s", c.word);
        p = args;
        EXPECT_EQ(CliParseBool(cli, "Sure", &p, c.def), c.expected) << c.word;
    }

    term.out.clear();
    std::snprintf(args, sizeof args, "purple");
    p = args;
    term.input = {"GREEN"};
    // The result is the zero-based position in the list, so green is 1, and case is ignored. The
    // default 0 shows as red in the prompt.
    EXPECT_EQ(CliAskChoice(cli, "Colour", &p, 0, "red green blue"), 1);
    EXPECT_EQ(term.out, "purple is not valid.\nPossible choices: red green blue\nColour [red]: ");

    char out[8];
    std::snprintf(args, sizeof args, "'a long text' rest");
    p = args;
    // The limit of 6 counts characters without the closing null. The pointer still moves past the
    // whole quoted word, not just the part that was kept.
    EXPECT_STREQ(CliGetString(cli, "Name", &p, out, "dflt", 6), "a long");
    EXPECT_STREQ(p, " rest");
    p = empty;
    EXPECT_STREQ(CliGetString(cli, nullptr, &p, out, "dflt", 6), "dflt");
}

class InterpExecTest : public InterpTest {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and the line of the running test keeps tests
        // in one process apart.
        dir = std::filesystem::temp_directory_path() /
              ("twi" + std::to_string(::getpid()) + "_" +
               std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        // A run that broke off may have left a directory of the same name, and its files would mix
        // with the new ones.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Script(const std::string& name, const std::string& text) {
        // Binary mode keeps the \r\n and the missing final newline exactly as given. The stream is
        // a temporary, so the file is closed and complete before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    std::filesystem::path dir;
};

TEST_F(InterpExecTest, NestedFilesRunInOrderAndExitEndsTheInnermost) {
    // This file ends its lines with \r\n and the outer one with \n alone, with no newline after
    // its last line; both must run alike. EXIT drops only this file, so the outer one goes on with
    // its next line.
    std::string inner = Script("inner.cmd", "WRITELN inner 1\r\nEXIT\r\nWRITELN never\r\n");
    std::string outer = Script("outer.cmd", "WRITELN outer 1\nRUN " + inner + "\nALIAS o WRITELN\no outer 2");
    EXPECT_EQ(Run(("RUN " + outer).c_str()), "outer 1\ninner 1\nouter 2\n");
    // -1 means that no command file is open.
    EXPECT_EQ(cli.execTop, -1);
    EXPECT_EQ(Run("EXIT"), "no exec running\n");
    EXPECT_NE(Run(("RUN " + (dir / "missing.cmd").string()).c_str()).find(": cannot open (4105)"),
              std::string::npos);
}

TEST_F(InterpExecTest, NestingStopsAtNineAndQuitEndsEveryFile) {
    // The file runs itself, so only the nesting limit ends it.
    std::string self = Script("self.cmd", "WRITELN in\nRUN " + (dir / "self.cmd").string() + "\n");
    std::string out = Run(("RUN " + self).c_str());
    std::string nine;
    for (int i = 0; i < kCliMaxExec; ++i) nine += "in\n";
    // Each level writes its line before running the next. The RUN in the deepest one is refused
    // once, and then every level reaches its end.
    EXPECT_EQ(out, nine + "max exec nesting exceeded\n");
    EXPECT_EQ(cli.execTop, -1);

    std::string quitting = Script("quit.cmd", "WRITELN a\nQUIT\nWRITELN b\n");
    EXPECT_EQ(Run(("RUN " + quitting).c_str()), "a\n");
    // Unlike EXIT, QUIT also sets stop, so the line after it isn't run and no file stays open.
    EXPECT_TRUE(cli.stop);
    EXPECT_EQ(cli.execTop, -1);
}

}  // namespace
}  // namespace tw::kernel
