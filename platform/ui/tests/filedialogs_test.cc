// The open and save file dialogs driven by keys, headless.
#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UiTestUtil.h"
#include "tw/platform/ui/FileDialogs.h"

namespace tw::platform::ui::test {
namespace {

namespace fs = std::filesystem;

class FileDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        dir = fs::temp_directory_path() / ("tw-filedialog-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "Photos");
        for (const char* name : {"a.txt", "b.TXT", "picture.png", "sub/inner.txt", "gr\xC3\xBC\xC3\x9F" "e.txt",
                                 "\xE6\x97\xA5\xE6\x9C\xAC.txt", ".hidden", "a.txt:AFP_Resource"})
            std::ofstream(dir / name) << "x";
        owner = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 800, 600});
    }
    void TearDown() override {
        fs::remove_all(dir);
        UiTest::TearDown();
    }
    // Types text of Windows-1252 characters, as the keyboard does.
    void Type(const std::string& text) {
        for (unsigned char c : text) {
            int vk = std::isalnum(c) ? std::toupper(c) : c == ' ' ? VK_SPACE : 0xBF;
            ws.QueueInput({InputEvent::kKeyDown, {}, 0, vk, c});
            ws.QueueInput({InputEvent::kKeyUp, {}, 0, vk, c});
        }
    }
    void Enter() { Key(VK_RETURN, '\r'); }
    // The rows of the list of the dialog in front.
    static std::vector<std::string> Rows() {
        auto& w = WindowSystem::Get();
        std::vector<std::string> rows;
        HWND list = 0;
        for (HWND c : w.Children(w.GetActiveWindow()))
            if (w.ClassName(c) == "LISTBOX") list = c;
        auto n = w.SendMessage(list, LB_GETCOUNT);
        for (std::intptr_t i = 0; i < n; ++i) {
            char text[300] = {};
            w.SendMessage(list, LB_GETTEXT, std::uintptr_t(i), reinterpret_cast<std::intptr_t>(text));
            rows.emplace_back(text);
        }
        return rows;
    }
    OpenFileName Ofn(std::uint32_t flags = 0, const std::string& name = "") {
        OpenFileName o;
        o.owner = owner;
        o.folder = dir.string();
        o.flags = flags;
        o.fileName = name;
        o.check = [this](const std::string& path) {
            checked.push_back(path);
            rowsSeen = Rows();
            return refuse ? std::exchange(refuse, false), std::string("not this one") : std::string();
        };
        return o;
    }

    fs::path dir;
    HWND owner = 0;
    std::vector<std::string> checked, rowsSeen;
    bool refuse = false;
};

TEST_F(FileDialogTest, TheNameFieldTakesNamesPathsFoldersAndPatterns) {
    const std::string d = dir.string();
    struct Case {
        const char* name;
        std::function<void()> keys;
        bool chosen;
        std::string path;
    } cases[] = {
        {"a name in the folder shown", [&] { Type("a.txt"); Enter(); }, true, d + "/a.txt"},
        {"a folder, then a name in it", [&] { Type("sub"); Enter(); Type("inner.txt"); Enter(); }, true,
         d + "/sub/inner.txt"},
        {"a path from the folder", [&] { Type("sub/inner.txt"); Enter(); }, true, d + "/sub/inner.txt"},
        {"an absolute path", [&] { Type(d + "/sub/../b.TXT"); Enter(); }, true, d + "/b.TXT"},
        {"a host path", [&] { std::string h = "C:" + d + "\\sub\\INNER.TXT"; std::replace(h.begin() + 2, h.end(), '/', '\\');
                              Type(h); Enter(); }, true, d + "/sub/inner.txt"},
        {"a name typed in Windows-1252 is the UTF-8 file", [&] { Type("gr\xFC\xDF" "e.txt"); Enter(); }, true,
         d + "/gr\xC3\xBC\xC3\x9F" "e.txt"},
        {"a missing file that must exist: a box, then Escape cancels", [&] { Type("none.txt"); Enter(); Enter(); Key(VK_ESCAPE, 27); },
         false, ""},
        {"Escape cancels", [&] { Type("a.txt"); Key(VK_ESCAPE, 27); }, false, ""},
        {"nobody answers", [] {}, false, ""},
    };
    for (auto& c : cases) {
        checked.clear();
        c.keys();
        OpenFileName o = Ofn(OFN_FILEMUSTEXIST);
        EXPECT_EQ(GetOpenFileName(o), c.chosen) << c.name;
        if (c.chosen) EXPECT_EQ(o.fileName, c.path) << c.name;
        EXPECT_EQ(checked.size(), c.chosen ? 1u : 0u) << c.name;
        EXPECT_TRUE(ws.IsWindowEnabled(owner)) << c.name;
    }
}

