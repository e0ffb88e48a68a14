/*
 * Runs a spelling check over a pane, stopping in a modal dialog at words that need a decision.
 * Check starts the editor's word walk and calls NextUnknown, which passes over accepted words and
 * makes automatic replacements itself. ShowWord then fills the dialog, Answer carries out the
 * button pressed, and DialogProc returns to NextUnknown until no word is left. One Run carries the
 * current word and any engine error between them. The pane can vanish while a dialog or message
 * box is up, so its window is tested before the pane is used again.
 */
#include "tw/styled/CSpellChecker.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tw/foundation/Messages.h"
#include "tw/framework/CWin.h"
#include "tw/framework/ScreenDialogs.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/spell/Engine.h"
#include "tw/styled/CStyledPane.h"

namespace tw::styled {

namespace ui = tw::platform::ui;

namespace {

ui::WindowSystem& Ws() { return ui::WindowSystem::Get(); }

// Results that need the user: unknown, a replacement to offer, or a case or letter report.
constexpr int kNeedsUser = spell::kResMisspelled | spell::kResChangeMaybe | spell::kResNotCapitalised |
                           spell::kResMixedCase | spell::kResNonLetters;
// Suggestions the dialog lists, and how far the engine looks for them.
constexpr int kMaxSuggestions = 12;
constexpr int kSuggestDepth = 2;
// Characters of context on each side of the word.
constexpr std::int32_t kContext = 28;

std::string Text(int index, int arg = 0) {
    char buf[512] = {};
    if (!foundation::FormatIndCString(buf, sizeof buf, kSpellStrings, index, arg)) return {};
    return buf;
}

// A label's text shows '&' only when doubled.
std::string Literal(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += '&';
        out += c == '\r' || c == '\t' ? ' ' : c;
    }
    return out;
}

}  // namespace

// Lives on Check's stack and reaches DialogProc as a bare pointer, which holds because DialogBox
// does not return before the dialog has ended.
struct CSpellChecker::Run {
    CSpellChecker* checker;
    CStyledPane* pane;
    ui::HWND paneWindow;
    std::string word;        // the unknown word shown
    std::int32_t start = 0;  // its offset
    std::string offered;     // a replacement the lexicons offer for it
    int error = 0;           // an engine error that ended the check
};

std::string CSpellChecker::DefaultMainLexicon() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return kMainLexiconName;
    // readlink adds no closing zero, so the length it returned has to bound the string.
    std::string path(self, std::size_t(n));
    return path.substr(0, path.rfind('/') + 1) + kMainLexiconName;
}

int CSpellChecker::Open(const std::string& mainLexicon, const std::string& userLexicon) {
    return session_.Open(mainLexicon, userLexicon);
}

// Returns false both at the end of the text and on an engine error; only run.error tells them
// apart. Words with a fixed replacement are changed on the spot, and the walk goes on.
bool CSpellChecker::NextUnknown(Run& run) {
    CStyledEditor& editor = run.pane->Editor();
    for (;;) {
        std::string word;
        std::int32_t start = 0;
        run.pane->PushDC();
        bool got = editor.SpellNextWord(word, start);
        run.pane->PopDC();
        if (!got) return false;
        char replacement[spell::kMaxWord + 1] = {};
        int r = spell::SPE_CheckWord(session_.session(), 0, word.c_str(), replacement, sizeof replacement);
        if (r < 0) {
            run.error = r;
            return false;
        }
        if ((r & spell::kResChangeAlways) && replacement[0]) {
            run.pane->PushDC();
            editor.SpellReplaceWord(replacement, false);
            run.pane->PopDC();
            continue;
        }
        if (r & kNeedsUser) {
            run.word = word;
            run.start = start;
            // Cleared when nothing is offered, or an earlier word's replacement would show up for
            // this one.
            run.offered = (r & spell::kResChangeMaybe) ? replacement : "";
            return true;
        }
    }
}

