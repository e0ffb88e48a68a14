/*
 * Tests resource lookup and user messages over containers built in memory. A ContainerWriter
 * produces the bytes, Module loads them, and the result either feeds a CWinResFile or becomes the
 * source of message strings through SetStringModule. The message tests send boxes to scripted
 * dialogs and log lines to a temporary file, then compare both. The chain tests put four resource
 * files into shared slots and check which one answers. Fixtures install such shared settings in
 * SetUp and clear them in TearDown, so that none still points into a destroyed fixture.
 */
#include "tw/foundation/Messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MemFile.h"
#include "RezTestSupport.h"
#include "tw/foundation/CRezFmt.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/ResContainer.h"

using namespace tw::foundation;
using tw::FourCC;
using tw::LBHandle;
using tw::Result;
using tw::testing::Bytes;
using tw::testing::FromP;
using tw::testing::H;
using tw::testing::P;

namespace {

// A module built from a writer; freed with the test.
struct Module {
    // The byte buffer ends with the constructor while the module is used until the test is over,
    // so the module must not depend on it. EXPECT is used because gtest's fatal ASSERT macros
    // cannot be used in a constructor.
    explicit Module(const ContainerWriter& w) {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(w.Finish(&bytes), 0);
        module = LoadResModule(bytes.data(), bytes.size());
        EXPECT_NE(module, nullptr);
    }
    ~Module() { FreeResModule(module); }
    ResModule* module = nullptr;
};

// ---- the module file ----

class WinResFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of these calls matters: the enumeration test expects the entries back as
        // added, seven single ones and then forty of MANY, 47 in all. An entry added by name has
        // id 0 and is reported that way, as "DLOG 0 PrintDlgBox".
        w.Add(257, 200, "", "font table");                  // 'TWft'
        w.Add(4, 1, "", "numbered menu");                   // RT_MENU
        w.Add(FourCC("MENU"), 1, "", "named-type menu");    // a named type "MENU"
        w.Add(5, 100, "", "dialog 100");                    // RT_DIALOG
        w.Add(5, 0, "PrintDlgBox", "print dialog");
        w.Add(FourCC("CHST"), 128, "", "tables");
        w.Add(FourCC("HIGH"), 40000, "", "high id");
        for (int i = 1; i <= 40; ++i) w.Add(FourCC("MANY"), i, "", "item " + std::to_string(i));
        module = std::make_unique<Module>(w);
        file.Init(module->module);
    }
    ContainerWriter w;
    std::unique_ptr<Module> module;
    // Declared after module, so it is destroyed first, while the module it reads still exists.
    CWinResFile file;
};

TEST_F(WinResFileTest, CodesMapToModuleTypesAndRequestsAreCached) {
    LBHandle h = file.GetResource(FourCC("TWft"), 200);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Bytes(h), "font table");
    EXPECT_EQ(file.GetResource(FourCC("TWft"), 200), h);
    // Id 1 exists both as a standard menu (type 4) and under the named type MENU; the named one
    // wins.
    EXPECT_EQ(Bytes(file.GetResource(FourCC("MENU"), 1)), "named-type menu");
    EXPECT_EQ(Bytes(file.GetResource(FourCC("HIGH"), 40000)), "high id");
    EXPECT_EQ(file.GetResourceSize(FourCC("TWft"), 200), 10);
    EXPECT_EQ(file.GetResourceSize(FourCC("TWft"), 201), -1);
    for (int id : {0, -1, 65536}) EXPECT_EQ(file.GetResource(FourCC("TWft"), id), 0u) << id;
    EXPECT_EQ(file.TakeResource(FourCC("TWft"), 0), 0u);
    // TakeResource gives out a separate handle that the file does not track, so FindHandle denies
    // it and the test must dispose of it. The cached handle h stays valid.
    LBHandle taken = file.TakeResource(FourCC("TWft"), 200);
    EXPECT_NE(taken, h);
    EXPECT_EQ(Bytes(taken), "font table");
    EXPECT_EQ(file.FindHandle(taken), kResErrNotFound);
    EXPECT_EQ(file.FindHandle(h), 0);
    DisposeHandle(&taken);

    LBHandle named = file.GetNamedResource(5, P("PrintDlgBox").data());
    EXPECT_EQ(Bytes(named), "print dialog");
    EXPECT_EQ(file.GetNamedResource(5, P("PrintDlgBox").data()), named);
    EXPECT_EQ(file.GetNamedResource(5, P("NoSuchBox").data()), 0u);

    // Every distinct request stays cached past the first 32.
    const std::size_t before = file.CacheCount();
    std::vector<LBHandle> first;
    for (int i = 1; i <= 40; ++i) first.push_back(file.GetResource(FourCC("MANY"), i));
    EXPECT_EQ(file.CacheCount(), before + 40);
    for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(file.GetResource(FourCC("MANY"), i), first[i - 1]);
        EXPECT_EQ(Bytes(first[i - 1]), "item " + std::to_string(i));
    }
}

