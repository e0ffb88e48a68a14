// The spelling dialog on a styled pane over the headless window system, driven
// by input scripted word by word: the unknown word selected in its context,
// ranked suggestions, the change-to field and every button; words added to the
// user's lexicon found after a restart; checks started before a command.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FrameworkTestUtil.h"
#include "tw/framework/CWind.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/spell/Engine.h"
#include "tw/styled/CSpellChecker.h"
#include "tw/styled/CStyledPane.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::styled {
namespace {

namespace ui = tw::platform::ui;
namespace fw = tw::framework;
using ui::InputEvent;

// A window that notes the commands it is sent.
class NotingWind : public fw::CWind {
public:
    // Commands are recorded and reported as handled without reaching CWind, so a test can count
    // how often one arrived.
    int DoCommand(std::int32_t command) override {
        commands.push_back(command);
        return 1;
    }
    std::vector<std::int32_t> commands;
};

// What the dialog showed for one word.
struct Shown {
    // The line around the word, with the word between the bytes AB and BB and a long line cut
    // short with dots.
    std::string context;
    std::string changeTo;
    std::vector<std::string> suggestions;
};

// Joins a script of key presses to the spelling dialog. CheckSpelling does not return until the
// check is over, so a test fills script first; the callback set by WatchDialog then records each
// word shown and queues the next answer. Afterwards the test compares words, selected and shown
// with the editor's text.
class Spelling : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::UseClientResources(); }
    void SetUp() override {
        fw::test::StartHeadlessFramework();
        OpenWindow();
        // The pane already holds the checker's address from OpenWindow, so opening it here is
        // early enough as long as no check has run.
        ASSERT_EQ(checker.Open(TW_MAIN_LEXICON, userLexicon), 0);
        WatchDialog(checker);
    }
    void TearDown() override {
        // A test may have disposed of the window already, and then wind points at nothing usable.
        // The stored handle can still be asked about.
        if (fw::WindowAlive(windHwnd)) wind->Dispose();
        fw::test::StopHeadlessFramework();
    }
    // Also used in mid-test to stand for a restart: it replaces wind, windHwnd and pane, and ties
    // the new pane to the fixture's own checker.
    void OpenWindow() {
        wind = new NotingWind();
        ASSERT_EQ(wind->IWind(fw::Rect{20, 20, 620, 420}, 1), 0);
        windHwnd = wind->Hwnd();
        wind->Open();
        pane = new CStyledPane();
        ASSERT_EQ(pane->CreateControl(5, fw::Rect{10, 10, 580, 360}, wind, wind), 0);
        pane->SetSpellChecker(&checker);
        // Queued keys go to the focused window, so without this the typed text would not reach the
        // pane.
        ws.SetFocus(pane->Hwnd());
        ws.PumpPending();
    }
    // Each word the dialog shows is noted and answered by the next keys of its script.
    void WatchDialog(CSpellChecker& c) {
        // The callback reaches pane through the fixture, so after a second OpenWindow it reads the
        // new pane and not the old one.
        c.SetWordShown([this](ui::HWND dialog, const std::string& word) {
            Shown s{ws.GetDlgItemText(dialog, kSpellContext), ws.GetDlgItemText(dialog, kSpellChangeTo), {}};
            ui::HWND list = ws.GetDlgItem(dialog, kSpellSuggestions);
            for (std::intptr_t i = 0, n = ws.SendMessage(list, ui::LB_GETCOUNT); i < n; ++i) {
                char text[80] = {};
                ws.SendMessage(list, ui::LB_GETTEXT, std::uintptr_t(i), reinterpret_cast<std::intptr_t>(text));
                s.suggestions.emplace_back(text);
            }
            std::int32_t a = 0, b = 0;
            pane->Editor().GetOrderedSelection(a, b);
            // Taken while the dialog is up, since a correction changes both the text and the
            // selection.
            selected.push_back(pane->Editor().Text().substr(std::size_t(a), std::size_t(b - a)));
            words.push_back(word);
            // Keyed by word, so a word shown twice would keep its last entry; words keeps the
            // order and any repeats.
            shown[word] = s;
            if (script.empty()) return;  // nobody answers: the dialog ends as cancelled
            // Keys are queued only once their word is on show, so an answer cannot be taken by an
            // earlier word.
            for (const auto& ev : script.front()) ws.QueueInput(ev);
            // Dropping the used entry lets a test prove with script.empty() that all its answers
            // were needed.
            script.erase(script.begin());
        });
    }

    using Keys = std::vector<InputEvent>;
    // A press and its release. The character stays 0 for keys that type nothing, such as the
    // arrows.
    static Keys Key(int vk, std::uint8_t ch = 0) {
        return {{InputEvent::kKeyDown, {}, 0, vk, ch}, {InputEvent::kKeyUp, {}, 0, vk, ch}};
    }
    // Alt with the letter a button or label marks.
    static Keys Alt(char letter) {
        // Alt goes down before the letter and up after it, so the letter arrives while Alt is
        // held. The letter also serves as key code, which is why callers pass capitals.
        Keys k{{InputEvent::kKeyDown, {}, 0, ui::VK_MENU, 0}};
        for (const auto& e : Key(letter)) k.push_back(e);
        k.push_back({InputEvent::kKeyUp, {}, 0, ui::VK_MENU, 0});
        return k;
    }
    // The key code is the capital and the character keeps its case. The keys in then follow the
    // text, so one script entry can fill the change-to field and press a button.
    static Keys Typed(const std::string& text, Keys then) {
        Keys k;
        // The cast matters because toupper is undefined for negative values, which a plain char
        // may hold.
        for (char c : text)
            for (const auto& e : Key(std::toupper(static_cast<unsigned char>(c)), std::uint8_t(c))) k.push_back(e);
        k.insert(k.end(), then.begin(), then.end());
        return k;
    }
    // The first list is taken by value and extended, so calls can be nested.
    static Keys Cat(Keys a, const Keys& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Declared before scoped, which is built from it, and so destroyed after it.
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    // Must come before userLexicon, whose initialiser uses it. Being declared before checker, it
    // also outlives it.
    tw::testing::TempFolder home;
    std::string userLexicon = home / "TWUSER.TLX";
    CSpellChecker checker;
    NotingWind* wind = nullptr;
    ui::HWND windHwnd = 0;  // the window's handle (liveness is tested by it, never by address)
    CStyledPane* pane = nullptr;
    // One entry for each word the dialog is expected to show, used from the front.
    std::vector<Keys> script;
    // Filled together, so the same index in both refers to the same showing of the dialog.
    std::vector<std::string> words, selected;
    std::map<std::string, Shown> shown;
};

