// Save As Text (command 14) of a framework window: the chosen file holds the text of the
// window's panes, an older longer file is cut, a cancel writes nothing and a file
// that cannot be written is an alert.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "FrameworkTestUtil.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/FileDialog.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CWind.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/FileDialogs.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::framework {
namespace {

using tw::testing::TempFolder;

std::string Slurp(const std::string& path) {
    // Binary mode keeps "\r\n" as two bytes for the exact comparisons. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SaveAsText : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        // The former provider is kept so that TearDown can put it back before the scripted one, a
        // member of this fixture, is destroyed.
        previous = foundation::SetFileDialogProvider(&files);
        wind = new CWind();
        ASSERT_EQ(wind->IWind(Rect{20, 20, 620, 420}, 1), 0);
        std::uint8_t title[32];
        // A Pascal string: the length byte comes first, then exactly 10 characters with no
        // terminator. The title holds a colon, a slash and a question mark on purpose, for the
        // check of the proposed file name.
        title[0] = 10;
        std::memcpy(title + 1, "Re: a/b:c?", 10);
        wind->SetTitle(title);
        wind->Open();
        for (int i = 0; i < 2; ++i) {
            panes[i] = new CEditPane();
            ASSERT_EQ(panes[i]->CreateControl(2 + i, Rect{0, i * 100, 500, i * 100 + 90}, wind, wind), 0);
        }
        // The lengths are passed explicitly and must match the text: 10 letters and spaces plus
        // "\r\n" make 12.
        panes[0]->SetData("first pane\r\n", 12);
        panes[1]->SetData("second pane", 11);
        ws.PumpPending();
        int kind;
        Result code;
        std::uint8_t parameter[256];
        foundation::TakePendingAlert(&kind, &code, parameter);  // none left from before
    }
    void TearDown() override {
        if (WindowAlive(wind->Hwnd())) wind->Dispose();
        foundation::SetFileDialogProvider(previous);
        test::StopHeadlessFramework();
    }
    // The code of the alert left for idle time, 0 when none.
    Result PendingAlert() {
        int kind = 0;
        Result code = 0;
        std::uint8_t parameter[256];
        // Taking the alert also removes it, so each call reports only what was raised since the
        // one before.
        return foundation::TakePendingAlert(&kind, &code, parameter) ? code : 0;
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    foundation::ScriptedFileDialog files;
    foundation::FileDialogProvider* previous = nullptr;
    CWind* wind = nullptr;
    CEditPane* panes[2] = {};
    TempFolder dir;
};

TEST_F(SaveAsText, TheChosenFileHoldsEachPanesTextInOrderAndAnOlderFileIsCut) {
    const std::string path = dir / "saved.txt";
    // The 200 old bytes outnumber the 23 new ones (12 + 11), so a file written without being cut
    // would still end in x's. The temporary stream is closed at the end of this statement, before
    // the command opens the path.
    std::ofstream(path) << std::string(200, 'x');
    files.answers = {path};
    EXPECT_EQ(wind->DoCommand(14), 1);
    EXPECT_EQ(Slurp(path), "first pane\r\nsecond pane");
    EXPECT_EQ(PendingAlert(), 0);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_TRUE(files.requests[0].save);
    // the title proposed as the name, without the characters that would make it a path
    EXPECT_EQ(files.requests[0].initialName, "Re_ a_b_c_.txt");
    EXPECT_NE(files.requests[0].options & ui::OFN_OVERWRITEPROMPT, 0u);
}

TEST_F(SaveAsText, ACancelWritesNothingAndAFileThatCannotBeWrittenIsAnAlert) {
    struct Case {
        const char* name;
        std::string answer;  // empty: cancelled
        bool alert;
    } cases[] = {
        {"cancelled", "", false},
        {"a folder that is not there", dir / "none/out.txt", true},
        {"a folder in place of the file", dir.path(), true},
    };
    for (const auto& c : cases) {
        files.answers = {c.answer};
        wind->DoCommand(14);
        // Taken in every round, so that one case's alert is not counted for the next.
        EXPECT_EQ(PendingAlert() != 0, c.alert) << c.name;
    }
    // The failed save must not have created the missing folder either.
    EXPECT_FALSE(std::ifstream(dir / "none/out.txt").good());
}

TEST_F(SaveAsText, AWindowThatShowsNoTextSavesNothingAndSaysSo) {
    // Declared locally, so the provider has to be reset before this object goes out of scope. That
    // happens ahead of the ASSERT below, which would leave the test early on failure.
    foundation::ScriptedDialogs dialogs;
    foundation::SetDialogProvider(&dialogs);
    panes[0]->SetData("", 0);
    panes[1]->SetData("", 0);
    const std::string path = dir / "saved.txt";
    std::ofstream(path) << "kept";
    files.answers = {path};
    EXPECT_EQ(wind->DoCommand(14), 1);
    foundation::SetDialogProvider(nullptr);
    EXPECT_EQ(Slurp(path), "kept") << "a file already there was written over with nothing";
    // The message is shown at once through the dialog provider, not left as an alert for idle
    // time; the last check confirms that none is pending.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, "Save As Text");
    EXPECT_EQ(PendingAlert(), 0);
}

}  // namespace
}  // namespace tw::framework