TEST_F(WinResFileTest, EnumerationReportsStandardTypesByTheirCodes) {
    std::vector<std::string> seen;
    auto collect = [](std::uint32_t type, std::int32_t id, tw::ConstStringPtr name, void* c) {
        // A type code holds its first character in the highest byte; the final zero ends the C
        // string.
        char code[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
        static_cast<std::vector<std::string>*>(c)->push_back(std::string(code) + " " + std::to_string(id) + " " +
                                                              FromP(name));
        return 0;
    };
    EXPECT_EQ(file.ForEachResource(FourCC("DLOG"), collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"DLOG 100 ", "DLOG 0 PrintDlgBox"}));
    seen.clear();
    EXPECT_EQ(file.ForEachResource(0, collect, &seen), 0);
    EXPECT_EQ(seen.size(), 47u);
    EXPECT_EQ(seen[0], "TWft 200 ");
    EXPECT_EQ(seen[1], "MENU 1 ");
    EXPECT_EQ(seen[6], "HIGH 40000 ");
    int calls = 0;
    // The third call returns 1, which ends the walk after 3 of the 47 entries. Stopping early is
    // not an error, so the result is still 0.
    EXPECT_EQ(file.ForEachResource(
                  0, [](std::uint32_t, std::int32_t, tw::ConstStringPtr, void* c) { return ++*static_cast<int*>(c) == 3 ? 1 : 0; },
                  &calls),
              0);
    EXPECT_EQ(calls, 3);
}

TEST_F(WinResFileTest, ChangesAreRefused) {
    LBHandle h = H("x");
    tw::PString name;
    // The initialiser list runs these calls in order. ReleaseResource gets the address of h but
    // must leave it untouched when it refuses, because h is then passed to LoadResource and
    // disposed of at the end.
    const Result results[] = {
        file.CreateResFile(nullptr, 0, 0),
        file.ForEachType([](std::uint32_t, void*) { return 0; }, nullptr),
        file.GetResourceName(5, 100, name),
        file.UnsupportedOp(),
        file.SetResourceName(5, 100, P("x").data()),
        file.RemoveResource(5, 100),
        file.ChangedResource(5, 100),
        file.AddResource(h, 5, 101, nullptr),
        file.UpdateResFile(),
        file.ReleaseResource(&h),
        file.LoadResource(h),
    };
    for (Result r : results) EXPECT_EQ(r, kFileErrNotSupported);
    EXPECT_EQ(Bytes(file.GetResource(5, 100)), "dialog 100");
    DisposeHandle(&h);
}

// A memory file that may claim not to exist.
class Missing : public MemFile {
public:
    bool Exists() override { return false; }
};

