// The window framework over the headless window system: the command chain and
// ring, the window table, placements, the split bar, staggering and a frame
// with two document windows that tile, drag their bar and reopen where they were.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tw/foundation/DialogProvider.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CPrint.h"
#include "tw/framework/CSplitBar.h"
#include "tw/framework/Sounds.h"
#include "tw/framework/CWind.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/HelpViewer.h"
#include "tw/framework/WindowMouse.h"
#include "tw/platform/Profile.h"
#include "tw/foundation/DateTime.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/Clock.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/TempHome.h"

namespace tw::framework {
namespace {

// Sounds go to the recording sink in these tests: nothing is played on the machine's device.
const bool kRecordSounds = (setenv("TW_SOUND", "record", 1), true);


namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
using ui::InputEvent;

// One fixed font file keeps text measurements the same whatever other fonts the machine has.
constexpr const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A handler that records the commands and styles it is given.
class Recorder : public CCommandHandler {
public:
    // Answers 1 without running the base class, except for 999. Tests that want the default
    // handling call CCommandHandler::DoCommand by its qualified name, and whatever that sends back
    // through the virtual call is recorded here.
    int DoCommand(std::int32_t c) override {
        commands.push_back(c);
        ctrl.push_back(gInput.ctrl);
        return c == 999 ? CCommandHandler::DoCommand(c) : 1;
    }
    // Reads the size at once and keeps no pointer to the style, so s must not be null but need not
    // outlive the call.
    void SetTextStyle(int mask, const TextStyle* s) override { masks.push_back(mask), sizes.push_back(s->size); }
    std::vector<std::int32_t> commands, masks, sizes;
    std::vector<bool> ctrl;
};

// A pane that wants a height and draws nothing.
class TestPane : public CPane {
public:
    // want_ is what GetPreferredHeight answers, and it is public so that a test can change it
    // between two calls of Rebalance.
    explicit TestPane(std::int32_t want = 100) : want_(want) { tabStop_ = 1; }
    std::int32_t GetPreferredHeight() override { return want_; }
    std::int32_t want_;
};

class TestApp : public CApp {};

class FrameworkWindows : public ::testing::Test {
protected:
    // The window system, the window table, the placements and the stagger position are shared by
    // the whole process, so each test clears them before it creates anything.
    void SetUp() override {
        ws.Reset();
        platform::Message m;
        // Takes out messages an earlier test left in the main loop; otherwise the first
        // PumpPending here could deliver them.
        while (platform::EventLoop::Main().PeekMessage(m, platform::PeekMode::kRemove)) {
        }
        gfx::fonts::UseOnlyFile(kTestFont);
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
        Grfx::InitFonts();
        Grfx::SetMouseInput(&mouse);
        WindowTable().Clear();
        ClearWindowPlacements();
        ResetStagger();
        foundation::SetDialogProvider(&dialogs);
    }
    // The app goes first, while the dialogs, the mouse input and the graphics it may use are still
    // in place. The global pointers are cleared next, so nothing below can reach a handler or menu
    // bar that has gone.
    void TearDown() override {
        delete app;
        app = nullptr;
        gCurrentHandler = nullptr;
        gMenuBar = nullptr;
        foundation::SetDialogProvider(nullptr);
        Grfx::SetMouseInput(nullptr);
        Grfx::ResetGraphics();
        gfx::fonts::UseOnlyFile("");
        ws.Reset();
        // Empties the command ring, which outlives the fixture, so that a command posted in one
        // test doesn't run in the next.
        CApp::DrainCommands();
    }
    // A failed ASSERT here returns from this helper alone; the calling test goes on with the app
    // as it is.
    void StartApp() {
        app = new TestApp();
        ASSERT_EQ(app->IApp("Tarnwick"), 0);
        ws.PumpPending();
    }
    // A document window with an upper and a lower pane and a split bar between them.
    struct Doc {
        CWind* wind;
        TestPane* upper;
        TestPane* lower;
        CSplitBar* bar;
    };
    // The bar is 8 pixels high around the middle. With a visible height of 200, the upper pane
    // covers 0 to 96, the bar 96 to 104 and the lower pane 104 to 200. An empty r leaves the
    // window's place to the framework. The Doc holds plain pointers and frees nothing, so they
    // must not be used once the window has closed.
    Doc OpenDoc(std::int32_t id, Rect r = Rect{}) {
        Doc d{new CWind(), nullptr, nullptr, nullptr};
        EXPECT_EQ(d.wind->IWind(r, id), 0);
        Rect v = d.wind->VisibleRect();
        std::int32_t mid = v.Height() / 2;
        d.upper = new TestPane();
        EXPECT_EQ(d.upper->Create(Rect{0, 0, v.right, mid - 4}, 1, d.wind, d.wind), 0);
        d.upper->SetResizeModes(5, 2);  // keeps its height; the lower pane takes the change
        d.lower = new TestPane();
        EXPECT_EQ(d.lower->Create(Rect{0, mid + 4, v.right, v.bottom}, 2, d.wind, d.wind), 0);
        d.bar = new CSplitBar();
        EXPECT_EQ(d.bar->Init(d.wind, Rect{0, mid - 4, v.right, mid + 4}, d.upper, d.lower), 0);
        d.wind->Open();
        ws.PumpPending();
        return d;
    }

