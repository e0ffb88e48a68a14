/*
 * Loads a help text, cuts it into topics at its heading lines and shows it in one shared window.
 * ShowHelp is the way in: it finds, reads and parses the file, opens the window or brings the
 * present one forward, hands over the topics and then picks the contents, the index or a single
 * topic. The index is itself plain text in the pane, so a double-click there is resolved by
 * reading the pane's text at the selection and looking it up as a title. The index_ flag tells
 * DoCommand that the pane holds that list, and gHelp keeps track of the window.
 */
#include "tw/framework/HelpViewer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CEditor.h"
#include "tw/platform/Home.h"

namespace tw::framework {

namespace {

constexpr std::int32_t kMargin = 4;
constexpr std::size_t kMostHelpBytes = 4u << 20;  // a help file is text: anything larger is not one
const char kUsingHelp[] = "Using Help";

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool Exists(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

CWind* gHelp = nullptr;  // the help window (its back pointer clears this when it goes)

}  // namespace

std::vector<HelpTopic> ParseHelpFile(const std::string& text) {
    // The untitled first topic collects what stands before the first heading, and it makes
    // topics.back() valid from the first line on.
    std::vector<HelpTopic> topics(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "# Files" starts a topic titled "Files", while "## Files" stays in the body because its
        // second character is no space. The heading line is kept in the topic's text as well.
        if (line.size() > 2 && line[0] == '#' && line[1] == ' ') topics.push_back({Trim(line.substr(2)), {}});
        topics.back().text += line + "\n";
    }
    // A blank opening topic is dropped, so empty input gives an empty list, which ShowHelp treats
    // as an unreadable file.
    if (Trim(topics.front().text).empty()) topics.erase(topics.begin());
    return topics;
}

// The installation home is tried first, then the directory of the running executable; an empty
// result means neither has a readable file.
std::string FindHelpFile(const std::string& name) {
    if (name.empty()) return {};
    const std::string home = platform::InstallationHome() + "/" + name;
    if (Exists(home)) return home;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, std::size_t(n));
        // Cutting after the last slash keeps the slash, so the name can simply be appended.
        dir.erase(dir.find_last_of('/') + 1);
        if (Exists(dir + name)) return dir + name;
    }
    return {};
}

// On -1 the window may or may not exist already, so the caller has to check before disposing of
// it.
int CHelpWindow::OpenOn(const Rect& r, const std::string& title) {
    if (IWind(r, 0) != 0) return -1;
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    SetTitle(t);
    Rect content;
    GetViewRect(content);
    text_ = new CEditPane();
    text_->SetMultiLine(true);
    if (text_->CreateControl(1, Rect{kMargin, kMargin, content.Width() - kMargin, content.Height() - kMargin}, this, this) != 0)
        return -1;
    text_->SetEditable(0);
    text_->SetPrintable(true);
    text_->SetResizeModes(5, 5);
    text_->SetDoubleClickCommand(1);
    Open();
    return 0;
}

void CHelpWindow::ShowText(const std::string& text) {
    if (!text_) return;
    // The topics keep newlines; the pane is given carriage returns, replaced in a copy so that the
    // stored text stays as parsed.
    std::string lines = text;
    for (char& c : lines)
        if (c == '\n') c = '\r';
    text_->SetData(lines.data(), std::int32_t(lines.size()));
    text_->SetSelection(0, 0);
    text_->TakeFocus();
}

void CHelpWindow::ShowContents() {
    std::string all;
    for (const HelpTopic& t : topics_) all += t.text;
    index_ = false;
    ShowText(all);
}