void CSpellChecker::ShowWord(Run& run, ui::HWND dialog) {
    auto& ws = Ws();
    CStyledEditor& editor = run.pane->Editor();
    run.pane->PushDC();
    editor.SpellSelectWord();
    run.pane->PopDC();
    ws.InvalidateRect(run.paneWindow, nullptr, false);

    // The word in its line: up to kContext characters each side, within the paragraph.
    const std::string all = editor.Text();
    // In a long paragraph a 5-character word at 50 shows offsets 22 to 83. A carriage return at 40
    // moves the left edge to 41, and no dots go before it, as the paragraph starts there.
    const std::int32_t wordEnd = run.start + std::int32_t(run.word.size());
    std::int32_t from = std::max<std::int32_t>(0, run.start - kContext);
    std::int32_t to = std::min<std::int32_t>(std::int32_t(all.size()), wordEnd + kContext);
    for (std::int32_t i = run.start - 1; i >= from; --i)
        if (all[std::size_t(i)] == '\r') {
            from = i + 1;
            break;
        }
    for (std::int32_t i = wordEnd; i < to; ++i)
        if (all[std::size_t(i)] == '\r') {
            to = i;
            break;
        }
    std::string context = (from > 0 && all[std::size_t(from - 1)] != '\r' ? "..." : "") +
                          Literal(all.substr(std::size_t(from), std::size_t(run.start - from))) + "\xAB" +
                          Literal(run.word) + "\xBB" +
                          Literal(all.substr(std::size_t(wordEnd), std::size_t(to - wordEnd))) +
                          (to < std::int32_t(all.size()) && all[std::size_t(to)] != '\r' ? "..." : "");
    ws.SetDlgItemText(dialog, kSpellContext, context);

    // Ranked suggestions, best first.
    std::vector<std::string> suggestions;
    // Room for kMaxSuggestions words with their closing zeros, and one byte more for the empty
    // string that ends the list and stops the loop below.
    std::vector<char> buffer(std::size_t(kMaxSuggestions) * (spell::kMaxWord + 2) + 1);
    if (spell::SPE_Suggest(session_.session(), run.word.c_str(), kSuggestDepth, buffer.data(),
                           std::uint32_t(buffer.size()), nullptr, kMaxSuggestions) == 0)
        for (const char* p = buffer.data(); *p; p += std::char_traits<char>::length(p) + 1) suggestions.emplace_back(p);
    ui::HWND list = ws.GetDlgItem(dialog, kSpellSuggestions);
    ws.SendMessage(list, ui::LB_RESETCONTENT);
    for (const auto& s : suggestions)
        ws.SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s.c_str()));
    if (!suggestions.empty()) ws.SendMessage(list, ui::LB_SETCURSEL, 0);

    // When this falls back to the word itself, pressing Change leaves the text alone, as Answer
    // replaces only if the field differs.
    std::string changeTo = !run.offered.empty() ? run.offered : !suggestions.empty() ? suggestions.front() : run.word;
    ws.SetDlgItemText(dialog, kSpellChangeTo, changeTo);
    ui::HWND edit = ws.GetDlgItem(dialog, kSpellChangeTo);
    ws.SetFocus(edit);
    ws.SendMessage(edit, ui::EM_SETSEL, 0, -1);
    if (wordShown_) wordShown_(dialog, run.word);
}

// Returns true when the check should go on to the next word, and false for an id that is none of
// the answer buttons, on which DialogProc ends the dialog. A failed AddToUser is reported, but the
// check still moves on.
bool CSpellChecker::Answer(Run& run, ui::HWND dialog, int button) {
    auto& ws = Ws();
    const std::string changeTo = ws.GetDlgItemText(dialog, kSpellChangeTo);
    switch (button) {
        case kSpellChangeAll:
            // An empty change-to field deletes this word only: the lexicon needs a replacement.
            if (!changeTo.empty()) session_.ChangeAll(run.word, changeTo);
            [[fallthrough]];
        case kSpellChange:
            if (changeTo != run.word) {
                run.pane->PushDC();
                run.pane->Editor().SpellReplaceWord(changeTo, false);
                run.pane->PopDC();
                ws.InvalidateRect(run.paneWindow, nullptr, false);
            }
            break;
        case kSpellIgnoreAll:
            session_.IgnoreAll(run.word);
            break;
        case kSpellAdd:
            if (int rc = session_.AddToUser(run.word); rc < 0)
                ws.MessageBox(dialog, Text(2, rc), Text(3), 0);
            break;
        case kSpellIgnore:
            break;
        default:
            return false;
    }
    return true;
}