    // Must be declared before scoped, which refers to it: members are destroyed in reverse order,
    // so the scoped clock goes before the clock itself.
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    WindowMouse mouse;
    foundation::ScriptedDialogs dialogs;
    TestApp* app = nullptr;
};

// Three kinds of outcome are covered: the command becomes a style call on the handler itself, it
// is handed on to the next handler, or it is ignored. The base switch answers 1 in each of them.
TEST_F(FrameworkWindows, TheDefaultCommandSwitchServesTheTextMenus) {
    Recorder next;
    struct Case {
        std::int32_t command;
        std::vector<std::int32_t> masks;  // SetTextStyle calls
        std::vector<std::int32_t> passed;  // commands handed on
    } cases[] = {
        {31, {34}, {}}, {54, {16}, {}}, {5012, {4}, {}}, {5000, {}, {5000}}, {5999, {}, {5999}}, {4321, {}, {}},
    };
    for (const auto& c : cases) {
        Recorder h;
        h.SetNextHandler(&next);
        // next is shared by all the cases, so what the case before handed on has to go first.
        next.commands.clear();
        // The base switch runs for h (its DoCommand is the base one).
        EXPECT_EQ(h.CCommandHandler::DoCommand(c.command), 1) << c.command;
        EXPECT_EQ(h.masks, c.masks) << c.command;
        EXPECT_EQ(next.commands, c.passed) << c.command;
    }
    // The size dialog: 1 to 999 sets a size, other answers or a cancel change nothing.
    struct Ask {
        int button;
        const char* text;
        std::vector<std::int32_t> commands;
    } asks[] = {{foundation::kIdOk, "14", {5014}}, {foundation::kIdOk, "1000", {}}, {foundation::kIdOk, "0", {}},
                {foundation::kIdCancel, "14", {}}};
    for (const auto& a : asks) {
        Recorder h;
        std::string text = a.text;
        // The answer is queued before the command because the dialog runs inside DoCommand. The
        // text is captured by value and put in the dialog's field 3 as if typed. "14" then comes
        // back to h as command 5014, that is 5000 plus the size.
        dialogs.Push(a.button, [text](foundation::Dialog* d) { d->texts[3] = text; });
        EXPECT_EQ(h.CCommandHandler::DoCommand(56), 1);
        EXPECT_EQ(h.commands, a.commands) << a.text;
    }
}

// A WAVE image of n 8-bit samples at 8000 Hz, in a new handle.
LBHandle WaveHandle(std::uint32_t n) {
    // A 44-byte header and then n samples. They are filled with 0x80, the middle level of unsigned
    // 8-bit sound, which is silence.
    std::vector<std::uint8_t> w(44 + n, 0x80);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w[at + i] = std::uint8_t(v >> (8 * i));
    };
    std::memcpy(w.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the image: for n = 400 it is 436, in an image
    // of 444 bytes.
    put32(4, 36 + n);
    std::memcpy(w.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    const std::uint8_t fmt[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0};
    std::memcpy(w.data() + 20, fmt, 16);
    std::memcpy(w.data() + 36, "data", 4);
    put32(40, n);
    // The caller owns the handle and must dispose of it. It is locked just for the copy, and the
    // state HLock stored is given back to HUnlock.
    LBHandle h = foundation::NewHandle(std::uint32_t(w.size()));
    foundation::HandleState state = 0;
    std::memcpy(foundation::HLock(h, &state), w.data(), w.size());
    foundation::HUnlock(h, state);
    return h;
}

TEST_F(FrameworkWindows, TheFrameReleasesAFinishedSoundAndStopsOneStillPlayingWhenItGoes) {
    StartApp();
    auto& recorded = platform::sound::WaveOut::Recorded();
    // The list of recorded sounds is shared between tests, so it has to be emptied before sounds
    // are counted.
    recorded.clear();
    LBHandle h = WaveHandle(400);
    CSoundChannel& channel = SoundChannel();
    ASSERT_EQ(channel.PlaySoundHandle(h), 0);
    EXPECT_TRUE(channel.DeviceOpen());
    // the device's done notice reaches the frame, which releases the channel
    for (int i = 0; i < 50 && channel.DeviceOpen(); ++i) ws.PumpPending();
    // The loop above gives up after 50 rounds, so a done notice that fails to come shows as a
    // failure here and not as a hang.
    EXPECT_FALSE(channel.DeviceOpen()) << "the done notice never released the channel";
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].samples.size(), 400u);
    // a sound still on its way when the program's frame goes is stopped with it
    ASSERT_EQ(channel.PlaySoundHandle(h), 0);
    // Deletes the app without pumping first, so the done notice has had no chance to release the
    // channel and the frame's own teardown must do it.
    delete app;
    app = nullptr;
    EXPECT_FALSE(channel.DeviceOpen());
    foundation::DisposeHandle(&h);
}

// A RIFF file of the given chunks (name, bytes), each padded to an even length.
std::string RiffFile(const std::vector<std::pair<std::string, std::string>>& chunks) {
    // The body starts with "WAVE" because the RIFF size counts those four bytes too.
    std::string body = "WAVE";
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    for (const auto& [name, bytes] : chunks) {
        // The size field gives the length without padding: 301 bytes are written as length 301 and
        // take up 302 bytes in the file.
        body += name + le32(std::uint32_t(bytes.size())) + bytes;
        if (bytes.size() & 1) body += '\0';
    }
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

TEST_F(FrameworkWindows, AWaveFilePlaysWithItsChunksAnywhereAndABadOneIsRefused) {
    TempHome home;
    StartApp();
    auto& recorded = platform::sound::WaveOut::Recorded();
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one.
    const std::string fmt("\x01\x00\x01\x00\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00", 16);
    const std::string samples(301, '\x90');  // odd: the chunk is padded
    // The cut-off file would be 346 bytes long: 12 for the RIFF header, 24 for the fmt chunk and
    // 310 for the data chunk with its pad byte. Cut to 200 bytes, it has 156 left after the data
    // chunk's header, which still claims 301.
    struct Case {
        const char* name;
        std::string file;
        bool plays;
    } cases[] = {
        {"fmt then data", RiffFile({{"fmt ", fmt}, {"data", samples}}), true},
        {"a list chunk first, data before fmt", RiffFile({{"LIST", std::string(7, 'x')}, {"data", samples}, {"fmt ", fmt}}), true},
        {"no data chunk", RiffFile({{"fmt ", fmt}, {"LIST", "abcd"}}), false},
        {"an empty data chunk", RiffFile({{"fmt ", fmt}, {"data", ""}}), false},
        {"no fmt chunk", RiffFile({{"data", samples}}), false},
        {"a chunk longer than the file", RiffFile({{"fmt ", fmt}, {"data", samples}}).substr(0, 200), false},
        {"not a wave form", "RIFF\x04\x00\x00\x00AVI ", false},
    };
    // The two calls report success differently: LoadWaveFile gives 0, or -1 on failure, while
    // PlayWaveFile gives 1, or 0 on failure. A refused file leaves data at 0, so there is a handle
    // to dispose of only when the load worked.
    for (const auto& c : cases) {
        const std::string path = home.path() + "/sound.wav";
        std::ofstream(path, std::ios::binary) << c.file;
        recorded.clear();
        ParsedSound sound;
        LBHandle data = 0;
        EXPECT_EQ(LoadWaveFile(path, sound, data), c.plays ? 0 : -1) << c.name;
        if (c.plays) {
            EXPECT_EQ(sound.length, samples.size()) << c.name;
            EXPECT_EQ(sound.format.size(), 16u) << c.name;
            foundation::DisposeHandle(&data);
        } else {
            EXPECT_EQ(data, LBHandle(0)) << c.name;
        }
        EXPECT_EQ(PlayWaveFile(path), c.plays ? 1 : 0) << c.name;
        // The sound must finish before the next case clears the recordings and plays again.
        for (int i = 0; i < 50 && SoundChannel().DeviceOpen(); ++i) ws.PumpPending();
        ASSERT_EQ(recorded.size(), c.plays ? 1u : 0u) << c.name;
        if (c.plays) {
            // Exactly the 301 samples are played; the pad byte after them is not part of the
            // sound.
            EXPECT_EQ(recorded[0].samples, std::vector<std::uint8_t>(samples.begin(), samples.end())) << c.name;
        }
    }
    EXPECT_EQ(PlayWaveFile(home.path() + "/none.wav"), 0);
    // No name stops what plays; a name no sound has plays nothing.
    LBHandle h = WaveHandle(400);
    ASSERT_EQ(SoundChannel().PlaySoundHandle(h), 0);
    EXPECT_TRUE(SoundChannel().DeviceOpen());
    EXPECT_EQ(PlaySoundOrStop(""), 0);
    EXPECT_FALSE(SoundChannel().DeviceOpen());
    EXPECT_EQ(PlaySoundOrStop("no such sound"), 0);
    foundation::DisposeHandle(&h);
}

TEST_F(FrameworkWindows, HelpShowsTheFileItsIndexAndATopicChosenThere) {
    TempHome home;
    StartApp();
    // No help file: an alert says so and no window opens.
    EXPECT_EQ(ShowHelp("TEST.HLP", HelpRequest::kContents), -1);
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_NE(dialogs.shown().back().text.find("TEST.HLP"), std::string::npos);
    // Written only now, so that the request above finds no file. Zebra stands before Apple and the
    // line ends are mixed, so the checks below also cover sorting and both kinds of line end.
    std::ofstream(home.path() + "/TEST.HLP") << "Intro line\n\n# Zebra topic\nAbout zebras.\n# Apple topic\r\nAbout apples.\r\n";
    // Text before the first heading becomes a topic with an empty title, which makes three topics
    // out of two headings. Each topic's text includes its own heading line.
    const auto topics = ParseHelpFile("Intro\n# A\none\n# B\ntwo\n");
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0].title, "");
    EXPECT_EQ(topics[1].title, "A");
    EXPECT_EQ(topics[2].text, "# B\ntwo\n");
    // Contents: the whole file, in a window of its own.
    ASSERT_EQ(ShowHelp("TEST.HLP", HelpRequest::kContents), 0);
    ws.PumpPending();
    CHelpWindow* w = OpenHelpWindow();
    ASSERT_NE(w, nullptr) << "no help window";
    EXPECT_TRUE(ws.IsWindowVisible(w->Hwnd()));
    EXPECT_NE(w->Text().find("About zebras."), std::string::npos);
    EXPECT_NE(w->Text().find("Intro line"), std::string::npos);
    // Search: the index, titles in order; a double-click on one shows that topic alone.
    ASSERT_EQ(ShowHelp("TEST.HLP", HelpRequest::kSearch), 0);
    const std::string index = w->Text();
    ASSERT_LT(index.find("Apple topic"), index.find("Zebra topic"));
    // The title is matched without regard to case, and the window's text is replaced by that topic
    // alone, so the zebra text must be gone.
    EXPECT_TRUE(w->ShowTopic("apple TOPIC"));
    EXPECT_EQ(w->Text().find("About zebras."), std::string::npos);
    EXPECT_NE(w->Text().find("About apples."), std::string::npos);
    // Help on help: the viewer's own words when the file has no such topic; the same window.
    ASSERT_EQ(ShowHelp("TEST.HLP", HelpRequest::kOnHelp), 0);
    EXPECT_NE(w->Text().find("Using Help"), std::string::npos);
    // Later requests reuse the open window, which is why the pointer w stays good through the
    // whole test.
    EXPECT_EQ(OpenHelpWindow(), w);
}

