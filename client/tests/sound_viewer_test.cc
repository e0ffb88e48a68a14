// The sound viewer: the facts of WAVE images made by sox, the box that shows them, Play through
// the program's wave output (the recording sink) and Save into a chosen file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/client/SoundViewer.h"
#include "tw/foundation/FileDialog.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::client {
namespace {

namespace fw = tw::framework;
namespace ui = tw::platform::ui;

// A WAVE image made by sox: the output's format, then the sound.
std::vector<std::uint8_t> Sox(const std::string& format, const std::string& sound) {
    tw::testing::TempFolder folder;
    int status = 0;
    tw::testing::RunCommand("sox -n " + format + " " + folder.path() + "/made.wav " + sound + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "sox made no sound";
    std::string out = folder.Get("made.wav");
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

TEST(SoundFacts, FormatAndLengthOfWhatSoxMakes) {
    struct Case {
        const char* sox;
        const char* format;
        const char* length;
    } cases[] = {
        {"-r 11025 -b 8 -c 1", "PCM, 11025 Hz, 8-bit, mono", "0.30 seconds (3307 bytes)"},
        {"-r 22050 -b 16 -c 2", "PCM, 22050 Hz, 16-bit, stereo", "0.30 seconds (26460 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sox);
        SoundFacts facts;
        ASSERT_EQ(DescribeSound(Sox(c.sox, "synth 0.3 sine 440"), facts), 0);
        EXPECT_EQ(SoundFormatText(facts), c.format);
        EXPECT_EQ(SoundLengthText(facts), c.length);
    }
    SoundFacts facts;
    const std::vector<std::uint8_t> noSound(64, 'x');
    EXPECT_EQ(DescribeSound(noSound, facts), -1);
}

class SoundViewerBox : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TW_SOUND", "record", 1);
        fw::test::StartHeadlessFramework();
        foundation::SetFileDialogProvider(&files);
    }
    void TearDown() override {
        foundation::SetFileDialogProvider(nullptr);
        fw::test::StopHeadlessFramework();
    }
    foundation::ScriptedFileDialog files;
    tw::testing::TempFolder folder;
};

TEST_F(SoundViewerBox, ShowsTheFactsPlaysAndSavesEveryByte) {
    const std::vector<std::uint8_t> wave = Sox("-r 11025 -b 8 -c 1", "synth 0.3 sine 440");
    CSoundViewer viewer;
    EXPECT_EQ(viewer.Show(std::vector<std::uint8_t>(64, 'x'), "noise.wav"), -1);
    EXPECT_EQ(viewer.Box(), ui::HWND{});
    ASSERT_EQ(viewer.Show(wave, "tone.wav"), 0);
    auto& ws = ui::WindowSystem::Get();
    ASSERT_TRUE(ws.IsWindow(viewer.Box()));
    EXPECT_EQ(ws.GetDlgItemText(viewer.Box(), CSoundViewer::kFormat), "PCM, 11025 Hz, 8-bit, mono");
    EXPECT_EQ(ws.GetDlgItemText(viewer.Box(), CSoundViewer::kLength), "0.30 seconds (3307 bytes)");

    // Play: the data chunk after the 44-byte header reaches the output (not the pad byte after it)
    auto& played = platform::sound::WaveOut::Recorded();
    const std::size_t before = played.size();
    ws.SendMessage(viewer.Box(), ui::WM_COMMAND, CSoundViewer::kPlay, 0);
    ASSERT_EQ(played.size(), before + 1);
    EXPECT_EQ(played.back().format.samplesPerSec, 11025u);
    EXPECT_EQ(played.back().samples, std::vector<std::uint8_t>(wave.begin() + 44, wave.begin() + 44 + 3307));

    // Save: every byte as it came; a cancelled dialog writes nothing; a file that cannot be made
    // is reported and leaves nothing behind
    files.answers = {folder.path() + "/copy.wav", "", folder.path() + "/missing/copy.wav"};
    EXPECT_EQ(viewer.Save(), 0);
    EXPECT_EQ(folder.Get("copy.wav"), std::string(wave.begin(), wave.end()));
    EXPECT_EQ(files.requests[0].initialName, "tone.wav");
    EXPECT_TRUE(files.requests[0].save);
    EXPECT_EQ(viewer.Save(), 1);
    Result r = viewer.Save();
    EXPECT_GT(r, 4100);
    EXPECT_LT(r, 4200);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/missing/copy.wav"));

    // Close
    const ui::HWND box = viewer.Box();
    ws.SendMessage(box, ui::WM_COMMAND, ui::IDCANCEL, 0);
    EXPECT_FALSE(ws.IsWindow(box));
}

}  // namespace
}  // namespace tw::client