TEST_F(WinResFileTest, OpensContainerFilesByTheFileObject) {
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(w.Finish(&bytes), 0);
    CFile* f = new MemFile(bytes.data(), bytes.size());
    CWinResFile other;
    // OpenResFile takes the address of the pointer. On success it takes the file over and nulls
    // the pointer; on failure the pointer stays and the caller must dispose of the file.
    ASSERT_EQ(other.OpenResFile(&f, 1), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(Bytes(other.GetResource(FourCC("CHST"), 128)), "tables");

    const std::string junk = "not a container at all";
    f = new MemFile(junk.data(), junk.size());
    EXPECT_EQ(other.OpenResFile(&f, 1), kFileErrOpenFailed);
    ASSERT_NE(f, nullptr);
    f->Dispose();
    f = new Missing;
    EXPECT_EQ(other.OpenResFile(&f, 1), kFileErrNotFound);
    f->Dispose();
    // A failed open also drops what was open before, so the CHST entry found above is gone.
    EXPECT_EQ(other.GetResource(FourCC("CHST"), 128), 0u);
}

// ---- strings, lines, boxes ----

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ContainerWriter w;
        w.AddString(StringId(161, 1), "Tarnwick Client 3.5");
        w.AddString(StringId(161, 3), "TWCLIENT.INI");
        w.AddString(MessageStringId(1002), "Out of memory");
        w.AddString(MessageStringId(4105), "File not found");
        w.AddString(MessageStringId(1010), "Link failed");
        w.AddString(StringId(438, 1), "The value entered must be between %ld and %ld, inclusive!");
        w.AddString(StringId(438, 2), "Wrote %n characters");
        w.AddString(StringId(438, 3), std::string(300, 'x') + "%s");
        w.AddString(StringId(438, 4), "%#s (%d) %-6.2s|%5.1f %c %lu %lld %*d %%");
        w.AddString(StringId(438, 5), "%#s and %q");
        module = std::make_unique<Module>(w);
        SetStringModule(module->module);
        SetDialogProvider(&dialogs);
        log = std::tmpfile();
        SetDebugLogFile(log);
    }
    void TearDown() override {
        SetStringModule(nullptr);
        SetDialogProvider(nullptr);
        // The log is detached before fclose, or a later debug line would go to a closed stream.
        SetDebugLogFile(nullptr);
        std::fclose(log);
        SetMessageHook(nullptr);
    }
    // Returns everything logged since SetUp, not just the new lines, because it rewinds each time.
    // Reading on to end of file matters: C lets a stream change from reading to writing there
    // without a seek, so logging can continue afterwards.
    std::string DebugLines() {
        std::fflush(log);
        std::rewind(log);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, log)) out += buf;
        return out;
    }
    std::unique_ptr<Module> module;
    ScriptedDialogs dialogs;
    FILE* log = nullptr;
};

TEST_F(MessagesTest, StringsByListIndexAndResultCode) {
    // An id is list * 16 + index - 1, so 161 * 16 + 2 = 2578. For 1002 and 4105 the last digit is
    // the index and the rest the list: 1600 + 1 = 1601 and 6560 + 4 = 6564.
    EXPECT_EQ(StringId(161, 3), 2578u);
    EXPECT_EQ(MessageStringId(1002), 1601u);
    EXPECT_EQ(MessageStringId(4105), 6564u);
    tw::PString s;
    GetIndString(s, 161, 3);
    EXPECT_EQ(FromP(s), "TWCLIENT.INI");
    GetIndString(s, 161, 2);
    // A missing string gives a placeholder naming its list and index. The bounded variants below
    // return 0 and an empty string instead.
    EXPECT_EQ(FromP(s), "STR#161:2");
    GetIndString(s, 5, 0);
    EXPECT_EQ(FromP(s), "STR#5:0");
    GetMessageIndString(4105, s);
    EXPECT_EQ(FromP(s), "File not found");
    GetMessageIndString(4106, s);
    EXPECT_EQ(FromP(s), "STR#410:6");

    char c[8];
    // The size counts the terminator, so 8 bytes hold 7 characters. In the Pascal variant below, 9
    // bytes hold the length byte and 8 characters.
    EXPECT_EQ(GetIndCString(c, 161, 3, sizeof c), 1);
    EXPECT_STREQ(c, "TWCLIEN");
    EXPECT_EQ(GetIndCString(c, 161, 4, sizeof c), 0);
    EXPECT_STREQ(c, "");
    EXPECT_EQ(GetIndStringPascal(s, 161, 1, 9), 1);
    EXPECT_EQ(FromP(s), "Tarnwick");
    EXPECT_EQ(GetIndStringPascal(s, 161, 4, 9), 0);
    EXPECT_EQ(FromP(s), "");
}

