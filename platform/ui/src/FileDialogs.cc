// The open and save file dialogs.
#include "tw/platform/ui/FileDialogs.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"
#include "tw/platform/ui/DialogTemplate.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::platform::ui {
namespace {

namespace fs = std::filesystem;

// The dialog's items.
constexpr int kNameField = 1152;
constexpr int kFolderText = 1153;
constexpr int kList = 1154;
constexpr int kTypeText = 1155;
constexpr int kUp = 1156;

// Item data of the list's rows.
constexpr std::intptr_t kRowFile = 0, kRowFolder = 1;

// Run keeps this on its stack and hands its address to the dialog as the init parameter;
// FileDialogProc stores that in the window's user data. It must therefore outlive the DialogBox
// call.
struct State {
    // The caller's structure. Accept writes fileName into it just before it ends the dialog with
    // IDOK, so a cancelled dialog leaves the old name.
    OpenFileName* ofn;
    bool save;
    // Kept in normal form with no slash at the end, except for the root itself. The tests against
    // root_path() and the steps with parent_path() count on this.
    fs::path folder;
    std::string pattern;   // the patterns in force, ";" between them
    std::string keepName;  // a save dialog's name, kept while the user goes through folders
};

WindowSystem& Ws() { return WindowSystem::Get(); }

// The folder of the file last chosen in an open or save dialog: where the next one starts.
fs::path& LastFolder() {
    // Empty until a dialog has ended with a chosen file, then kept for the life of the process and
    // shared by both kinds of dialog.
    static fs::path folder;
    return folder;
}

// A Linux name in the window system's characters; "?" for what those cannot write.
std::string Shown(const std::string& utf8) {
    std::string out;
    if (NameFromUtf8(utf8, out)) return out;
    out.clear();
    // A byte below 0x80 stays as it is, a lead byte becomes one "?" and continuation bytes are
    // dropped, so the two bytes C3 A9 give a single "?". The result is for display only, since it
    // cannot be turned back into the path.
    for (unsigned char c : utf8)
        if (c < 0x80) out.push_back(char(c));
        else if ((c & 0xC0) != 0x80) out.push_back('?');
    return out;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool Matches(const std::string& name, const std::string& patterns) {
    if (patterns.empty()) return true;
    std::size_t at = 0;
    // With "*.txt; *.doc" (12 characters) the first pass takes 0 to 5, the second 6 to 12, and at
    // becomes 13, which ends the loop. An empty piece between two semicolons matches nothing.
    while (at <= patterns.size()) {
        std::size_t end = patterns.find(';', at);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(at, end - at);
        // Drops the spaces after a semicolon. A piece of nothing but spaces becomes empty, because
        // erase then runs to the end.
        p.erase(0, p.find_first_not_of(' '));
        // "*.*" is every file, with or without a dot
        if (p == "*.*" || p == "*" || (!p.empty() && fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0))
            return true;
        at = end + 1;
    }
    return false;
}

// Tells the user why the name is not taken; the name field has the focus again, its text
// selected, so that typing replaces it.
void Reoffer(HWND dialog) {
    HWND field = Ws().GetDlgItem(dialog, kNameField);
    Ws().SetFocus(field);
    Ws().SendMessage(field, EM_SETSEL, 0, -1);
}
void Box(HWND dialog, const std::string& text) {
    Ws().MessageBox(dialog, text, Ws().GetWindowText(dialog), 0);
    Reoffer(dialog);
}

// Rebuilds the list, the folder line and the state of the Up button from st.folder and st.pattern.
// The name field is left alone; callers set it afterwards where they need to.
void Fill(HWND dialog, State& st) {
    auto& ws = Ws();
    HWND list = ws.GetDlgItem(dialog, kList);
    ws.SendMessage(list, LB_RESETCONTENT);
    std::vector<std::string> folders, files;
    std::error_code ec;
    // The error_code forms keep a folder that cannot be read from throwing: the list then holds
    // just what was read before the error, possibly nothing.
    for (fs::directory_iterator it(st.folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string shown;
        // A name that the window system cannot write is left out rather than shown with "?",
        // because a chosen row's text is turned back into a path with NameToUtf8 and would then
        // name another file.
        if (name.empty() || name[0] == '.' || IsSidecarName(name) || !NameFromUtf8(name, shown)) continue;
        std::error_code e2;
        // Folders are listed whatever the pattern, so the user can still move about. The separate
        // e2 keeps an entry that cannot be examined from ending the loop, which watches ec.
        if (it->is_directory(e2)) folders.push_back(shown);
        else if (Matches(name, st.pattern)) files.push_back(shown);
    }
    // Compares without regard to case first; names that differ only in case fall back to their raw
    // order, so their place in the list is fixed.
    auto byName = [](const std::string& a, const std::string& b) {
        std::string fa, fb;
        for (unsigned char c : a) fa.push_back(char(FoldNameChar(c)));
        for (unsigned char c : b) fb.push_back(char(FoldNameChar(c)));
        return fa != fb ? fa < fb : a < b;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    auto add = [&](const std::string& text, std::intptr_t kind) {
        auto i = ws.SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(text.c_str()));
        // The kind goes to the index that LB_ADDSTRING returned; a negative result means the row
        // was not added and there is nothing to mark.
        if (i >= 0) ws.SendMessage(list, LB_SETITEMDATA, std::uintptr_t(i), kind);
    };
    if (st.folder.has_parent_path() && st.folder != st.folder.root_path()) add("../", kRowFolder);
    for (const auto& f : folders) add(f + "/", kRowFolder);
    for (const auto& f : files) add(f, kRowFile);
    // a long folder shows its end, where the user is
    std::string where = Shown(st.folder.string());
    constexpr std::size_t kFolderShown = 30;
    // Keeps 30 characters in all: a path of 40 loses its first 13 and shows "..." with the last
    // 27.
    if (where.size() > kFolderShown) where = "..." + where.substr(where.size() - (kFolderShown - 3));
    ws.SetDlgItemText(dialog, kFolderText, where);
    ws.EnableWindow(ws.GetDlgItem(dialog, kUp), st.folder != st.folder.root_path());
}

// The row's text and whether it is a folder; false when nothing is selected.
bool SelectedRow(HWND dialog, std::string& text, bool& folder) {
    auto& ws = Ws();
    HWND list = ws.GetDlgItem(dialog, kList);
    auto i = ws.SendMessage(list, LB_GETCURSEL);
    if (i < 0) return false;
    auto n = ws.SendMessage(list, LB_GETTEXTLEN, std::uintptr_t(i));
    if (n < 0) return false;
    // LB_GETTEXT also writes a closing zero, so the buffer has one character more than the length;
    // the resize below takes it off again.
    std::string buf(std::size_t(n) + 1, '\0');
    ws.SendMessage(list, LB_GETTEXT, std::uintptr_t(i), reinterpret_cast<std::intptr_t>(buf.data()));
    buf.resize(std::size_t(n));
    text = buf;
    folder = ws.SendMessage(list, LB_GETITEMDATA, std::uintptr_t(i)) == kRowFolder;
    return true;
}

void SetName(HWND dialog, const std::string& text) {
    Ws().SetDlgItemText(dialog, kNameField, text);
    // typing replaces the name offered
    Ws().SendMessage(Ws().GetDlgItem(dialog, kNameField), EM_SETSEL, 0, -1);
}

// Shows another folder; typed (the name field named it) gives the field back its name.
void GoTo(HWND dialog, State& st, const fs::path& folder, bool typed) {
    // From "/home/a" the row "../" gives "/home/a/../", which normalises to "/home/"; the next
    // line makes that "/home". With the slash left on, the first press of Up would only remove the
    // slash.
    st.folder = folder.lexically_normal();
    if (st.folder.string().size() > 1 && !st.folder.has_filename()) st.folder = st.folder.parent_path();
    Fill(dialog, st);
    // The field held the folder's name, which has now been used. A save dialog offers its initial
    // name again, an open dialog an empty field.
    if (typed) SetName(dialog, st.save ? st.keepName : "");
}

// What the user typed (window system characters) as a Linux path; false when it names
// nothing the program can reach (a host path on no drive).
bool TypedPath(const State& st, const std::string& typed, fs::path& out) {
    // A backslash anywhere, or a letter and a colon at the start, marks a host path. A Linux name
    // that contains a backslash therefore cannot be typed here.
    const bool host = typed.find('\\') != std::string::npos ||
                      (typed.size() >= 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0])));
    if (host) {
        std::string local;
        if (ResolveHostPath(typed, local) != 0) return false;
        out = local;
        return true;
    }
    std::string utf8 = NameToUtf8(typed);
    // Only the user's own home is expanded; "~bob" is taken as a plain name in the current folder.
    if (utf8 == "~" || utf8.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        // With HOME as "/home/u", "~/docs" becomes "/home/u/docs". Without HOME it becomes
        // "//docs", and the normalising below folds the double slash.
        utf8 = std::string(home && *home ? home : "/") + utf8.substr(1);
    }
    out = (utf8[0] == '/' ? fs::path(utf8) : st.folder / utf8).lexically_normal();
    return true;
}

