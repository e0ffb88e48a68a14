/*
 * Answers message boxes and modal dialogs through a replaceable provider, by default a
 * process-wide script that needs no screen. A Dialog here is a set of item values: an init
 * function fills it, the provider changes it and picks a button, and after OK the init function
 * reads it back. The DlgItem functions are how callers reach those values.
 */
#include "tw/foundation/DialogProvider.h"

#include <algorithm>
#include <cstdlib>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Debug.h"

namespace tw::foundation {

namespace {

DialogProvider* gProvider = nullptr;
Dialog* gCurrentDialog = nullptr;

ScriptedDialogs& ProcessScript() {
    static ScriptedDialogs script;
    return script;
}

// The answer when no script entry is left. It declines wherever the box offers a way to, such as
// No for Yes/No; a box with only OK gets OK.
int DefaultAnswer(BoxButtons b) {
    switch (b) {
        case BoxButtons::kOk: return kIdOk;
        case BoxButtons::kOkCancel: return kIdCancel;
        case BoxButtons::kAbortRetryIgnore: return kIdAbort;
        case BoxButtons::kYesNoCancel: return kIdNo;
        case BoxButtons::kYesNo: return kIdNo;
        case BoxButtons::kRetryCancel: return kIdCancel;
    }
    return kIdCancel;
}

const char* ButtonName(int id) {
    switch (id) {
        case kIdOk: return "OK";
        case kIdCancel: return "Cancel";
        case kIdAbort: return "Abort";
        case kIdRetry: return "Retry";
        case kIdIgnore: return "Ignore";
        case kIdYes: return "Yes";
        case kIdNo: return "No";
    }
    return "?";
}

}  // namespace

void ScriptedDialogs::Push(int button, std::function<void(Dialog*)> action) {
    script_.push_back(Answer{button, std::move(action)});
}

int ScriptedDialogs::MessageBox(const std::string& title, const std::string& text, BoxButtons buttons,
                                BoxIcon icon) {
    int answer = DefaultAnswer(buttons);
    if (!script_.empty()) {
        // The entry is taken off the queue before its action runs, so an action that opens another
        // box uses the next entry, not this one again.
        Answer a = std::move(script_.front());
        script_.pop_front();
        if (a.action) a.action(nullptr);
        answer = a.button;
    }
    shown_.push_back(Shown{title, text, answer});
    std::string line = "[" + title + "] " + text + " -> " + ButtonName(answer) + "\n";
    DebugOutput(line.c_str());
    return answer;
}

int ScriptedDialogs::RunDialog(int resourceId, Dialog& dialog) {
    // Without a script a dialog is cancelled, so RunModalDialog does not read its values back.
    int answer = kIdCancel;
    if (!script_.empty()) {
        Answer a = std::move(script_.front());
        script_.pop_front();
        // The action plays the user's part and may edit the dialog's items before the button is
        // returned.
        if (a.action) a.action(&dialog);
        answer = a.button;
    }
    shown_.push_back(Shown{"dialog " + std::to_string(resourceId), "", answer});
    return answer;
}

DialogProvider& CurrentDialogProvider() { return gProvider ? *gProvider : ProcessScript(); }

void SetDialogProvider(DialogProvider* provider) { gProvider = provider; }

int ShowMessageBox(const std::string& title, const std::string& text, BoxButtons buttons, BoxIcon icon) {
    return CurrentDialogProvider().MessageBox(title, text, buttons, icon);
}

// Calls init with 1 before the dialog runs and with 0 after it, the latter only on OK. The Dialog
// lives on this stack frame, so pointers to it must not be kept after the return.
int RunModalDialog(int resourceId, DialogInitFn init, std::intptr_t userValue) {
    Dialog dialog;
    // Remembering the outer dialog lets dialogs nest. It is restored only after the second init
    // call, which can therefore still use CurrentGenericDialog.
    Dialog* outer = gCurrentDialog;
    gCurrentDialog = &dialog;
    if (init) init(&dialog, userValue, 1);
    int result = CurrentDialogProvider().RunDialog(resourceId, dialog);
    if (result == kIdOk && init) init(&dialog, userValue, 0);
    gCurrentDialog = outer;
    if (result == -1) AssertFailed("result!=-1", "UD", __LINE__);
    return result;
}

int RunDialog(int resourceId) { return RunModalDialog(resourceId, nullptr, 0); }

namespace {
// Lives in RunDialogWithText's frame and travels as the integer user value; this works because
// RunModalDialog returns only when the dialog is done.
struct TextArg {
    StringPtr text;
    int most;
};
void FillText(Dialog* dialog, std::intptr_t user, int initialising) {
    auto* arg = reinterpret_cast<TextArg*>(user);
    if (initialising) {
        DlgItemPString(dialog, 3, arg->text, 255, 1);
        dialog->limits[3] = arg->most;
        return;
    }
    // A text longer than the item takes (only a script can give one) leaves the caller's as it was.
    if (dialog->texts[3].size() <= std::size_t(arg->most)) DlgItemPString(dialog, 3, arg->text, arg->most, 0);
}
}  // namespace

// text is both the initial value and the result, so it needs room for the limit plus its length
// byte. A number outside 1 to 255 means a limit of 255. With a null text the dialog starts empty
// and what was typed is dropped.
int RunDialogWithText(int resourceId, StringPtr text, std::intptr_t number) {
    PString empty = {0};
    TextArg arg{text ? text : empty, number >= 1 && number <= 255 ? int(number) : 255};
    return RunModalDialog(resourceId, FillText, reinterpret_cast<std::intptr_t>(&arg));
}

Dialog* CurrentGenericDialog() { return gCurrentDialog; }

// Stores first when set is nonzero, then returns the stored value. Reading an item never set gives
// 0 and does not create it.
int DlgCheckBox(Dialog* dialog, int item, int value, int set) {
    if (!dialog) return 0;
    if (set) dialog->checks[item] = value;
    auto it = dialog->checks.find(item);
    return it == dialog->checks.end() ? 0 : it->second;
}

long DlgItemInt(Dialog* dialog, int item, long value, int set) {
    if (!dialog) return 0;
    if (set) dialog->texts[item] = std::to_string(value);
    auto it = dialog->texts.find(item);
    if (it == dialog->texts.end()) return 0;
    // Numbers are kept as text in the same map DlgItemPString uses, so typed text is parsed here:
    // "12ab" gives 12 and "ab" gives 0.
    return std::strtol(it->second.c_str(), nullptr, 10);
}

void DlgItemPString(Dialog* dialog, int item, StringPtr text, int size, int set) {
    if (!dialog || !text) return;
    if (set) {
        dialog->texts[item].assign(reinterpret_cast<const char*>(text + 1), text[0]);
        return;
    }
    const std::string& s = dialog->texts[item];
    // Limited by the text, by size (a negative one counts as 0) and by the 255 a length byte can
    // hold.
    std::size_t n = std::min<std::size_t>({s.size(), std::size_t(std::max(size, 0)), 255});
    text[0] = static_cast<unsigned char>(n);
    std::copy_n(s.data(), n, text + 1);
}

}  // namespace tw::foundation