TEST_F(MessagesTest, FormatsAreFilledWithBoundedFormatting) {
    tw::PString s;
    EXPECT_EQ(FormatIndString(s, 438, 1, 1L, 99L), 1);
    EXPECT_EQ(FromP(s), "The value entered must be between 1 and 99, inclusive!");
    EXPECT_EQ(FormatIndString(s, 438, 2), 0);  // would store into an argument
    EXPECT_EQ(FromP(s), "");
    // The format has 300 characters before its %s, so the 255 that a Pascal string can hold run
    // out first. A cut result still returns 1.
    EXPECT_EQ(FormatIndString(s, 438, 3, "tail"), 1);
    EXPECT_EQ(FromP(s), std::string(255, 'x'));
    EXPECT_EQ(FormatIndString(s, 438, 9, 1), 0);
    // Here %#s takes a Pascal string, %-6.2s gives "cs" and four blanks, %5.1f turns 2.25 into "
    // 2.2", and %*d uses up two arguments, the width 4 and the value 9.
    EXPECT_EQ(FormatIndString(s, 438, 4, P("pascal").data(), -3, "cstr", 2.25, 'z', 7ul, -8ll, 4, 9), 1);
    EXPECT_EQ(FromP(s), "pascal (-3) cs    |  2.2 z 7 -8    9 %");
    EXPECT_EQ(FormatIndString(s, 438, 5, P("x").data()), 0);  // an unknown conversion fills nothing
    EXPECT_EQ(FromP(s), "");
    char c[20];
    EXPECT_EQ(FormatIndCString(c, sizeof c, 438, 1, 5L, 6L), 1);
    EXPECT_STREQ(c, "The value entered m");
}

TEST_F(MessagesTest, MessageLines) {
    // A code of 0 is left out of both the words and the brackets, and an empty or null text is
    // left out too. Two codes share one bracket, as in [1002:4105]. kBlanks puts a blank between
    // the parts, kLineBreaks an empty line.
    struct Case {
        int kind;
        Result code1, code2;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {kBlanks, 0, 1010, "peer gone", "Link failed peer gone [1010]"},
        {kBlanks, 1002, 0, "", "Out of memory [1002]"},
        {kBlanks, 1002, 4105, "x", "Out of memory File not found x [1002:4105]"},
        {kBlanks, 0, 0, "text alone", "text alone"},
        {kLineBreaks, 4105, 0, "C:\\A.TXT", "File not found\n\nC:\\A.TXT\n\n[4105]"},
        {kBlanks, 4106, 0, nullptr, "STR#410:6 [4106]"},
    };
    for (const auto& c : cases) {
        char line[200];
        EXPECT_STREQ(FormatMessageLine(c.kind, c.code1, c.code2, c.text, line, sizeof line), c.line);
    }
    char small[10];
    EXPECT_STREQ(FormatMessageLine(kBlanks, 1002, 0, "", small, sizeof small), "Out of me");
}