// The name field's choice (or the selected row's): goes into a folder, filters by a pattern,
// or ends the dialog with a file.
void Accept(HWND dialog, State& st) {
    auto& ws = Ws();
    std::string row;
    bool rowIsFolder = false;
    const bool haveRow = SelectedRow(dialog, row, rowIsFolder);
    // A folder row wins only while the list has the focus. Otherwise a row still selected from
    // earlier would override the name typed in the field.
    if (haveRow && rowIsFolder && ws.GetFocus() == ws.GetDlgItem(dialog, kList)) {
        GoTo(dialog, st, st.folder / NameToUtf8(row), false);
        return;
    }
    std::string typed = ws.GetDlgItemText(dialog, kNameField);
    typed.erase(0, typed.find_first_not_of(' '));
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    if (typed.empty() && haveRow) typed = row;
    if (typed.empty()) return;
    if (HasWildcard(typed) && typed.find('/') == std::string::npos && typed.find('\\') == std::string::npos) {
        st.pattern = NameToUtf8(typed);
        Fill(dialog, st);
        SetName(dialog, typed);
        return;
    }
    fs::path path;
    if (!TypedPath(st, typed, path)) {
        Box(dialog, typed + "\nThis path lies on no drive of the program.");
        return;
    }
    std::error_code ec;
    // Tested before the extension is added and the file checks run, so that "..", "~" or a
    // folder's name moves the dialog there instead of being taken as a file.
    if (fs::is_directory(path, ec)) {
        GoTo(dialog, st, path, true);
        return;
    }
    const OpenFileName& o = *st.ofn;
    // "report" with the default extension "txt" becomes "report.txt", while "v1.2" already counts
    // as having an extension. A name that exists as typed is left alone. This must precede the
    // checks below, so that they and the overwrite question concern the final name.
    if (st.save && !o.defaultExtension.empty() && !path.has_extension() && !fs::exists(path, ec))
        path += "." + NameToUtf8(o.defaultExtension);
    const std::string shown = Shown(path.string());
    // A path that ends in a slash but is no existing folder has no file name, so the dialog just
    // stays open.
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") return;
    if (!fs::is_directory(path.parent_path(), ec)) {
        Box(dialog, shown + "\nThe folder does not exist.\nCheck the path and try again.");
        return;
    }
    const bool exists = fs::exists(path, ec);
    if (!st.save && !exists && (o.flags & OFN_FILEMUSTEXIST)) {
        Box(dialog, shown + "\nFile not found.\nCheck the file name and try again.");
        return;
    }
    if (st.save && exists && (o.flags & OFN_OVERWRITEPROMPT) &&
        ws.MessageBox(dialog, shown + " already exists.\nDo you want to replace it?", ws.GetWindowText(dialog), 4) != IDYES) {
        Reoffer(dialog);
        return;
    }
    // The caller's own test comes last and sees the full final path. An empty answer accepts it;
    // any other text is shown as the reason and the dialog stays open.
    if (o.check) {
        std::string refused = o.check(path.string());
        if (!refused.empty()) {
            Box(dialog, refused);
            return;
        }
    }
    // The result is a Linux path, whereas the name the caller passed in was in the window system's
    // characters.
    st.ofn->fileName = path.string();
    ws.EndDialog(dialog, IDOK);
}