TEST_F(FrameworkWindows, TheFrameMeasuresItsColourItemsAndReloadsTheRegionalSettingsWhenTold) {
    TempHome home;
    StartApp();
    CMdiFrame* frame = app->Frame();
    ASSERT_NE(frame, nullptr);
    // a colour item is as tall as the text "H" in the frame's port
    frame->PushDC();
    // gDC is the frame's port only between PushDC and PopDC, so the text has to be measured inside
    // the pair.
    const std::int32_t line = gDC->GetTextExtent("H").cy;
    frame->PopDC();
    ASSERT_GT(line, 0);
    ASSERT_TRUE(gMenuBar && gMenuBar->LastColourCommand() >= 6000) << "no colour menu";
    ui::MeasureItemStruct mis;
    // 6000 is an item of the colour menu, which the check above makes sure is there.
    mis.itemId = 6000;
    // SendMessage returns after the frame has handled the message, so the answer can be written
    // straight into this local structure.
    EXPECT_EQ(ws.SendMessage(frame->Hwnd(), ui::WM_MEASUREITEM, 0, reinterpret_cast<std::intptr_t>(&mis)), 0);
    EXPECT_EQ(mis.itemWidth, 100u);
    EXPECT_EQ(std::int32_t(mis.itemHeight), line);
    // the settings are read again only when the notice names their section
    const std::string before = foundation::CurrentIntlSettings().sTime;
    // Picks a value that differs from the current one, so that a reload can be told from no reload
    // whatever the machine's setting is.
    ASSERT_TRUE(platform::WriteProfileString("intl", "sTime", before == "." ? "-" : "."));
    const std::string changed = before == "." ? "-" : ".";
    static const char kWindows[] = "windows", kIntl[] = "intl";
    // The profile has already changed, but a notice that names another section must leave the
    // settings in memory as they were.
    ws.SendMessage(frame->Hwnd(), ui::WM_WININICHANGE, 0, reinterpret_cast<std::intptr_t>(kWindows));
    EXPECT_EQ(foundation::CurrentIntlSettings().sTime, before);
    ws.SendMessage(frame->Hwnd(), ui::WM_WININICHANGE, 0, reinterpret_cast<std::intptr_t>(kIntl));
    EXPECT_EQ(foundation::CurrentIntlSettings().sTime, changed);
    // Takes the test's value out again. The notice after it makes the framework reload, so the
    // changed setting doesn't stay in memory for later tests.
    ASSERT_TRUE(platform::WriteProfileString("intl", "sTime", nullptr));
    ws.SendMessage(frame->Hwnd(), ui::WM_WININICHANGE, 0, reinterpret_cast<std::intptr_t>(kIntl));
}