TEST_F(MessagesTest, AlertsAreLoggedAndShownThreeDeep) {
    EXPECT_EQ(ShowMessageAlert(4105, P("C:\\A.TXT").data()), kIdOk);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, "");
    EXPECT_EQ(dialogs.shown()[0].text, "File not found\n\nC:\\A.TXT\n\n[4105]");
    EXPECT_EQ(DebugLines(), "Msg: File not found C:\\A.TXT [4105]\n");

    // Each box opens another while it shows: the fourth is only logged.
    int opened = 0;
    // Runs while a box is up: it queues itself for the next box, then opens that box. It captures
    // itself by reference, so nest must outlive all the boxes. Box 1 makes opened 1 and shows
    // "level 2"; box 3 makes it 3, and "level 4" gets no box. With the first alert's box that
    // makes 4 shown.
    std::function<void(Dialog*)> nest = [&](Dialog*) {
        ++opened;
        dialogs.Push(kIdOk, nest);
        ShowMessageAlertKind(0, 0, ("level " + std::to_string(opened + 1)).c_str());
    };
    dialogs.Push(kIdOk, nest);
    ShowMessageAlertKind(0, 0, "level 1");
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(dialogs.shown().size(), 4u);
    EXPECT_NE(DebugLines().find("Msg: level 4\n"), std::string::npos);
}

TEST_F(MessagesTest, MessageBoxesMapButtonSetsAndAnswers) {
    struct Case {
        int set;
        int button;
        int answer;
    };
    const Case cases[] = {{0, kIdOk, kAnswerOk}, {1, kIdCancel, kAnswerCancel}, {2, kIdYes, kAnswerYes},
                          {3, kIdNo, kAnswerNo}};
    for (const auto& c : cases) {
        dialogs.Push(c.button);
        EXPECT_EQ(ShowMessageBox("Sure?", "Title", c.set), c.answer);
    }
    // No button is queued here, and the scripted provider answers OK. A null title falls back to
    // string 1 of list 161.
    EXPECT_EQ(ShowMessageBox("text", nullptr, 0), kAnswerOk);
    EXPECT_EQ(dialogs.shown().back().title, "Tarnwick Client 3.5");
    // Set 4 is refused with 0 and opens no box, so the count stays at the four cases plus the one
    // above.
    EXPECT_EQ(ShowMessageBox("text", nullptr, 4), 0);
    EXPECT_EQ(dialogs.shown().size(), 5u);
}

TEST_F(MessagesTest, DeferredAlertAndReports) {
    int kind;
    Result code;
    tw::PString param;
    EXPECT_FALSE(TakePendingAlert(&kind, &code, param));
    // Only one alert can wait. Taking it empties the slot, so a second take fails, and a null
    // parameter comes back as an empty string.
    QueueAlert(4105, P("C:\\GONE").data());
    QueueAlertKind(2, 1002, nullptr);  // the later one replaces it
    ASSERT_TRUE(TakePendingAlert(&kind, &code, param));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(code, 1002);
    EXPECT_EQ(FromP(param), "");
    EXPECT_FALSE(TakePendingAlert(&kind, &code, param));

    ReportMessage(0, 1010, "after %d tries", 3);
    EXPECT_EQ(DebugLines(), "Link failed after 3 tries [1010]\n");
    // Static, because the hook lambda captures nothing and could not reach a plain local.
    static std::string hooked;
    SetMessageHook([](const char* line) { hooked = line; });
    ReportMessage(1002, 0, "%s", "no room");
    EXPECT_EQ(hooked, "Out of memory no room [1002]");
}

// ---- the chain ----