std::intptr_t CSpellChecker::DialogProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = Ws();
    // Null until WM_INITDIALOG has stored the Run, so commands that come earlier are ignored.
    auto* run = reinterpret_cast<Run*>(ws.GetWindowLong(h, ui::GWL_USERDATA));
    if (msg == ui::WM_INITDIALOG) {
        ws.SetWindowLong(h, ui::GWL_USERDATA, lp);
        run = reinterpret_cast<Run*>(lp);
        run->checker->ShowWord(*run, h);
        return 1;
    }
    if (msg != ui::WM_COMMAND || !run) return 0;
    const int id = int(ui::LoWord(wp));
    const int code = int(ui::HiWord(wp));
    if (id == kSpellSuggestions) {
        ui::HWND list = ws.GetDlgItem(h, kSpellSuggestions);
        auto i = ws.SendMessage(list, ui::LB_GETCURSEL);
        if (i < 0 || (code != ui::LBN_SELCHANGE && code != ui::LBN_DBLCLK)) return 1;
        char text[spell::kMaxWord + 2] = {};
        // LB_GETTEXT takes no buffer size, so the length is tested first: text holds kMaxWord + 1
        // characters and the closing zero.
        if (ws.SendMessage(list, ui::LB_GETTEXTLEN, std::uintptr_t(i)) > spell::kMaxWord + 1) return 1;
        ws.SendMessage(list, ui::LB_GETTEXT, std::uintptr_t(i), reinterpret_cast<std::intptr_t>(text));
        ws.SetDlgItemText(h, kSpellChangeTo, text);
        if (code != ui::LBN_DBLCLK) return 1;
        // A double click counts as choosing the word and pressing Change, so the field has to be
        // filled before this is sent.
        ws.SendMessage(h, ui::WM_COMMAND, ui::MakeLong(kSpellChange, ui::BN_CLICKED), 0);
        return 1;
    }
    if (code != ui::BN_CLICKED) return 0;
    // The order counts: Cancel must not reach Answer, and the window is tested after Answer
    // because the pane may go while its message box is up.
    if (id == ui::IDCANCEL || !run->checker->Answer(*run, h, id) || !tw::framework::WindowAlive(run->paneWindow)) {
        ws.EndDialog(h, ui::IDCANCEL);
        return 1;
    }
    // An engine error also ends the dialog with IDOK; Check looks at run.error before the outcome
    // and returns -1.
    if (run->checker->NextUnknown(*run))
        run->checker->ShowWord(*run, h);
    else
        ws.EndDialog(h, ui::IDOK);
    return 1;
}

// Gives 1 when the text was checked to its end, 0 when the user stopped or the window went away,
// and -1 when the check could not run or the engine failed. With automatic set, a text without
// unknown words ends silently.
int CSpellChecker::Check(CStyledPane& pane, bool automatic) {
    const ui::HWND window = pane.Hwnd();
    if (!Available() || !window) return -1;
    auto& ws = Ws();
    Run run{this, &pane, window};
    pane.PushDC();
    pane.Editor().SpellBegin();
    pane.PopDC();
    int outcome = 1;
    if (NextUnknown(run)) {
        auto t = tw::framework::LoadDialogTemplate(kSpellDialogId);
        std::intptr_t answer = t ? ws.DialogBox(*t, window, &DialogProc, reinterpret_cast<std::intptr_t>(&run)) : -1;
        // The window may have gone while the dialog was up: the pane went with it.
        if (!tw::framework::WindowAlive(window)) return 0;
        outcome = !t ? -1 : answer == ui::IDOK ? 1 : 0;
    } else if (!automatic && !run.error) {
        ws.MessageBox(window, Text(1), Text(3), 0);
        if (!tw::framework::WindowAlive(window)) return 0;
    }
    // Pairs with SpellBegin on the paths where the window is still there, including a missing
    // dialog template and an engine error.
    pane.PushDC();
    pane.Editor().SpellEnd();
    pane.PopDC();
    ws.InvalidateRect(window, nullptr, false);
    return run.error ? -1 : outcome;
}

}  // namespace tw::styled