TEST_F(FrameworkWindows, PageSetUpChoosesWherePrintsGoAndACancelKeepsIt) {
    StartApp();
    // A copy, not a reference: the target is changed below and has to be put back from this.
    const platform::print::PrinterTarget before = CPrint::DefaultTarget();
    struct Case {
        bool ok;
        std::string path;
        std::string expect;
    } cases[] = {{false, "/tmp/never.pdf", before.path}, {true, "/tmp/chosen.pdf", "/tmp/chosen.pdf"}};
    for (const auto& c : cases) {
        int asked = 0;
        // The callback sets a new path in both cases, so the cancelled one shows that the choice
        // is thrown away when the answer is false. It captures locals of this loop by reference
        // and must not be called after they are gone.
        CPrint::SetPrintDialog([&](CWin* window, std::int32_t, PrintChoice& choice) {
            ++asked;
            EXPECT_EQ(window, app->Frame());
            choice.target = {platform::print::Destination::kPdfFile, c.path};
            return c.ok;
        });
        EXPECT_EQ(app->DoCommand(8), 0);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(CPrint::DefaultTarget().path, c.expect);
    }
    // Both settings outlive the test, so the dialog is taken out and the old target put back.
    // DefaultTarget returns a reference, and assigning to it sets the shared value.
    CPrint::SetPrintDialog(nullptr);
    CPrint::DefaultTarget() = before;
}