std::intptr_t FileDialogProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = Ws();
    // Null until WM_INITDIALOG has stored the State; messages that come earlier fall through to
    // the return of 0 below.
    auto* st = reinterpret_cast<State*>(ws.GetWindowLong(h, GWL_USERDATA));
    if (msg == WM_INITDIALOG) {
        ws.SetWindowLong(h, GWL_USERDATA, lp);
        st = reinterpret_cast<State*>(lp);
        Fill(h, *st);
        SetName(h, st->keepName);
        const auto& filters = st->ofn->filters;
        std::string type = "All files";
        std::size_t i = st->ofn->filterIndex;
        // filterIndex counts from 1: with three filters, 3 picks filters[2], while 0 or 4 falls
        // back to filters[0]. Run picks the pattern by the same rule, and the two must stay alike
        // for the label to match the list.
        if (!filters.empty()) type = filters[i >= 1 && i <= filters.size() ? i - 1 : 0].first;
        ws.SetDlgItemText(h, kTypeText, type);
        return 1;
    }
    if (!st || msg != WM_COMMAND) return 0;
    const int id = int(LoWord(wp));
    const std::uint32_t code = HiWord(wp);
    if (id == kList && code == LBN_SELCHANGE) {
        std::string row;
        bool folder = false;
        // Selecting a folder row leaves the field alone, so a name already typed survives a walk
        // through the folders.
        if (SelectedRow(h, row, folder) && !folder) ws.SetDlgItemText(h, kNameField, row);
        return 1;
    }
    if (id == kList && code == LBN_DBLCLK) {
        std::string row;
        bool folder = false;
        if (!SelectedRow(h, row, folder)) return 1;
        if (folder) {
            GoTo(h, *st, st->folder / NameToUtf8(row), false);
        } else {
            // Accept reads the name field first, so the row has to be put there before the call.
            ws.SetDlgItemText(h, kNameField, row);
            Accept(h, *st);
        }
        return 1;
    }
    if (code != BN_CLICKED) return 0;
    switch (id) {
        case IDOK: Accept(h, *st); return 1;
        case IDCANCEL: ws.EndDialog(h, IDCANCEL); return 1;
        case kUp: GoTo(h, *st, st->folder.parent_path(), false); return 1;
        default: return 0;
    }
}