TEST_F(FileDialogTest, TheListShowsFoldersThenFilesAndThePatternWithoutHiddenOrUnwritableNames) {
    const std::vector<std::string> all = {"../", "Photos/", "sub/", "a.txt", "b.TXT", "gr\xFC\xDF" "e.txt", "picture.png"};
    struct Case {
        const char* name;
        std::string initial;
        std::vector<std::pair<std::string, std::string>> filters;
        std::function<void()> keys;
        std::vector<std::string> rows;
    } cases[] = {
        {"every file", "", {}, [&] { Type("a.txt"); Enter(); }, all},
        {"an initial pattern filters", "*.TXT", {}, [&] { Type("a.txt"); Enter(); },
         {"../", "Photos/", "sub/", "a.txt", "b.TXT", "gr\xFC\xDF" "e.txt"}},
        {"a typed pattern filters", "", {}, [&] { Type("*.png"); Enter(); Type("a.txt"); Enter(); },
         {"../", "Photos/", "sub/", "picture.png"}},
        {"the filter in force", "", {{"Pictures", "*.gif;*.png"}, {"All files", "*.*"}}, [&] { Type("a.txt"); Enter(); },
         {"../", "Photos/", "sub/", "picture.png"}},
    };
    for (auto& c : cases) {
        c.keys();
        OpenFileName o = Ofn(0, c.initial);
        o.filters = c.filters;
        ASSERT_TRUE(GetOpenFileName(o)) << c.name;
        EXPECT_EQ(rowsSeen, c.rows) << c.name;
    }
}

TEST_F(FileDialogTest, TheKeyboardWalksTheListIntoFoldersAndChoosesAFile) {
    // Tab to the list; Home is "../", Down the folders in order; Return goes into a folder,
    // and on a file chooses it
    Key(VK_TAB, '\t');
    Key(VK_HOME);
    Key(VK_DOWN);
    Key(VK_DOWN);
    Enter();
    Key(VK_HOME);
    Key(VK_DOWN);
    Enter();
    OpenFileName o = Ofn(OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileName(o));
    EXPECT_EQ(o.fileName, (dir / "sub" / "inner.txt").string());
    EXPECT_EQ(rowsSeen, (std::vector<std::string>{"../", "inner.txt"}));
    // "../" climbs back; End is the last file
    Key(VK_TAB, '\t');
    Key(VK_HOME);
    Enter();
    Key(VK_END);
    Enter();
    o = Ofn(OFN_FILEMUSTEXIST);
    o.folder = (dir / "sub").string();
    ASSERT_TRUE(GetOpenFileName(o));
    EXPECT_EQ(o.fileName, (dir / "picture.png").string());
    // so does Up (Alt+U), the name field keeping the focus
    for (InputEvent e : {InputEvent{InputEvent::kKeyDown, {}, 0, VK_MENU, 0}, InputEvent{InputEvent::kKeyDown, {}, 0, 'U', 0},
                         InputEvent{InputEvent::kKeyUp, {}, 0, 'U', 0}, InputEvent{InputEvent::kKeyUp, {}, 0, VK_MENU, 0}})
        ws.QueueInput(e);
    Type("a.txt");
    Enter();
    o = Ofn(OFN_FILEMUSTEXIST);
    o.folder = (dir / "sub").string();
    ASSERT_TRUE(GetOpenFileName(o));
    EXPECT_EQ(o.fileName, (dir / "a.txt").string());
}