TEST_F(FrameworkWindows, KeysBecomeScrollCommandsAndDisposingTheCurrentHandlerFallsBack) {
    struct Case {
        int vk;
        bool ctrl;
        std::int32_t command;
    } cases[] = {{ui::VK_PRIOR, false, 86}, {ui::VK_NEXT, false, 87}, {ui::VK_HOME, true, 96}, {ui::VK_END, true, 97}};
    for (const auto& c : cases) {
        Recorder h;
        // DoKey looks at the shared input state for Ctrl, so the state is set before each call and
        // cleared after the loop. Home and End are tested with Ctrl down, the page keys without.
        gInput.ctrl = c.ctrl;
        h.CCommandHandler::DoKey(0, std::uint8_t(c.vk));
        EXPECT_EQ(h.commands, (std::vector<std::int32_t>{c.command}));
    }
    gInput.ctrl = false;
    StartApp();
    auto* h = new Recorder();
    gCurrentHandler = h;
    // A disposed handler must not stay current, or the next command would go to an object that is
    // gone. The app takes over.
    h->Dispose();
    EXPECT_EQ(gCurrentHandler, app);
}

TEST_F(FrameworkWindows, TheCommandRingKeepsFifteenAndDropsCommandsForClosedWindows) {
    StartApp();
    Recorder target;
    gCurrentHandler = &target;
    // Fills the ring with 200 to 214. The sixteenth command is refused and doesn't push out an
    // older one, so the drain below delivers the same fifteen in the order they were posted.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(CApp::PostCommand(200 + i, 0));
    EXPECT_FALSE(CApp::PostCommand(300, 0));  // refused, the waiting ones stay
    EXPECT_EQ(CApp::PendingCommands(), 15);
    CApp::DrainCommands();
    ASSERT_EQ(target.commands.size(), 15u);
    EXPECT_EQ(target.commands.front(), 200);
    EXPECT_EQ(target.commands.back(), 214);

    Doc d = OpenDoc(300);
    target.commands.clear();
    CApp::PostCommandTo(d.wind, 4, 0);  // close: arrives
    CApp::PostCommandTo(d.wind, 4, 0);  // the window is gone by then: dropped
    // Set again after the window has opened, so that a command wrongly passed on from the closed
    // window would land in target and be seen.
    gCurrentHandler = &target;
    CApp::DrainCommands();
    EXPECT_TRUE(target.commands.empty());
    EXPECT_EQ(ForEachWindow([](CWin* w, std::intptr_t) { return w->Id() == 300 ? 1 : 0; }, 0), 1);

    // Bit 31 inverts the Ctrl state; a disabled menu item stops the command, one with no item runs.
    gCurrentHandler = &target;
    target.commands.clear();
    target.ctrl.clear();
    ASSERT_NE(gMenuBar, nullptr);
    gMenuBar->DisableCommand(25);
    // The handler gets 500 with the top bit taken off. Ctrl is up here, so the inverted state it
    // sees is down.
    DispatchCommand(std::int32_t(0x80000000u | 500));
    DispatchCommand(26 + 1000);
    EXPECT_EQ(target.commands, (std::vector<std::int32_t>{500, 1026}));
    EXPECT_TRUE(target.ctrl.front());
    gMenuBar->DisableCommand(252);
    // A refused command answers 0 and doesn't reach the handler, so the count stays at the two
    // from above.
    EXPECT_EQ(DispatchCommand(252), 0);
    EXPECT_EQ(target.commands.size(), 2u);
}

