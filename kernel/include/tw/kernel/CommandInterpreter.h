// The console command interpreter: a sorted table of named commands and
// aliases, a tokenizer with quoting, lookup with abbreviations, alias
// expansion, a command history, nested command files and prompts that ask
// for a number, a yes/no answer, a string or one of a list of words.
//
// The interpreter talks to a terminal (CliTerminal): its output and the lines
// a prompt reads. The default terminal is silent and has no input, so an
// interpreter without one is driven only by the lines it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::foundation {
class CFile;
}

namespace tw::kernel {

inline constexpr int kCliMaxSymbols = 60;
inline constexpr int kCliMaxExec = 9;
inline constexpr std::size_t kCliMaxLine = 500;
inline constexpr int kCliMaxRounds = 25;
inline constexpr std::size_t kCliMaxText = 79;
inline constexpr std::size_t kCliMaxPrompt = 80;
inline constexpr int kCliHistoryMax = 20;

// Symbol kinds.
enum : std::int32_t {
    kCliNotFound = -1,
    kCliKindHidden = 5,   // listed by COMMANDS only with "all"
    kCliKindListed = 6,   // always listed
    kCliKindAlias = 1050,
};

// Where the interpreter's text goes and where a prompt's answer comes from.
class CliTerminal {
public:
    virtual ~CliTerminal() = default;
    virtual void Write(const char* text) {}
    // Reads one typed line (no line end) into buffer; false when no input is to be had.
    virtual bool ReadLine(char* buffer, std::size_t size) { return false; }
    virtual void Flush() {}
    // Resets the terminal's line counters (paging).
    virtual void ResetLineCounters() {}
};

struct Cli;
// A command: gets the rest of the line (writable) and the symbol's kind; its result is
// CliExecuteLine's.
using CliHandler = int (*)(Cli& cli, char* args, std::int32_t kind);

struct CliSymbol {
    char* name = nullptr;  // private copy
    char* text = nullptr;  // description, or an alias's replacement text
    std::int32_t kind = 0;
    CliHandler handler = nullptr;  // none for an alias
};

struct CliHistoryNode {
    char* text;
    CliHistoryNode* previous;
    CliHistoryNode* next;
};

// Thrown by a handler to abandon the line: CliExecuteLine prints "<Abort>".
struct CliAbort {};

// One interpreter. Its strings and history live in the interpreter's private heap
// (CliAlloc); the destructor gives them back and closes open command files.
struct Cli {
    explicit Cli(CliTerminal* terminal = nullptr);
    ~Cli();
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    char prompt[kCliMaxPrompt + 1] = "> ";
    CliSymbol symbols[kCliMaxSymbols];
    int last = -1;
    foundation::CFile* exec[kCliMaxExec] = {};
    int execTop = -1;
    bool stop = false;
    bool execAbort = false;
    bool debug = false;
    CliHistoryNode* historyHead = nullptr;  // newest
    CliHistoryNode* historyTail = nullptr;  // oldest
    int historyCount = 0;
    int historyMax = kCliHistoryMax;
    bool runningExec = false;
    CliTerminal* terminal;
    void* context = nullptr;  // the owner's, for its handlers
};

// Takes the next word of *line and advances *line past it: blanks skipped; a word
// starting with ' or " runs to the matching quote (removed; unterminated: to the end);
// else to the next blank. The character after the word becomes the string end.
char* CliNextWord(char** line);

// Defines or replaces name: 0, or -1 with "CLI: Out of symbol space\n" when the table is full.
int CliDefineSymbol(Cli& cli, const char* name, CliHandler handler, const char* text, std::int32_t kind);
// Looks up the first word of line (upper-cased; with allowAbbrev, the first name in order
// that begins with it). Returns the entry's index, or -1 with *kindOut = kCliNotFound.
// textOut (kCliMaxText + 1 bytes) and handlerOut may be null.
int CliLookup(Cli& cli, const char* line, bool allowAbbrev, std::int32_t* kindOut, char* textOut,
              CliHandler* handlerOut);
// Executes one line (at most 500 characters used): aliases expanded, at most 25 rounds
// ("Alias loop\n"), an unknown word reported as " '%s' not found.\n". The handler's
// result, or 0.
int CliExecuteLine(Cli& cli, const char* line);
// Notes line in the history, then executes it.
int CliInteractiveLine(Cli& cli, const char* line);
// Notes a line in the history (an existing one moves to the front).
void CliRemember(Cli& cli, const char* line);

// The built-in commands; and EXIT, which command files use.
void CliInitCommands(Cli& cli);
void CliInitExecCommands(Cli& cli);

// Starts a nested command file, which the interpreter then owns: 0, or -1 with
// "max exec nesting exceeded\n" when 9 are open (the file is closed and deleted).
// Outside a running exec it runs the files until they end.
int CliPushExec(Cli& cli, foundation::CFile* file);
// Closes and pops the innermost file; with none left the exec-abort flag is cleared.
void CliEndExec(Cli& cli);
// Reads and executes lines of the open files until the stop or exec-abort flag is set
// or none is left; files still open afterwards are closed.
void CliRunExec(Cli& cli);

// printf to the interpreter's terminal (at most 603 characters).
void CliPrintf(Cli& cli, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Abandons the current line (throws CliAbort).
[[noreturn]] void CliAbortLine();

// Prompts: each takes the next word of *args first and asks only when it is empty. A
// terminal without input gives the default.
long CliAskNumber(Cli& cli, const char* prompt, char** args, long def, long min, long max);
int CliParseBool(Cli& cli, const char* prompt, char** args, int def);
// out must hold min(max, 255) + 1 bytes.
char* CliGetString(Cli& cli, const char* prompt, char** args, char* out, const char* def, std::size_t max);
// The index of the chosen word of the blank-separated list words.
int CliAskChoice(Cli& cli, const char* prompt, char** args, int def, const char* words);

// "Command Summary:\n" and "%-20s %s\n" per entry; kind-5 entries only when args is "all".
int CliListCommands(Cli& cli, char* args, std::int32_t kind);

}  // namespace tw::kernel
