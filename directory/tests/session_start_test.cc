// The session start record read by the independent python reader, under two
// time-zone rules, and the connection kind that only reported kinds carry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tw/directory/SessionStart.h"
#include "tw/platform/Clock.h"

namespace tw::directory {
namespace {

// Checks session start records from both ends: the C++ side fills one from a SessionStartInput,
// logs it, turns it into wire bytes and writes them to a temporary file, which a python script
// then reads against expected values. Shell runs that script with stderr folded into the output,
// and a failed popen counts as exit code -1, so it fails the test too. A second test needs no file
// and looks only at the kind held from bit 11 up in the flags.
std::string Shell(const std::string& cmd) {
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = p ? pclose(p) : -1;
    EXPECT_EQ(rc, 0) << cmd << "\n" << out;
    return out;
}

TEST(SessionStart, ReadByTheClientsLayoutUnderTwoZones) {
    const std::int64_t unix = 1781000000;  // mid-2026: summer time where there is one
    platform::ManualClock clock(unix);
    platform::ScopedClock scoped(clock);
    const char* old = getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards old only
    // tells whether TZ was set.
    std::string saved = old ? old : "";
    // Neither zone is a whole number of hours from UTC.
    for (const char* zone : {"America/St_Johns", "Asia/Kathmandu"}) {
        setenv("TZ", zone, 1);
        tzset();
        // The first byte is the length, 10; the literal is split because C, a and f would
        // otherwise extend the hex escape.
        unsigned char hostSite[16] = "\x0a" "Caf\xe9 North";  // Windows-1252 in the host
        SessionStartInput in;
        in.linkKind = 3;
        in.connectionKind = 3;
        in.options0 = 0x20;
        in.serverId = 0xA1B2C3D4;
        in.siteName = hostSite;
        in.fullAdministrator = true;
        in.previousLogin = 0x01020304;
        in.afterPrevious = 77;
        in.loginTime = 5000;
        in.endTime = 5000 + 86400;
        in.rightsWord = 0x12345601;
        std::uint16_t sessionFlags = 0x0001;
        SessionStartRecord r;
        InitSessionStartRecord(r, in, &sessionFlags);
        // Kind 3 shifted left by 11 is 0x1800, added to the 0x0001 already there.
        EXPECT_EQ(sessionFlags, 0x1801);
        EXPECT_EQ(+r.flags, 0x1800 | 16 | 64);
        in.sessionFlags = sessionFlags;
        LogSessionStart(r, in);
        std::uint8_t wire[70];
        SessionStartToWire(r, wire);
        std::string file = std::filesystem::temp_directory_path() / ("twstart-" + std::to_string(getpid()));
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(wire, 1, sizeof wire, f);
        std::fclose(f);
        // The reader gets the same zone and decimal values: flags 6145 is 0x1801, the updated
        // session flags, and allowed 86400 is endTime less loginTime.
        std::string out = Shell(std::string("TZ=") + zone + " /usr/bin/python3 " + TW_SOURCE_DIR +
                              "/directory/tests/session_start.py " + file + " " + std::to_string(unix) +
                              " admin=1 previous=16909060 after=77 allowed=86400 ui=13 version=3500 flags=6145 kind=3"
                              " rights=305419905 server=2712847316 site='Caf\xc3\xa9 North'");
        EXPECT_NE(out.find("ok"), std::string::npos) << out;
        std::remove(file.c_str());
    }
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(SessionStart, ConnectionKindOnlyWhenReported) {
    struct Case {
        int kind;
        std::uint8_t o0, o1;
        bool reported;
    } cases[] = {{1, 0, 0, false}, {1, 0x04, 0, true}, {3, 0x20, 0, true}, {4, 0x01, 0, true}, {4, 0, 0, false},
                 {5, 0, 0x20, true}, {7, 0, 0x20, false}, {7, 0, 0x40, true}, {2, 0, 0, true}, {8, 0, 0, true}};
    for (const auto& c : cases) {
        SessionStartInput in;
        in.connectionKind = c.kind;
        in.options0 = c.o0;
        in.options1 = c.o1;
        SessionStartRecord r;
        std::uint16_t flags = 0;
        InitSessionStartRecord(r, in, &flags);
        // An unreported kind must merely not appear; kind 5 gives 0x2800, which shifts back to 5.
        EXPECT_EQ((r.flags >> 11) == c.kind, c.reported) << c.kind;
        EXPECT_EQ((flags >> 11) == c.kind, c.reported) << c.kind;
    }
}

}  // namespace
}  // namespace tw::directory