TEST_F(FrameworkWindows, TheWindowTableProbesPastCollisions) {
    CWindowTable t;
    t.Clear();
    // Made-up addresses that point to no window: the table may store and compare them but must not
    // follow them.
    CWin* a = reinterpret_cast<CWin*>(0x10);
    CWin* b = reinterpret_cast<CWin*>(0x20);
    CWin* c = reinterpret_cast<CWin*>(0x30);
    EXPECT_EQ(t.Insert(5, a), 1);
    // Keys 512 apart fall on the same slot, so 5, 517 and 1029 form one run of probes. Removing 5
    // must not cut that run, or the other two could no longer be found.
    EXPECT_EQ(t.Insert(5 + 512, b), 1);
    EXPECT_EQ(t.Insert(5 + 1024, c), 1);
    t.Remove(5);
    EXPECT_EQ(t.Lookup(5), nullptr);
    EXPECT_EQ(t.Lookup(5 + 512), b);
    EXPECT_EQ(t.Lookup(5 + 1024), c);
    // Two entries are left after the removal, so 510 more make 512 and fill the table. The slot
    // that 5 gave up has to be used again for this to work, and the next insert is refused.
    for (int i = 0; i < 510; ++i) EXPECT_EQ(t.Insert(ui::HWND(2000 + i), a), 1);
    EXPECT_EQ(t.Insert(9999, a), 0);
}