TEST_F(Spelling, AMisspeltBodyIsCorrectedThroughTheDialogAndAddedWordsSurviveARestart) {
    const std::string body =
        "Teh report from Tarnwick arrived.\r"
        "It was recieved on tuesday, and recieved again by Blorfen; Blorfen said 42 things werre fine.";
    ASSERT_EQ(pane->SetData(body.data(), std::int32_t(body.size())), std::int32_t(body.size()));
    // Six answers serve eight unknown words in the text: the second recieved and the second
    // Blorfen are settled by the change and ignore choices made for the first. The number 42 is
    // not questioned.
    script = {
        Key(ui::VK_RETURN),                            // Teh: the first suggestion
        Alt('A'),                                      // Tarnwick: added to the user's lexicon
        Typed("received", Alt('L')),                   // recieved: changed everywhere
        Alt('I'),                                      // tuesday: ignored once
        Alt('G'),                                      // Blorfen: ignored everywhere
        Cat(Alt('S'), Cat(Key(ui::VK_DOWN), Alt('C'))),  // werre: the second suggestion
    };
    // A check that runs to its end returns 1; a cancelled one returns 0, as further down.
    EXPECT_EQ(pane->CheckSpelling(), 1);
    EXPECT_EQ(words, (std::vector<std::string>{"Teh", "Tarnwick", "recieved", "tuesday", "Blorfen", "werre"}));
    EXPECT_EQ(selected, words) << "each word is selected in the editor while the dialog shows it";
    EXPECT_TRUE(script.empty());

    // The word in its line, and ranked suggestions with the first one offered.
    EXPECT_EQ(shown["Teh"].context, "\xABTeh\xBB report from Tarnwick arrive...");
    // The context starts after the line end. The first recieved is already corrected here but the
    // second is not, so a change everywhere reaches later places as the check gets to them.
    EXPECT_EQ(shown["tuesday"].context, "It was received on \xABtuesday\xBB, and recieved again by Blor...");
    for (const char* w : {"Teh", "recieved", "werre"}) {
        ASSERT_FALSE(shown[w].suggestions.empty()) << w;
        EXPECT_EQ(shown[w].changeTo, shown[w].suggestions.front()) << w;
    }
    EXPECT_EQ(shown["Teh"].changeTo, "The");
    auto& werre = shown["werre"].suggestions;
    ASSERT_GE(werre.size(), 2u);
    // Taken from the list shown, so the expected text below does not depend on which word the
    // engine ranks second.
    const std::string second = werre[1];
    EXPECT_NE(std::find(werre.begin(), werre.begin() + std::min<std::size_t>(werre.size(), 3), "were"), werre.end());

    const std::string expected =
        "The report from Tarnwick arrived.\r"
        "It was received on tuesday, and received again by Blorfen; Blorfen said 42 things " + second + " fine.";
    EXPECT_EQ(pane->Editor().Text(), expected);
    EXPECT_TRUE(pane->IsModified());
    EXPECT_EQ(pane->Editor().Caret(), 0) << "the caret goes back to where the check began";
    // Tarnwick alone is in the file; ignoring Blorfen everywhere left no trace there.
    EXPECT_EQ(home.Get("TWUSER.TLX"), "#LID 1033 1 1\r\nTarnwick\r\n");

    // Restart: a new session finds the added word; what was ignored for the session is unknown again.
    wind->Dispose();
    // The first session is closed before another opens the same lexicon file, as it would be in a
    // restart. The window went first because its pane points at this checker.
    checker.Close();
    CSpellChecker again;
    ASSERT_EQ(again.Open(TW_MAIN_LEXICON, userLexicon), 0);
    // A result of 0 means the word is known, here from the user's lexicon file.
    EXPECT_EQ(spell::SPE_CheckWord(again.Session().session(), 0, "Tarnwick", nullptr, 0), 0);
    WatchDialog(again);
    OpenWindow();
    // OpenWindow gave the new pane the fixture's checker, which is closed by now.
    pane->SetSpellChecker(&again);
    const std::string next = "Tarnwick wrote to Blorfen.";
    pane->SetData(next.data(), std::int32_t(next.size()));
    words.clear();
    script = {Key(ui::VK_ESCAPE)};
    EXPECT_EQ(pane->CheckSpelling(), 0) << "cancelled";
    EXPECT_EQ(words, std::vector<std::string>{"Blorfen"});
    EXPECT_EQ(pane->Editor().Text(), next);
}

