// The help viewer: the program's help file shown in a text window of the program's own. The
// file is plain text; a line that starts with "# " begins a topic and names it, the lines
// before the first topic are the file's introduction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/framework/CWind.h"

namespace tw::framework {

class CEditPane;

struct HelpTopic {
    std::string title;
    std::string text;  // the topic's lines, '\n' after each, its title line first
};

// The topics of a help file's text; the introduction is a topic with an empty title.
std::vector<HelpTopic> ParseHelpFile(const std::string& text);

// Where the help file name lies: the installation folder, else the program's own folder; empty
// when neither holds it.
std::string FindHelpFile(const std::string& name);

enum class HelpRequest { kContents, kSearch, kOnHelp };

// The help commands: contents (the whole file), search (the index of the topics, a title
// double-clicked shows its topic), help on help (the "Using Help" topic, or the viewer's own
// words when the file has none). The window is made once and brought to the front after. 0, or
// -1 after an alert when the file cannot be read.
int ShowHelp(const std::string& name, HelpRequest request);

class CHelpWindow;
// The help window while it is open, else null.
CHelpWindow* OpenHelpWindow();

class CHelpWindow : public CWind {
public:
    // Makes and opens the window; 0 or -1.
    int OpenOn(const Rect& r, const std::string& title);
    void SetTopics(std::vector<HelpTopic> topics) { topics_ = std::move(topics); }
    // The whole file, the index, one topic (by title, any case; false when there is none).
    void ShowContents();
    void ShowIndex();
    bool ShowTopic(const std::string& title);
    void ShowText(const std::string& text);
    // A title double-clicked in the index shows its topic.
    int DoCommand(std::int32_t command) override;
    std::string Text();

private:
    std::vector<HelpTopic> topics_;
    CEditPane* text_ = nullptr;
    bool index_ = false;
};

}  // namespace tw::framework