// A Macintosh-format file in memory holding ('DATA', id) resources.
struct MemRez {
    explicit MemRez(std::vector<std::pair<int, std::string>> items) {
        CFile* f = new MemFile;
        EXPECT_EQ(rez.CreateResFile(&f, 0, 0), 0);
        for (auto& [id, data] : items) rez.AddResource(H(data), FourCC("DATA"), id, P("n" + data).data());
        EXPECT_EQ(rez.UpdateResFile(), 0);
    }
    CRezFmt rez;
};

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ContainerWriter w;
        w.Add(FourCC("DATA"), 1, "", "app 1");
        w.Add(FourCC("DATA"), 9, "", "app 9");
        module = std::make_unique<Module>(w);
        app.Init(module->module);
        SetCurResFile(&a.rez);
        SetAuxResFile(&b.rez);
        SetAppResFile(&app);
        SetPrefsResFile(&d.rez);
    }
    void TearDown() override {
        SetCurResFile(nullptr);
        SetAuxResFile(nullptr);
        SetAppResFile(nullptr);
        SetPrefsResFile(nullptr);
    }
    // Id 1 is in both a and app, and id 3 in both b and d, so the data returned shows which slot
    // answered first.
    MemRez a{{{1, "doc 1"}}}, b{{{2, "aux 2"}, {3, "aux 3"}}}, d{{{3, "prefs 3"}, {4, "prefs 4"}}};
    std::unique_ptr<Module> module;
    CWinResFile app;
};

TEST_F(ChainTest, LookupsAskADCAfterBAndStopAtTheFirst) {
    EXPECT_EQ(GetCurResFile(), &a.rez);
    EXPECT_EQ(GetPrefsResFile(), &d.rez);
    EXPECT_EQ(GetAppResFile(), &app);
    EXPECT_EQ(Bytes(GetResource(FourCC("DATA"), 1)), "doc 1");  // A before C
    EXPECT_EQ(Bytes(GetResource(FourCC("DATA"), 3)), "aux 3");  // B before D
    EXPECT_EQ(Bytes(GetResource(FourCC("DATA"), 4)), "prefs 4");
    EXPECT_EQ(Bytes(GetResource(FourCC("DATA"), 9)), "app 9");
    EXPECT_EQ(GetResource(FourCC("DATA"), 5), 0u);
    EXPECT_EQ(Bytes(GetNamedResource(FourCC("DATA"), P("NAUX 2").data())), "aux 2");
    SetCurResFile(nullptr);
    EXPECT_EQ(Bytes(GetResource(FourCC("DATA"), 1)), "app 1");
}

TEST_F(ChainTest, WalksNeverAskTheAuxiliarySlot) {
    std::vector<int> ids;
    const int offered = EnumResources(
        FourCC("DATA"),
        [](std::uint32_t, std::int32_t id, tw::ConstStringPtr, void* c) {
            return static_cast<std::vector<int>*>(c)->push_back(id), 0;
        },
        &ids);
    // The walk gets 1 from a, 3 and 4 from d, then 1 and 9 from app. The entries of b are absent,
    // and the second 1 is kept: unlike a lookup, a walk does not hide duplicates.
    EXPECT_EQ(offered, 5);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 1, 9}));

    LBHandle aux = GetResource(FourCC("DATA"), 2);
    LBHandle prefs = GetResource(FourCC("DATA"), 4);
    LBHandle appData = GetResource(FourCC("DATA"), 9);
    EXPECT_EQ(ResChainOwnsHandle(aux), 0);
    EXPECT_EQ(ResChainOwnsHandle(prefs), 1);
    EXPECT_EQ(ResChainOwnsHandle(appData), 1);
    // Release covers the same slots as the walk, so it refuses a handle that belongs to b, and b
    // still knows it afterwards.
    EXPECT_EQ(ReleaseResource(aux), kResErrNotFound);
    EXPECT_EQ(b.rez.FindHandle(aux), 0);
    EXPECT_EQ(ReleaseResource(prefs), 0);
    EXPECT_EQ(d.rez.FindHandle(prefs), kResErrNotFound);
    EXPECT_EQ(ReleaseResource(appData), kResErrNotFound);  // the program's own stay cached

    PurgeResources();
    EXPECT_EQ(HIsPurged(aux), 0);
    EXPECT_EQ(HIsPurged(GetResource(FourCC("DATA"), 3)), 0);  // B's, found before D's
    EXPECT_EQ(HIsPurged(appData), 0);
}

}  // namespace