TEST_F(Spelling, TheSelectionLimitsTheCheckAndATextWithoutUnknownWordsSaysSoInABox) {
    const std::string body = "Wrods before. The selcted part here. Wrods after.";
    pane->SetData(body.data(), std::int32_t(body.size()));
    // From inside "selcted" to inside "part": widened to whole words.
    pane->Editor().SetSelection(18, 24);
    // One answer more than needed: if a word outside the selection were shown, it would be
    // answered too and appear in words.
    script = {Alt('I'), Alt('I')};
    EXPECT_EQ(pane->CheckSpelling(), 1);
    // The selection stops before the last letter of selcted, yet the word is shown whole. Neither
    // Wrods is reported, as both lie outside.
    EXPECT_EQ(words, std::vector<std::string>{"selcted"});

    const std::string clean = "A clean sentence.";
    pane->SetData(clean.data(), std::int32_t(clean.size()));
    words.clear();
    // Just the press is queued, without its release, so that nothing is left over for the
    // InputPending check below.
    ws.QueueInput(Key(ui::VK_RETURN)[0]);  // the box's OK
    EXPECT_EQ(pane->CheckSpelling(), 1);
    EXPECT_TRUE(words.empty());
    EXPECT_FALSE(ws.InputPending()) << "the box took the key";
}

