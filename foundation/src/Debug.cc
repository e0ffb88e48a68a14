/*
 * Sends debug text to a log file, standard output or standard error, and can stop in an attached
 * debugger. The printf-style calls meet in DebugVPrintf, which is steered by a process-wide level
 * and log file. DebugBreakPrintf goes its own way: it formats once, writes regardless of the
 * level, then breaks.
 */
#include "tw/foundation/Debug.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace tw::foundation {

namespace {
int gDebugLevel = 0;
// Borrowed: nothing here closes it, so it must stay open until another file or null is set.
std::FILE* gLogFile = nullptr;
}  // namespace

int DebugLevel() { return gDebugLevel; }
void SetDebugLevel(int level) { gDebugLevel = level; }
std::FILE* DebugLogFile() { return gLogFile; }
void SetDebugLogFile(std::FILE* file) { gLogFile = file; }

int DebugVPrintf(const char* format, va_list args, bool consoleOnly) {
    if (!format) return 0;
    std::size_t len = std::strlen(format);
    // Flushing depends on the format's last character, not on the expanded text.
    bool endsLine = len > 0 && format[len - 1] == '\n';
    int count = 0;
    if (gLogFile && !consoleOnly) {
        // vfprintf uses up its va_list, so each output works on its own copy.
        va_list copy;
        va_copy(copy, args);
        count = std::vfprintf(gLogFile, format, copy);
        va_end(copy);
        if (endsLine) std::fflush(gLogFile);
    }
    if (gDebugLevel != 0) {
        va_list copy;
        va_copy(copy, args);
        count = std::vfprintf(stdout, format, copy);
        va_end(copy);
        if (endsLine) std::fflush(stdout);
    }
    return count;
}

int DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = DebugVPrintf(format, args, false);
    va_end(args);
    return n;
}

void DebugOutput(const char* text) {
    if (!text) return;
    std::size_t len = std::strlen(text);
    while (len > 0) {
        // write may take only part of the text, so the loop goes on from where it stopped and
        // gives up on an error.
        ssize_t n = write(STDERR_FILENO, text, len);
        if (n <= 0) break;
        text += n;
        len -= std::size_t(n);
    }
}

bool IsDebuggerAttached() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return traced;
}

void DebugBreak() {
    // Without a debugger, an unhandled SIGTRAP would end the process.
    if (IsDebuggerAttached()) std::raise(SIGTRAP);
}

int DebugBreakPrintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // n is the full formatted length, even when text was cut to 1023 characters.
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugOutput(text);
    if (gLogFile) {
        std::fputs(text, gLogFile);
        std::fflush(gLogFile);
    }
    DebugBreak();
    return n;
}

}  // namespace tw::foundation
