// The console command interpreter.
#include "tw/kernel/CommandInterpreter.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/foundation/CTextFile.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/platform/Home.h"
#include "tw/platform/HostPath.h"

namespace tw::kernel {

namespace {

// Stands in when a Cli is built with a null terminal, so code here calls cli.terminal without a
// null check.
CliTerminal gSilent;

// Cuts text silently after max bytes and returns null when CliAlloc fails. The caller owns the
// copy and releases it with FreeText.
char* CopyText(const char* text, std::size_t max) {
    std::size_t n = std::strlen(text);
    if (n > max) n = max;
    auto* copy = static_cast<char*>(CliAlloc(std::uint32_t(n + 1)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void FreeText(char*& text) {
    if (text) CliFree(text);
    text = nullptr;
}

void UpperCase(char* s) {
    for (; *s; ++s) *s = char(std::toupper(static_cast<unsigned char>(*s)));
}

int CompareBytes(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

bool IsPrefixNoCase(const char* word, const char* name) {
    for (; *word; ++word, ++name) {
        if (!*name) return false;
        if (std::toupper(static_cast<unsigned char>(*word)) != std::toupper(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

// Binary search by bytes: the index of name, or -(insertion point) - 1.
int Search(const Cli& cli, const char* name) {
    // cli.last is the highest used index, so an empty table (-1) skips the loop.
    int lo = 0;
    int hi = cli.last;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareBytes(name, cli.symbols[mid].name);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // With "", "0" and "ALIAS" stored, "CLS" ends with lo = 3 and returns -4; the caller gets 3
    // back from -(-4) - 1. The extra 1 keeps insertion point 0 distinct from a match at index 0.
    return -lo - 1;
}

void Say(Cli& cli, const char* text) { cli.terminal->Write(text); }

bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    }
    // Both strings must end together, so "N" does not equal "No".
    return *a == *b;
}

// Asks with prompt (and the default shown) for a line: false when the terminal has none.
bool Ask(Cli& cli, const char* prompt, const char* shownDefault, char* out, std::size_t size) {
    if (shownDefault && *shownDefault)
        CliPrintf(cli, "%s [%s]: ", prompt ? prompt : "", shownDefault);
    else
        CliPrintf(cli, "%s: ", prompt ? prompt : "");
    cli.terminal->Flush();
    if (!cli.terminal->ReadLine(out, size)) {
        Say(cli, "\n");
        return false;
    }
    out[size - 1] = '\0';
    return true;
}

// ---- built-in commands ----

int CmdNothing(Cli&, char*, std::int32_t) { return 0; }

int CmdAlias(Cli& cli, char* args, std::int32_t) {
    char* word = CliNextWord(&args);
    while (*args == ' ' || *args == '\t') ++args;
    // Fewer than two words lists the aliases. Otherwise all the remaining text is the replacement,
    // blanks included: "ll commands all" maps LL to "commands all".
    if (!*word || !*args) {
        Say(cli, "Aliases:\n");
        for (int i = 0; i <= cli.last; ++i) {
            if (cli.symbols[i].kind == kCliKindAlias)
                CliPrintf(cli, "%20s = %s\n", cli.symbols[i].name, cli.symbols[i].text);
        }
        return 0;
    }
    // CliLookup upper-cases the word it seeks and Search compares bytes, so a name stored in lower
    // case would not be found.
    UpperCase(word);
    return CliDefineSymbol(cli, word, nullptr, args, kCliKindAlias);
}

int CmdDebug(Cli& cli, char*, std::int32_t) {
    cli.debug = !cli.debug;
    return 0;
}

int CmdDump(Cli& cli, char*, std::int32_t) {
    Say(cli, "dump\n");
    for (int i = 0; i <= cli.last; ++i) {
        const CliSymbol& s = cli.symbols[i];
        CliPrintf(cli, "%4d %-20s %p %4d %-20s\n", i, s.name, reinterpret_cast<void*>(s.handler), int(s.kind),
                  s.text);
    }
    return 0;
}

// Only sets the flag. CliRunExec tests it before reading the next line and then closes the files
// still stacked.
int CmdQuit(Cli& cli, char*, std::int32_t) {
    cli.stop = true;
    return 0;
}

int CmdWrite(Cli& cli, char* args, std::int32_t) {
    // The text is an argument, not the format, so a percent sign in it is printed as it stands.
    CliPrintf(cli, "%s", args);
    return 0;
}

int CmdWriteLn(Cli& cli, char* args, std::int32_t) {
    CliPrintf(cli, "%s\n", args);
    return 0;
}

int CmdCls(Cli& cli, char*, std::int32_t) {
    cli.terminal->Flush();
    cli.terminal->ResetLineCounters();
    return 0;
}

int CmdPrompt(Cli& cli, char* args, std::int32_t) {
    char text[kCliMaxPrompt + 1];
    // The current prompt is the default, so an empty answer keeps it.
    CliGetString(cli, "Prompt", &args, text, cli.prompt, kCliMaxPrompt);
    std::snprintf(cli.prompt, sizeof cli.prompt, "%s", text);
    return 0;
}

// RUN: with a file name, runs that command file (a file of the installation home, or a
// path) as a nested exec; without one it does nothing.
int CmdRun(Cli& cli, char* args, std::int32_t) {
    char* name = CliNextWord(&args);
    if (!*name) return 0;
    // A host path stands; a name lies in the installation home; a Linux path is
    // turned into the host path of the drive that holds it.
    std::string path;
    bool hostPath = (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') || name[0] == '\\';
    if (hostPath) {
        path = name;
    } else {
        std::string linux = platform::ResolveHomeFile(name);
        // A failed conversion leaves path empty, which is reported below as a file not found,
        // without trying to open anything.
        if (!linux.empty() && !platform::HostPathFromLinux(linux, path)) path.clear();
    }
    auto* file = foundation::NewTextFile();
    if (!file) return 0;
    Result r = path.empty() ? foundation::kFileErrNotFound : file->SetPathC(path.c_str());
    if (r == 0) r = file->Open(foundation::fsRead, foundation::kShareReadWrite);
    if (r != 0) {
        CliPrintf(cli, "%s: cannot open (%d)\n", name, int(r));
        // The file has not been handed over yet, so it is deleted here. After CliPushExec the
        // stack owns it, and that function also deletes it when it refuses.
        delete file;
        return 0;
    }
    return CliPushExec(cli, file);
}

int CmdExit(Cli& cli, char*, std::int32_t) {
    if (cli.execTop < 0) {
        Say(cli, "no exec running\n");
        return 0;
    }
    // Pops only the current file; the one that started it goes on with the line after its RUN.
    CliEndExec(cli);
    return 0;
}

int CmdHistory(Cli& cli, char*, std::int32_t) {
    int n = 1;
    for (CliHistoryNode* node = cli.historyTail; node; node = node->previous)
        CliPrintf(cli, "%3d  %s\n", n++, node->text);
    return 0;
}

void DropHistory(Cli& cli) {
    CliHistoryNode* node = cli.historyHead;
    while (node) {
        // The link is read before the node that holds it is freed.
        CliHistoryNode* next = node->next;
        FreeText(node->text);
        CliFree(node);
        node = next;
    }
    cli.historyHead = cli.historyTail = nullptr;
    cli.historyCount = 0;
}

// Takes the node out but neither frees it nor lowers historyCount; CliRemember puts the same node
// back with PushFront, so the count still holds.
void Unlink(Cli& cli, CliHistoryNode* node) {
    if (node->previous)
        node->previous->next = node->next;
    else
        cli.historyHead = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        cli.historyTail = node->previous;
    node->previous = node->next = nullptr;
}

void PushFront(Cli& cli, CliHistoryNode* node) {
    node->previous = nullptr;
    node->next = cli.historyHead;
    if (cli.historyHead) cli.historyHead->previous = node;
    cli.historyHead = node;
    if (!cli.historyTail) cli.historyTail = node;
}

}  // namespace

Cli::Cli(CliTerminal* t) : terminal(t ? t : &gSilent) {}

Cli::~Cli() {
    while (execTop >= 0) CliEndExec(*this);
    for (int i = 0; i <= last; ++i) {
        FreeText(symbols[i].name);
        FreeText(symbols[i].text);
    }
    last = -1;
    DropHistory(*this);
}

// Cuts the next word out of the line in place, so the line must be writable and the word lives
// only as long as that buffer. From RUN "a b" c, the calls return RUN, then a b without its
// quotes, then c. With nothing left it returns an empty string, not null, and callers use that to
// stop.
char* CliNextWord(char** line) {
    char* p = *line;
    while (*p == ' ' || *p == '\t') ++p;
    char* word;
    char* end;
    if (*p == '\'' || *p == '"') {
        char quote = *p++;
        word = p;
        while (*p && *p != quote) ++p;
        end = p;
    } else {
        word = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        end = p;
    }
    // At the end of the text the position stays on the terminator, so further calls go on
    // returning an empty word instead of running past the buffer.
    if (*end) {
        *end = '\0';
        *line = end + 1;
    } else {
        *line = end;
    }
    return word;
}

// Output is cut to 603 characters plus the terminator. Say has no such limit, because it passes
// its text straight to the terminal.
void CliPrintf(Cli& cli, const char* format, ...) {
    char buffer[604];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    cli.terminal->Write(buffer);
}

// Unwinds out of the running command to the nearest CliExecuteLine, which catches it. It must
// therefore be called only while a line is being executed.
void CliAbortLine() { throw CliAbort{}; }

// Adds or replaces a symbol and keeps the table in byte order, on which Search and abbreviations
// depend. The name is stored as given, so callers pass it in upper case. Text must not be the
// symbol's own stored text, because that is freed before the new copy is made.
int CliDefineSymbol(Cli& cli, const char* name, CliHandler handler, const char* text, std::int32_t kind) {
    if (!name) return -1;
    if (!text) text = "";
    int at = Search(cli, name);
    int slot;
    // A known name keeps its slot and name; text, kind and handler are replaced. An alias with a
    // built-in's name thus takes that command's place.
    if (at >= 0) {
        slot = at;
        FreeText(cli.symbols[slot].text);
    } else {
        if (cli.last >= kCliMaxSymbols - 1) {
            Say(cli, "CLI: Out of symbol space\n");
            return -1;
        }
        slot = -at - 1;
        // The name is copied before entries move, so a failed allocation leaves the table as it
        // was.
        char* nameCopy = CopyText(name, kCliMaxLine);
        if (!nameCopy) return -1;
        // Works from the top down so that no entry is overwritten before it has moved. With last =
        // 4 and slot = 2, the moves are 4 to 5, 3 to 4 and 2 to 3.
        for (int i = cli.last; i >= slot; --i) cli.symbols[i + 1] = cli.symbols[i];
        ++cli.last;
        // The old entry's pointers now belong to the next slot; clearing them here keeps one
        // string from having two owners.
        cli.symbols[slot] = CliSymbol{};
        cli.symbols[slot].name = nameCopy;
    }
    CliSymbol& s = cli.symbols[slot];
    // Null when memory runs out; CliLookup then hands out empty text.
    s.text = CopyText(text, kCliMaxLine);
    s.kind = kind;
    s.handler = handler;
    if (cli.debug) {
        CliPrintf(cli, "/%20s/%4x/%4d/%s/%x \n", s.name, unsigned(kind), int(kind), s.text ? s.text : "",
                  unsigned(reinterpret_cast<std::uintptr_t>(handler)));
        CliPrintf(cli, " slot=%d\n", slot);
    }
    return 0;
}

// Only the first word of line counts. Each output pointer may be null, but textOut must have room
// for kCliMaxText + 1 bytes. Returns the index in the table, or -1 with the outputs set to not
// found.
int CliLookup(Cli& cli, const char* line, bool allowAbbrev, std::int32_t* kindOut, char* textOut,
              CliHandler* handlerOut) {
    char buffer[kCliMaxLine + 1];
    // CliNextWord and UpperCase change the text, so they work on a copy.
    std::snprintf(buffer, sizeof buffer, "%s", line ? line : "");
    char* rest = buffer;
    char* word = CliNextWord(&rest);
    UpperCase(word);
    int at = Search(cli, word);
    if (at < 0) {
        int insertion = -at - 1;
        // Names that begin with the word sort from its insertion point on, so testing that one
        // entry is enough. Among the built-ins, "WR" lands on WRITE, ahead of WRITELN: the first
        // match wins and ambiguity is not reported. An empty word is excluded because it is a
        // prefix of every name.
        if (allowAbbrev && *word && insertion <= cli.last && IsPrefixNoCase(word, cli.symbols[insertion].name))
            at = insertion;
    }
    if (at < 0) {
        if (kindOut) *kindOut = kCliNotFound;
        if (textOut) textOut[0] = '\0';
        if (handlerOut) *handlerOut = nullptr;
        return -1;
    }
    const CliSymbol& s = cli.symbols[at];
    if (kindOut) *kindOut = s.kind;
    if (textOut) std::snprintf(textOut, kCliMaxText + 1, "%s", s.text ? s.text : "");
    if (handlerOut) *handlerOut = s.handler;
    return at;
}

int CliExecuteLine(Cli& cli, const char* line) {
    try {
        char buffer[kCliMaxLine + 1];
        std::snprintf(buffer, sizeof buffer, "%s", line ? line : "");
        // Line ends typed or read from a file are not part of the command.
        buffer[std::strcspn(buffer, "\r\n")] = '\0';
        char* rest = buffer;
        // Each alias costs one round, so an alias that leads back to itself ends in "Alias loop"
        // instead of running forever.
        for (int round = 0; round < kCliMaxRounds; ++round) {
            char* word = CliNextWord(&rest);
            std::int32_t kind;
            char text[kCliMaxText + 1];
            CliHandler handler;
            if (CliLookup(cli, word, true, &kind, text, &handler) < 0) {
                CliPrintf(cli, " '%s' not found.\n", word);
                return 0;
            }
            if (kind == kCliKindAlias) {
                // The replacement in front of the rest, bounded by the line buffer.
                char expanded[kCliMaxLine + 1];
                // Built in a second buffer because rest points into buffer, which cannot be source
                // and target at once. With LL standing for "COMMANDS", "LL all" becomes "COMMANDS
                // all", and the next round looks up COMMANDS.
                std::snprintf(expanded, sizeof expanded, "%s %s", text, rest);
                std::memcpy(buffer, expanded, sizeof buffer);
                rest = buffer;
                if (cli.debug) CliPrintf(cli, "line = %s\n", buffer);
                continue;
            }
            // The handler gets the text after the command word, and its result becomes the line's
            // result. A symbol without a handler falls into the next round, which takes the
            // following word as the command.
            if (handler) return handler(cli, rest, kind);
        }
        Say(cli, "Alias loop\n");
        return 0;
    } catch (const CliAbort&) {
        Say(cli, "<Abort>\n");
        // Set only while a command file is open, so that aborting a typed line does not stop a
        // later RUN. CliRunExec sees it and drops the whole stack.
        if (cli.execTop >= 0) cli.execAbort = true;
        return 0;
    }
}

void CliRemember(Cli& cli, const char* line) {
    char text[kCliMaxLine + 1];
    std::snprintf(text, sizeof text, "%s", line ? line : "");
    text[std::strcspn(text, "\r\n")] = '\0';
    if (!text[0]) return;
    // A repeated line moves to the front instead of being stored twice. The comparison is exact,
    // so letter case and blanks matter.
    for (CliHistoryNode* node = cli.historyHead; node; node = node->next) {
        if (std::strcmp(node->text, text) == 0) {
            Unlink(cli, node);
            PushFront(cli, node);
            return;
        }
    }
    char* copy = CopyText(text, kCliMaxLine);
    CliHistoryNode* node = nullptr;
    // A full history reuses its oldest node: with historyMax 3 and A, B, C stored, D takes over
    // A's node and the count stays 3. The text is copied first, so a failed copy does not cost the
    // oldest entry.
    if (copy && cli.historyCount >= cli.historyMax && cli.historyTail) {
        node = cli.historyTail;
        Unlink(cli, node);
        FreeText(node->text);
    } else if (copy) {
        node = static_cast<CliHistoryNode*>(CliAlloc(sizeof(CliHistoryNode)));
        if (node) ++cli.historyCount;
    }
    // Reached when either the copy or the node could not be allocated; FreeText accepts a null
    // copy.
    if (!node) {
        FreeText(copy);
        Say(cli, "no memory left for history\n");
        return;
    }
    node->text = copy;
    PushFront(cli, node);
}

// The line is remembered before it runs, so HISTORY lists itself. Lines of command files go
// straight to CliExecuteLine and do not enter the history.
int CliInteractiveLine(Cli& cli, const char* line) {
    CliRemember(cli, line);
    return CliExecuteLine(cli, line);
}

void CliInitCommands(Cli& cli) {
    // A blank line yields an empty word, which matches this entry exactly and so does nothing
    // instead of printing "not found".
    CliDefineSymbol(cli, "", CmdNothing, "", kCliKindHidden);
    CliDefineSymbol(cli, "ALIAS", CmdAlias, "<s1> <s2> Substitute s1 for s2", kCliKindHidden);
    CliDefineSymbol(cli, "_DEBUG", CmdDebug, "turns on debug messages", kCliKindHidden);
    CliDefineSymbol(cli, "_DUMP", CmdDump, "dumps out the symbol table", kCliKindHidden);
    CliDefineSymbol(cli, "QUIT", CmdQuit, "exits CLI", kCliKindHidden);
    CliDefineSymbol(cli, "WRITE", CmdWrite, "writes a string on the screen", kCliKindHidden);
    CliDefineSymbol(cli, "WRITELN", CmdWriteLn, "writes a string and newline", kCliKindHidden);
    CliDefineSymbol(cli, "CLS", CmdCls, "Clear the screen", kCliKindListed);
    CliDefineSymbol(cli, "PROMPT", CmdPrompt, "<Prompt> Change the prompt", kCliKindListed);
    CliDefineSymbol(cli, "COMMANDS", CliListCommands, "List available commands", kCliKindListed);
    CliDefineSymbol(cli, "RUN", CmdRun, "runs a shell command", kCliKindHidden);
    CliDefineSymbol(cli, "HISTORY", CmdHistory, "displays previous commands", kCliKindHidden);
    CliDefineSymbol(cli, "0", CmdHistory, "displays previous commands", kCliKindHidden);
    CliInitExecCommands(cli);
}

void CliInitExecCommands(Cli& cli) {
    CliDefineSymbol(cli, "EXIT", CmdExit, "exits the current exec", kCliKindHidden);
}

int CliListCommands(Cli& cli, char* args, std::int32_t) {
    // CliNextWord writes nothing into empty text, so the literal is not modified.
    char* rest = args ? args : const_cast<char*>("");
    char* word = CliNextWord(&rest);
    bool all = SameNoCase(word, "all");
    Say(cli, "Command Summary:\n");
    for (int i = 0; i <= cli.last; ++i) {
        const CliSymbol& s = cli.symbols[i];
        // Only hidden symbols are held back, so aliases appear in the short list too.
        if (s.kind == kCliKindHidden && !all) continue;
        CliPrintf(cli, "%-20s %s\n", s.name, s.text ? s.text : "");
    }
    return 0;
}

// Takes ownership of file in every case: a refused file is closed and deleted here, so the caller
// must not touch it afterwards.
int CliPushExec(Cli& cli, foundation::CFile* file) {
    if (!file) return -1;
    if (cli.execTop >= kCliMaxExec - 1) {
        Say(cli, "max exec nesting exceeded\n");
        file->Close(0);
        delete file;
        return -1;
    }
    cli.exec[++cli.execTop] = file;
    // The first file runs to its end before this returns. A RUN inside a command file only stacks
    // the new file; the loop already running reads it next and then returns to the outer one.
    if (!cli.runningExec) CliRunExec(cli);
    return 0;
}

void CliEndExec(Cli& cli) {
    if (cli.execTop < 0) return;
    foundation::CFile* file = cli.exec[cli.execTop];
    cli.exec[cli.execTop--] = nullptr;
    file->Close(0);
    delete file;
    // An abort holds until the last file is gone, so it ends the outer files as well as the
    // current one.
    if (cli.execTop < 0) cli.execAbort = false;
}

void CliRunExec(Cli& cli) {
    if (cli.runningExec) return;
    cli.runningExec = true;
    while (!cli.stop && !cli.execAbort && cli.execTop >= 0) {
        // Fetched anew each round, because the line just executed may have pushed or popped a
        // file.
        foundation::CFile* file = cli.exec[cli.execTop];
        char line[kCliMaxLine + 1];
        std::int32_t length = std::int32_t(kCliMaxLine);
        Result r = file->ReadLine(line, &length);
        if (r != 0 && r != foundation::kFileErrEOF) {
            if (cli.debug) CliPrintf(cli, "runexec i/o error #%d\n", int(r));
            // A read error ends only this file; the one below it continues.
            CliEndExec(cli);
            continue;
        }
        // The last line may arrive together with end of file when it has no line end, so it still
        // runs if it has text. End of file with length 0 runs nothing.
        if (length > 0 || r == 0) {
            if (length < 0) length = 0;
            // Keeps the terminator inside the buffer, which has kCliMaxLine + 1 bytes.
            if (std::size_t(length) > kCliMaxLine) length = std::int32_t(kCliMaxLine);
            line[length] = '\0';
            CliExecuteLine(cli, line);
        }
        // The file that ended is popped unless the line it ended on changed the stack.
        if (r == foundation::kFileErrEOF && cli.execTop >= 0 && cli.exec[cli.execTop] == file)
            CliEndExec(cli);
    }
    while (cli.execTop >= 0) CliEndExec(cli);
    cli.execAbort = false;
    // Until this is cleared, CliPushExec would only stack a file and not start it.
    cli.runningExec = false;
}

long CliAskNumber(Cli& cli, const char* prompt, char** args, long def, long min, long max) {
    char typed[kCliMaxLine + 1];
    char* word = CliNextWord(args);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%ld", def);
    for (;;) {
        if (!*word) {
            // With no line from the terminal, or an empty one, the default is returned without a
            // range check.
            if (!Ask(cli, prompt, shown, typed, sizeof typed)) return def;
            char* p = typed;
            word = CliNextWord(&p);
            if (!*word) return def;
        }
        char* end = nullptr;
        long value = std::strtol(word, &end, 10);
        char exact[32];
        std::snprintf(exact, sizeof exact, "%ld", value);
        // Printing the number back and comparing refuses "007", "+5" and "12x". It also catches
        // overflow, where strtol returns the limit of long and the digits no longer match.
        if (std::strcmp(exact, word) == 0 && value >= min && value <= max) return value;
        CliPrintf(cli, "Type a number between %ld and %ld\n", min, max);
        // An empty word makes the next round ask, so a bad argument on the command line leads to a
        // question.
        word = const_cast<char*>("");
    }
}

// Returns the position of the answer in words, counted from 0: with "Yes No", typing "no" gives 1.
// Whole words must match; abbreviations are not taken.
int CliAskChoice(Cli& cli, const char* prompt, char** args, int def, const char* words) {
    char typed[kCliMaxLine + 1];
    char* word = CliNextWord(args);
    // The default's word, for the question.
    char list[kCliMaxLine + 1];
    std::snprintf(list, sizeof list, "%s", words ? words : "");
    char shown[64] = "";
    {
        char* p = list;
        for (int i = 0;; ++i) {
            char* w = CliNextWord(&p);
            if (!*w) break;
            if (i == def) std::snprintf(shown, sizeof shown, "%s", w);
        }
    }
    for (;;) {
        if (!*word) {
            if (!Ask(cli, prompt, shown, typed, sizeof typed)) return def;
            char* p = typed;
            word = CliNextWord(&p);
            if (!*word) return def;
        }
        // The previous scan put terminators into the list, so it is rebuilt before each search.
        std::snprintf(list, sizeof list, "%s", words ? words : "");
        char* p = list;
        for (int i = 0;; ++i) {
            char* w = CliNextWord(&p);
            if (!*w) break;
            if (SameNoCase(w, word)) return i;
        }
        CliPrintf(cli, "%s is not valid.\n", word);
        CliPrintf(cli, "Possible choices: %s\n", words ? words : "");
        word = const_cast<char*>("");
    }
}

int CliParseBool(Cli& cli, const char* prompt, char** args, int def) {
    // The order of the words carries the meaning: even positions are yes and odd ones no. "On" is
    // 6 and gives 1; "Off" is 7 and gives 0. New words must be added in such pairs.
    int choice = CliAskChoice(cli, prompt, args, def ? 0 : 1, "Yes No True False Y N On Off");
    return choice % 2 == 0 ? 1 : 0;
}

// out needs room for the smaller of max and 255, plus a terminator; longer text is cut. The
// default is used when there is no word and the question is not asked, fails or gets an empty
// answer.
char* CliGetString(Cli& cli, const char* prompt, char** args, char* out, const char* def, std::size_t max) {
    std::size_t limit = max < 255 ? max : 255;
    if (!def) def = "";
    char* word = CliNextWord(args);
    const char* chosen = word;
    char typed[kCliMaxLine + 1];
    if (!*word) {
        chosen = def;
        if (prompt && Ask(cli, prompt, def, typed, sizeof typed)) {
            typed[std::strcspn(typed, "\r\n")] = '\0';
            if (typed[0]) chosen = typed;
        }
    }
    std::size_t n = std::strlen(chosen);
    if (n > limit) n = limit;
    // memmove allows def to overlap out, so a caller may pass the same buffer for both.
    std::memmove(out, chosen, n);
    out[n] = '\0';
    return out;
}

}  // namespace tw::kernel