TEST_F(Spelling, ACheckBeforeACommandRunsOnlyAfterTypingAndHandsTheCommandBack) {
    pane->SetAutoSpelling(true);
    EXPECT_FALSE(pane->CheckBeforeCommand(777)) << "nothing typed yet";
    for (char c : std::string("a smal note")) {
        // The text goes through the input queue, not SetData, because the check depends on typing
        // having taken place.
        for (const auto& e : Key(std::toupper(static_cast<unsigned char>(c)), std::uint8_t(c))) ws.QueueInput(e);
    }
    ws.PumpPending();
    ASSERT_EQ(pane->Editor().Text(), "a smal note");
    script = {Key(ui::VK_RETURN)};
    // True tells the caller that the command is held back while the check runs.
    EXPECT_TRUE(pane->CheckBeforeCommand(777));
    EXPECT_EQ(pane->Editor().Text(), "a small note");
    // The command is counted after the queue has been emptied, so one that comes back as a queued
    // message is included.
    ws.PumpPending();
    EXPECT_EQ(std::count(wind->commands.begin(), wind->commands.end(), 777), 1)
        << "the command comes back when the check ends";
    EXPECT_FALSE(pane->CheckBeforeCommand(777)) << "no typing since the check";
    EXPECT_EQ(words, std::vector<std::string>{"smal"});

    // Automatic checking: a pending check runs only after typing.
    words.clear();
    pane->SpellCheckIfPending();
    EXPECT_TRUE(words.empty());
    // The corrected text a small note has 12 characters, so the caret goes to its end and the next
    // word is added there.
    pane->Editor().SetSelection(12, 12);
    for (const auto& e : Typed(" tpyed", {})) ws.QueueInput(e);
    ws.PumpPending();
    script = {Key(ui::VK_ESCAPE)};
    pane->SpellCheckIfPending();
    EXPECT_EQ(words, std::vector<std::string>{"tpyed"});
    pane->SetAutoSpelling(false);
    for (const auto& e : Typed(" mroe", {})) ws.QueueInput(e);
    ws.PumpPending();
    words.clear();
    pane->SpellCheckIfPending();
    EXPECT_TRUE(words.empty()) << "automatic checking is off";
    ws.PumpPending();
    // The later checks had no command waiting, so the count must still be one.
    EXPECT_EQ(std::count(wind->commands.begin(), wind->commands.end(), 777), 1);
}

TEST_F(Spelling, AWindowClosedWhileTheDialogIsUpEndsTheCheck) {
    const std::string body = "One wrnog word.";
    pane->SetData(body.data(), std::int32_t(body.size()));
    // Kept aside because wind cannot be used once the callback has disposed of it.
    const ui::HWND window = wind->Hwnd();
    // Replaces the recording callback, so no keys are queued and words stays empty. The window,
    // and the pane whose CheckSpelling is still running, go away from inside the dialog.
    checker.SetWordShown([&](ui::HWND, const std::string&) { wind->Dispose(); });
    // Losing the window counts as a cancelled check, and the call must still return normally.
    EXPECT_EQ(pane->CheckSpelling(), 0);
    EXPECT_FALSE(fw::WindowAlive(window));
    EXPECT_FALSE(ws.IsWindow(window));
}

}  // namespace
}  // namespace tw::styled