TEST_F(FrameworkWindows, PlacementsSaveLoadAndMendBadValues) {
    TempHome home;
    const std::string ini = home.File("CLIENT.INI");
    // A hundred records fill the store, so a new id, 101, is refused. The right edge of 100000
    // doesn't fit in a signed 16-bit value and is cut to 32767.
    for (int id = 1; id <= 100; ++id) EXPECT_EQ(StoreWindowPlacement(std::uint16_t(id), Rect{-5, -7, 100000, 20}, 7), 1);
    EXPECT_EQ(StoreWindowPlacement(101, Rect{}, 0), 0);
    Rect r;
    std::int32_t value = 0;
    ASSERT_EQ(FetchWindowPlacement(3, &r, &value), 1);
    EXPECT_EQ(r, (Rect{-5, -7, 32767, 20}));  // kept within 16 bits
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(SaveWindowPlacements(ini.c_str()));
    // A later save with fewer records leaves no stale keys behind.
    ClearWindowPlacements();
    StoreWindowPlacement(9, Rect{1, 2, 3, 4}, 0);
    ASSERT_TRUE(SaveWindowPlacements(ini.c_str()));
    LoadWindowPlacements(ini.c_str());
    EXPECT_EQ(FetchWindowPlacement(9, &r, nullptr), 1);
    // Both output pointers may be null, which makes the call a plain test of whether the id has a
    // record.
    EXPECT_EQ(FetchWindowPlacement(3, nullptr, nullptr), 0);
    EXPECT_EQ(home.Read("CLIENT.INI").find("Placement2"), std::string::npos);

    // Nine fields make a full record. Trailing ones may be missing and get defaults: reserved -1
    // and flags 0x00FF. Flags are read as signed 16-bit and kept unsigned, so -32513 becomes 65536
    // - 32513 = 33023, or 0x80FF. A tenth field, a number beyond 16 bits, a word or an empty text
    // refuses the whole record.
    struct Case {
        const char* text;
        bool ok;
        std::int16_t reserved;
        std::uint16_t flags;
    } cases[] = {
        {"12,-1,1,2,3,4,0,0,-32513", true, -1, 0x80FF}, {"12,-1,1,2", true, -1, 0x00FF}, {"12", true, -1, 0x00FF},
        {"12,-1,1,2,3,4,0,0,255,7", false, 0, 0},        {"12,-1,40000,2", false, 0, 0}, {"12,x", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        PlacementRecord rec;
        EXPECT_EQ(ParsePlacement(c.text, rec), c.ok) << c.text;
        // After a refusal the record's contents are not checked, so callers should go by the
        // return value.
        if (!c.ok) continue;
        EXPECT_EQ(rec.id, 12);
        EXPECT_EQ(rec.reserved, c.reserved) << c.text;
        EXPECT_EQ(rec.flags, c.flags) << c.text;
    }
}

TEST_F(FrameworkWindows, DefaultPlacedWindowsStaggerAndAvoidStacking) {
    StartApp();
    Rect desk = app->Frame()->Desk()->VisibleRect();
    std::vector<Rect> at;
    for (int i = 0; i < 3; ++i) {
        // No rectangle is given, so each window gets a default place, 5 right and 20 down from the
        // one before.
        Doc d = OpenDoc(400 + i);
        Rect r;
        d.wind->GetDeskRect(r);
        at.push_back(r);
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(at[i].left - at[i - 1].left, 5);
        EXPECT_EQ(at[i].top - at[i - 1].top, 20);
    }
    EXPECT_LE(at[2].bottom, desk.bottom);
    // A window asked for exactly where another is moves 3 right and 20 down.
    Rect taken = at[2];
    Rect want = taken;
    // Changes the rectangle in place, so taken keeps the old position to compare with.
    AvoidStacking(want);
    EXPECT_EQ(want.left, taken.left + 3);
    EXPECT_EQ(want.top, taken.top + 20);
}

TEST_F(FrameworkWindows, TheSplitBarStopsAtThePanesAndRebalances) {
    StartApp();
    Doc d = OpenDoc(500);
    std::int32_t top = d.upper->Bounds().top;
    // 50 pixels above the upper pane's top is out of reach; the split stops at the top and leaves
    // that pane with no height.
    d.bar->SetSplit(top - 50);
    EXPECT_EQ(d.bar->GetSplit(), top);
    EXPECT_FALSE(d.bar->FullWidth());  // only its grip is drawn now
    struct Case {
        std::int32_t upWants, downWants;
        int mode;
        const char* expect;  // "mid", "hi" or "lo"
    } cases[] = {{200, 200, 0, "mid"}, {100, 0, 0, "lo"}, {0, 100, 0, "hi"}};
    for (const auto& c : cases) {
        // Set before Rebalance, which asks the panes for the heights they want.
        d.upper->want_ = c.upWants;
        d.lower->want_ = c.downWants;
        std::int32_t spanTop = d.upper->Bounds().top, spanBottom = d.lower->Bounds().bottom;
        // hi is where the upper pane would like to end and lo where the lower would like to start.
        // In a span from 0 to 300, wants of 200 and 200 give hi 200 and lo 100, and the split goes
        // halfway, to 150. Wants of 100 and 0 give lo 300, so the upper pane takes the span; 0 and
        // 100 give hi 0, so the lower one does.
        std::int32_t hi = std::min(spanBottom, spanTop + c.upWants), lo = std::max(spanTop, spanBottom - c.downWants);
        d.bar->Rebalance(c.mode);
        std::int32_t expected = std::string(c.expect) == "mid" ? (hi + lo) / 2 : std::string(c.expect) == "hi" ? hi : lo;
        EXPECT_EQ(d.bar->GetSplit(), expected) << c.upWants << "/" << c.downWants;
    }
}

TEST_F(FrameworkWindows, AFrameWithTwoDocumentsTilesDragsItsBarAndReopensWhereItWas) {
    TempHome home;
    const std::string ini = home.File("CLIENT.INI");
    StartApp();
    Doc a = OpenDoc(601);
    Doc b = OpenDoc(602);
    ASSERT_EQ(DispatchCommand(25), 0);  // tile
    ws.PumpPending();
    Rect ra, rb;
    a.wind->GetDeskRect(ra);
    b.wind->GetDeskRect(rb);
    EXPECT_EQ(ra.top, rb.top);  // side by side
    EXPECT_NE(ra.left, rb.left);

    // Drag b's bar 30 pixels down with the mouse.
    ui::HWND barH = b.bar->Hwnd();
    // The drag is given in screen coordinates, so the points stay right while the bar moves under
    // the mouse.
    ui::Point p = ws.ClientToScreen(barH, {3, 3});
    std::int32_t before = b.bar->GetSplit();
    ws.QueueInput({InputEvent::kMove, p});
    ws.QueueInput({InputEvent::kButtonDown, p});
    ws.QueueInput({InputEvent::kMove, {p.x, p.y + 10}});
    ws.QueueInput({InputEvent::kMove, {p.x, p.y + 30}});
    ws.QueueInput({InputEvent::kButtonUp, {p.x, p.y + 30}});
    ws.PumpPending();
    // The split moves by the distance dragged, 30, and doesn't jump to the pointer, which took
    // hold 3 pixels inside the bar.
    EXPECT_EQ(b.bar->GetSplit(), before + 30);
    EXPECT_EQ(b.upper->Bounds().bottom, before + 30);
    // 30 for the drag and 8 for the height of the bar, which lies between the two panes.
    EXPECT_EQ(b.lower->Bounds().top, before + 38);

    // Save, close everything, load and reopen: the windows come back where they were.
    ASSERT_TRUE(SaveWindowPlacements(ini.c_str()));
    EXPECT_TRUE(WasWindowOpen(601));
    a.wind->Close();
    b.wind->Close();
    delete app;
    app = nullptr;
    // Clears the window system and the table as a new run of the program would find them. The
    // placements are loaded before any window opens, because a window takes its place when it is
    // created.
    ws.Reset();
    WindowTable().Clear();
    LoadWindowPlacements(ini.c_str());
    StartApp();
    // Opened without a rectangle, so the tiled position can only come from the loaded record.
    Doc a2 = OpenDoc(601);
    Doc b2 = OpenDoc(602);
    Rect ra2, rb2;
    a2.wind->GetDeskRect(ra2);
    b2.wind->GetDeskRect(rb2);
    EXPECT_EQ(ra2, ra);
    EXPECT_EQ(rb2, rb);
}

}  // namespace
}  // namespace tw::framework