void CHelpWindow::ShowIndex() {
    std::vector<std::string> titles;
    for (const HelpTopic& t : topics_)
        if (!t.title.empty()) titles.push_back(t.title);
    // Titles are ordered without regard to case, in a list apart from topics_, which keeps the
    // file's order for ShowContents.
    std::sort(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    std::string text = "Index: double-click a topic to show it.\n\n";
    for (const std::string& t : titles) text += t + "\n";
    index_ = true;
    ShowText(text);
}

// Titles were trimmed when parsed, so only the wanted one is trimmed here. Among equal titles the
// first in the file wins, and false leaves the window as it was.
bool CHelpWindow::ShowTopic(const std::string& title) {
    const std::string want = Lower(Trim(title));
    for (const HelpTopic& t : topics_)
        if (!t.title.empty() && Lower(t.title) == want) {
            index_ = false;
            ShowText(t.text);
            return true;
        }
    return false;
}

int CHelpWindow::DoCommand(std::int32_t command) {
    if (command == kCmdDoubleClick && text_ && index_) {
        // the line the double-click chose
        std::int32_t s = 0, e = 0;
        text_->GetSelection(&s, &e);
        const std::string all = Text();
        if (s < 0 || std::size_t(s) > all.size()) return 0;
        // The search back starts at s - 1, since a newline at s itself ends the line and must not
        // count as its start.
        std::size_t from = all.rfind('\n', std::size_t(s) ? std::size_t(s) - 1 : 0);
        from = from == std::string::npos || std::size_t(s) == 0 ? 0 : from + 1;
        std::size_t to = all.find_first_of("\r\n", std::size_t(s));
        // The result is not needed: a line that matches no title, such as a blank one, leaves the
        // index showing.
        ShowTopic(all.substr(from, (to == std::string::npos ? all.size() : to) - from));
        return 0;
    }
    return CWind::DoCommand(command);
}

std::string CHelpWindow::Text() {
    if (!text_) return {};
    std::string out(std::size_t(text_->GetDataLength()) + 1, '\0');
    out.resize(std::size_t(text_->GetData(out.data(), std::int32_t(out.size()))));
    return out;
}

CHelpWindow* OpenHelpWindow() {
    // An object whose window is gone is forgotten here, so that ShowHelp makes a new one.
    if (gHelp && !WindowAlive(gHelp->Hwnd())) gHelp = nullptr;
    // The cast holds because ShowHelp stores nothing but a CHelpWindow in gHelp.
    return static_cast<CHelpWindow*>(gHelp);
}

int ShowHelp(const std::string& name, HelpRequest request) {
    const std::string path = FindHelpFile(name);
    std::string text;
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        // A file over the limit is handled like a failed read: the text stays empty and so does
        // the topic list.
        if (in.bad() || all.str().size() > kMostHelpBytes) text.clear();
        else text = all.str();
    }
    std::vector<HelpTopic> topics = ParseHelpFile(text);
    // Help on help goes on without a file because it has a built-in text. The other requests stop
    // here, before an open window is touched.
    if (topics.empty() && request != HelpRequest::kOnHelp) {
        foundation::ShowMessageBox("Help", "The help file " + (name.empty() ? std::string("of this program") : name) +
                                               " cannot be read.",
                                   foundation::BoxButtons::kOk, foundation::BoxIcon::kStop);
        return -1;
    }
    CHelpWindow* window = OpenHelpWindow();
    if (!window) {
        auto* w = new CHelpWindow();
        if (w->OpenOn(Rect{60, 40, 620, 460}, "Help - " + (name.empty() ? std::string("Help") : name)) != 0) {
            if (WindowAlive(w->Hwnd())) w->Dispose();
            return -1;
        }
        gHelp = window = w;
        w->SetBackPointer(&gHelp);
    } else {
        window->Select();
    }
    // The calls below read the window's topics, so the new list must go in first.
    window->SetTopics(std::move(topics));
    switch (request) {
        case HelpRequest::kContents: window->ShowContents(); break;
        case HelpRequest::kSearch: window->ShowIndex(); break;
        case HelpRequest::kOnHelp:
            // A topic of this title in the file takes precedence over the built-in text.
            if (!window->ShowTopic(kUsingHelp))
                window->ShowText(std::string("# ") + kUsingHelp +
                                      "\n\nHelp > Contents shows the whole help file.\n"
                                      "Help > Search for Help On shows the index of its topics: double-click a topic to read it.\n"
                                      "The window's text can be selected, copied and printed like any other.\n");
            break;
    }
    return 0;
}

}  // namespace tw::framework
