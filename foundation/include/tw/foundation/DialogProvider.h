// Message boxes and the generic modal dialog, shown through a dialog
// provider: the window framework's screen, or scripted answers when the
// program runs headless.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "tw/Types.h"

namespace tw::foundation {

// Button ids: a box or a dialog answers with the id of the button that ended it.
enum DialogButton : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

enum class BoxButtons { kOk, kOkCancel, kAbortRetryIgnore, kYesNoCancel, kYesNo, kRetryCancel };
enum class BoxIcon { kNone, kStop, kQuestion, kExclamation, kInformation };

// The items of a dialog that is showing: texts by item id and check states.
class Dialog {
public:
    std::map<int, std::string> texts;
    std::map<int, int> checks;
    // The most characters a text item takes (its field refuses more).
    std::map<int, int> limits;
};

// Fills the dialog (initialising 1) or collects its values (0, after OK).
using DialogInitFn = void (*)(Dialog* dialog, std::intptr_t userValue, int initialising);

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Shows a box and returns the id of the chosen button.
    virtual int MessageBox(const std::string& title, const std::string& text, BoxButtons buttons,
                           BoxIcon icon) = 0;
    // Shows dialog resource id over dialog, whose items are filled; returns
    // the id of the button that ended it, -1 when it cannot be shown.
    virtual int RunDialog(int resourceId, Dialog& dialog) = 0;
};

// Headless answers: each box or dialog takes the next scripted answer; with
// the script used up, the answer that keeps the program going without a
// user (OK; No; Abort, which leaves a guarded call; Cancel for dialogs and
// Yes/No boxes, No). Every box is written to the debugger output.
class ScriptedDialogs : public DialogProvider {
public:
    struct Answer {
        int button;
        // Runs before the answer is given: edits the dialog's items, or does
        // what the user would do before choosing (dialog is null for boxes).
        std::function<void(Dialog*)> action;
    };
    struct Shown {
        std::string title;  // dialogs: "dialog <id>"
        std::string text;
        int answer;
    };

    void Push(int button, std::function<void(Dialog*)> action = {});
    const std::deque<Shown>& shown() const { return shown_; }
    int MessageBox(const std::string& title, const std::string& text, BoxButtons buttons,
                   BoxIcon icon) override;
    int RunDialog(int resourceId, Dialog& dialog) override;

private:
    std::deque<Answer> script_;
    std::deque<Shown> shown_;
};

// The provider in use (a process-wide ScriptedDialogs until one is set).
DialogProvider& CurrentDialogProvider();
// Sets the provider; null puts the process-wide scripted one back.
void SetDialogProvider(DialogProvider* provider);

// A box owned by the main window, through the provider.
int ShowMessageBox(const std::string& title, const std::string& text, BoxButtons buttons, BoxIcon icon);

// Runs dialog resource id with the generic dialog procedure: init(dialog,
// user, 1) fills it, OK calls init(dialog, user, 0) to collect the values.
// Returns the id of the button that ended it; a provider failure fails the
// assertion "result!=-1".
int RunModalDialog(int resourceId, DialogInitFn init, std::intptr_t userValue);
// RunModalDialog without an initialisation function.
int RunDialog(int resourceId);
// Runs the dialog with item 3 holding text (a Pascal string); number is the
// most characters item 3 takes (1 to 255; others: 255). After OK, text holds
// what item 3 holds then; after any other answer it is as it was.
int RunDialogWithText(int resourceId, StringPtr text, std::intptr_t number);
// The generic dialog that is running, or null.
Dialog* CurrentGenericDialog();

// Sets the check box when set is not 0; returns its state.
int DlgCheckBox(Dialog* dialog, int item, int value, int set);
// Sets the item's signed number when set is not 0; returns the item's number.
long DlgItemInt(Dialog* dialog, int item, long value, int set);
// Sets the item from the Pascal string when set is not 0, else reads it into
// the Pascal string (at most size characters, at most 255).
void DlgItemPString(Dialog* dialog, int item, StringPtr text, int size, int set);

}  // namespace tw::foundation
