// The spelling user interface of the styled editor: one engine session with
// the user's lexicons, and the spelling dialog (resource 2710) that walks a
// pane's text word by word. Each unknown word is selected in the editor and
// shown in its context with ranked suggestions and a change-to field; the
// buttons change it (once or always), ignore it (once or always), add it to
// the user's text lexicon, or cancel the check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tw/platform/ui/UiTypes.h"
#include "tw/spell/SpellSession.h"

namespace tw::styled {

class CStyledPane;

// The spelling dialog's resource and its items.
inline constexpr int kSpellDialogId = 2710;
inline constexpr int kSpellChangeTo = 3;
inline constexpr int kSpellSuggestions = 4;
inline constexpr int kSpellContext = 11;
inline constexpr int kSpellChange = 20;
inline constexpr int kSpellChangeAll = 21;
inline constexpr int kSpellIgnore = 22;
inline constexpr int kSpellIgnoreAll = 23;
inline constexpr int kSpellAdd = 24;
// The spelling texts (string list).
inline constexpr int kSpellStrings = 271;
// The file name of the main lexicon, installed beside the program.
inline constexpr const char* kMainLexiconName = "TWSPELL.LEX";
// The user's own text lexicon, in the user's settings folder (the installation home).
inline constexpr const char* kUserLexiconName = "TWUSER.TLX";

class CSpellChecker {
public:
    // Told each time the dialog shows an unknown word (after it is filled in and selected).
    using WordShown = std::function<void(tw::platform::ui::HWND dialog, const std::string& word)>;

    CSpellChecker() = default;
    CSpellChecker(const CSpellChecker&) = delete;
    CSpellChecker& operator=(const CSpellChecker&) = delete;

    // The main lexicon beside the running program.
    static std::string DefaultMainLexicon();
    // Opens the lexicons (file names as the engine takes them); 0, or the engine's error (then
    // spelling is not available).
    int Open(const std::string& mainLexicon, const std::string& userLexicon);
    // Opens the main lexicon beside the program and the user's in the installation home.
    int OpenDefault() { return Open(DefaultMainLexicon(), kUserLexiconName); }
    void Close() { session_.Close(); }
    bool Available() const { return session_.session() >= 0; }
    tw::spell::SpellSession& Session() { return session_; }

    // Checks the pane's selection (widened to whole words) or its whole text, the dialog owned by
    // the pane's window. Words of the "change all" lexicon are changed on the way. A manual check
    // that meets no unknown word says so in a box. 1 when the check reached its end, 0 when it
    // was cancelled, -1 when it cannot run (no lexicon, no window, no dialog resource).
    int Check(CStyledPane& pane, bool automatic);

    void SetWordShown(WordShown hook) { wordShown_ = std::move(hook); }

private:
    struct Run;
    static std::intptr_t DialogProc(tw::platform::ui::HWND h, std::uint32_t msg, std::uintptr_t wp,
                                    std::intptr_t lp);
    // Moves to the next word that needs the user; false at the end of the range.
    bool NextUnknown(Run& run);
    void ShowWord(Run& run, tw::platform::ui::HWND dialog);
    // Answers a button; false when the check ends.
    bool Answer(Run& run, tw::platform::ui::HWND dialog, int button);

    tw::spell::SpellSession session_;
    WordShown wordShown_;
};

}  // namespace tw::styled