TEST_F(FileDialogTest, SavingAsksBeforeReplacingAndAddsTheDefaultExtension) {
    const std::string d = dir.string();
    struct Case {
        const char* name;
        std::string initial;
        std::function<void()> keys;
        bool chosen;
        std::string path;
    } cases[] = {
        {"a new name", "", [&] { Type("new"); Enter(); }, true, d + "/new.txt"},
        {"the offered name is replaced by typing", "picture.gif", [&] { Type("other.gif"); Enter(); }, true,
         d + "/other.gif"},
        {"an existing file, Yes replaces", "a.txt", [&] { Enter(); Enter(); }, true, d + "/a.txt"},
        {"an existing file, No asks again", "a.txt", [&] { Enter(); Key(VK_ESCAPE, 27); Key(VK_ESCAPE, 27); }, false, ""},
        {"a missing folder is refused", "", [&] { Type("nowhere/x.txt"); Enter(); Enter(); Key(VK_ESCAPE, 27); }, false,
         ""},
        {"the offered name stays while the user goes into a folder", "keep.txt",
         [&] { Type("sub"); Enter(); Enter(); }, true, d + "/sub/keep.txt"},
    };
    for (auto& c : cases) {
        c.keys();
        OpenFileName o = Ofn(OFN_OVERWRITEPROMPT, c.initial);
        o.defaultExtension = "txt";
        EXPECT_EQ(GetSaveFileName(o), c.chosen) << c.name;
        if (c.chosen) EXPECT_EQ(o.fileName, c.path) << c.name;
    }
}

TEST_F(FileDialogTest, ACheckThatRefusesKeepsTheDialogOpen) {
    refuse = true;
    Type("a.txt");
    Enter();  // refused: a box
    Enter();  // the box's OK
    Type("b.TXT");
    Enter();
    OpenFileName o = Ofn();
    ASSERT_TRUE(GetOpenFileName(o));
    EXPECT_EQ(o.fileName, dir.string() + "/b.TXT");
    EXPECT_EQ(checked.size(), 2u);
}

TEST_F(FileDialogTest, ADialogWithoutAFolderStartsWhereTheLastFileWasChosen) {
    // chosen in "sub"; a cancelled dialog after it changes nothing
    Type("sub/inner.txt");
    Enter();
    OpenFileName o = Ofn(OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileName(o));
    Key(VK_ESCAPE, 27);
    o = Ofn();
    o.folder = dir.string();
    EXPECT_FALSE(GetSaveFileName(o));
    for (auto open : {true, false}) {
        Type("inner.txt");
        Enter();
        o = Ofn();
        o.folder.clear();
        ASSERT_TRUE(open ? GetOpenFileName(o) : GetSaveFileName(o)) << open;
        EXPECT_EQ(o.fileName, (dir / "sub" / "inner.txt").string()) << open;
        EXPECT_EQ(rowsSeen, (std::vector<std::string>{"../", "inner.txt"})) << open;
    }
}

TEST(FileFilter, PairsFromZerosOrBars) {
    EXPECT_EQ(ParseFileFilter(std::string("GIF Files (*.GIF)\0*.GIF\0All Files (*.*)\0*.*\0", 44)),
              (std::vector<std::pair<std::string, std::string>>{{"GIF Files (*.GIF)", "*.GIF"}, {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(ParseFileFilter("Text|*.txt|lonely"), (std::vector<std::pair<std::string, std::string>>{{"Text", "*.txt"}}));
    EXPECT_TRUE(ParseFileFilter("").empty());
}

}  // namespace
}  // namespace tw::platform::ui::test