DialogTemplate Template(bool save, const std::string& title) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = !title.empty() ? title : save ? "Save As" : "Open";
    t.cx = 300;
    t.cy = 190;
    // the order of the items is the order of Tab
    t.items.push_back({SS_LEFT, 8, 8, 62, 10, 0xFFFF, "STATIC", "File &name:"});
    t.items.push_back({ES_AUTOHSCROLL, 72, 6, 158, 12, std::uint16_t(kNameField), "EDIT", ""});
    t.items.push_back({SS_LEFT, 8, 24, 62, 10, 0xFFFF, "STATIC", "Folder:"});
    t.items.push_back({SS_LEFT, 72, 24, 220, 10, std::uint16_t(kFolderText), "STATIC", ""});
    t.items.push_back({LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER, 8, 38, 222, 126, std::uint16_t(kList),
                       "LISTBOX", ""});
    t.items.push_back({BS_DEFPUSHBUTTON, 238, 6, 54, 14, IDOK, "BUTTON", save ? "&Save" : "&Open"});
    t.items.push_back({BS_PUSHBUTTON, 238, 24, 54, 14, IDCANCEL, "BUTTON", "Cancel"});
    t.items.push_back({BS_PUSHBUTTON, 238, 42, 54, 14, std::uint16_t(kUp), "BUTTON", "&Up"});
    t.items.push_back({SS_LEFT, 8, 172, 62, 10, 0xFFFF, "STATIC", "Type:"});
    t.items.push_back({SS_LEFT, 72, 172, 220, 10, std::uint16_t(kTypeText), "STATIC", ""});
    return t;
}

bool Run(OpenFileName& ofn, bool save) {
    State st{&ofn, save, {}, {}, {}};
    std::error_code ec;
    // The start folder is the caller's if it exists, else the last one used if it still exists,
    // else the working directory, else "/". current_path gives an empty path on failure, which the
    // test after this chain catches.
    if (!ofn.folder.empty() && fs::is_directory(ofn.folder, ec)) st.folder = fs::path(ofn.folder);
    else if (!LastFolder().empty() && fs::is_directory(LastFolder(), ec)) st.folder = LastFolder();
    else st.folder = fs::current_path(ec);
    if (st.folder.empty()) st.folder = "/";
    st.folder = st.folder.lexically_normal();
    // Brings the folder to the same form that GoTo keeps.
    if (st.folder.string().size() > 1 && !st.folder.has_filename()) st.folder = st.folder.parent_path();
    const std::size_t i = ofn.filterIndex;
    if (!ofn.filters.empty()) st.pattern = ofn.filters[i >= 1 && i <= ofn.filters.size() ? i - 1 : 0].second;
    // an initial pattern filters the list; a name is offered in the field
    if (HasWildcard(ofn.fileName)) st.pattern = NameToUtf8(ofn.fileName);
    else st.keepName = ofn.fileName;
    HWND owner = ofn.owner ? ofn.owner : Ws().GetActiveWindow();
    if (Ws().DialogBox(Template(save, ofn.title), owner, FileDialogProc, reinterpret_cast<std::intptr_t>(&st)) != IDOK)
        return false;
    // On IDOK fileName holds the chosen path, so its parent is the file's folder, which may differ
    // from the one listed if the user typed a path.
    LastFolder() = fs::path(ofn.fileName).parent_path();
    return true;
}

}  // namespace

bool GetOpenFileName(OpenFileName& ofn) { return Run(ofn, false); }
bool GetSaveFileName(OpenFileName& ofn) { return Run(ofn, true); }

// Splits "Text|*.txt|All|*.*" into the pairs (Text, *.txt) and (All, *.*). Zero characters
// separate as well, so such a filter must come as a string built with its length, not from a plain
// C string that stops at the first zero.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '\0' || c == '|') {
            // Empty parts are dropped, so a double zero at the end adds no entry.
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    std::vector<std::pair<std::string, std::string>> out;
    // A description left without a pattern at the end is dropped. Writing the test as k + 1 keeps
    // it right for an empty list, where size() - 1 would wrap around.
    for (std::size_t k = 0; k + 1 < parts.size(); k += 2) out.emplace_back(parts[k], parts[k + 1]);
    return out;
}

}  // namespace tw::platform::ui
