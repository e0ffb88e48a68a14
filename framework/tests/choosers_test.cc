// The colour and font choosers, headless, driven by keys: the font chooser
// lists the program's font table (fixed pitch only when asked), the colour
// chooser keeps the colours chosen as custom colours to pick again.
#include <gtest/gtest.h>

#include <functional>

#include "FrameworkTestUtil.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/ScreenDialogs.h"
#include "tw/platform/Clock.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;

// Runs each chooser from a prepared script: a test queues its keys first and then calls RunDialog,
// whose modal loop consumes them. The script has to end with a key that closes the dialog, Return
// or Escape.
class Choosers : public ::testing::Test {
protected:
    void SetUp() override { test::StartHeadlessFramework(); }
    void TearDown() override { test::StopHeadlessFramework(); }
    // Queues a press and its release without processing them. ch is the character that goes with
    // the key and stays 0 for keys such as Home that type nothing.
    void Key(int vk, std::uint8_t ch = 0) {
        ws.QueueInput({ui::InputEvent::kKeyDown, {}, 0, vk, ch});
        ws.QueueInput({ui::InputEvent::kKeyUp, {}, 0, vk, ch});
    }
    // The colour chooser's list: past the other two fields and the two buttons.
    void ToTheList() {
        // The focus starts in the first field, so 2 fields, 2 buttons and the list itself make 5
        // steps.
        for (int i = 0; i < 5; ++i) Key(ui::VK_TAB, '\t');
    }
    void Tab(int n) {
        for (int i = 0; i < n; ++i) Key(ui::VK_TAB, '\t');
    }
    // The clock is declared before the scope that refers to it, so it is constructed first and
    // destroyed last.
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    ScreenDialogs dialogs;
};

TEST_F(Choosers, TheFontChooserPicksAFontOfTheTableFixedPitchWhenAsked) {
    // The program's font table in its order (the fixed faces first), or the installed families.
    std::vector<gfx::FontFamily> families;
    if (CFontMapper* table = GlobalFontMapper()) {
        // The name arrives as a Pascal string: name[0] is the length and the text starts at name +
        // 1, leaving room for 31 characters.
        std::uint8_t name[32] = {}, flag = 0;
        for (std::int32_t i = 0; table->GetByIndex(i, name, &flag); ++i)
            families.push_back({std::string(reinterpret_cast<const char*>(name + 1), name[0]), flag});
    } else {
        families = gfx::fonts::Families();
    }
    ASSERT_FALSE(families.empty());
    std::string fixedFirst;
    for (const auto& f : families)
        if ((f.pitchAndFamily & 3) == gfx::kFixedPitch) {
            fixedFirst = f.name;
            break;
        }
    // Home selects the first row, so the expected face is the first family overall or, with check
    // 11 set, the first whose two low pitch bits say fixed.
    struct Case {
        bool fixedOnly;
        std::string expect;
    } cases[] = {{false, families.front().name}, {true, fixedFirst}};
    for (const auto& c : cases) {
        if (c.expect.empty()) continue;  // no fixed-pitch family installed
        foundation::Dialog d;
        // Text 1 is the face, 2 the size and 3 the style; only the face may change here.
        d.texts = {{1, "none"}, {2, "12"}, {3, "0"}};
        if (c.fixedOnly) d.checks[11] = 1;
        Tab(1);  // the families' list follows the face
        Key(ui::VK_HOME);
        Key(ui::VK_RETURN, '\r');
        EXPECT_EQ(dialogs.RunDialog(-70, d), ui::IDOK);
        EXPECT_EQ(d.texts[1], c.expect) << (c.fixedOnly ? "fixed pitch" : "any");
        EXPECT_EQ(d.texts[2], "12");
    }
}

TEST_F(Choosers, TheFontChooserShowsTheFaceSizeAndStyleGivenAndTakesThoseChosen) {
    const std::string face = gfx::fonts::Families().front().name;
    struct Case {
        const char* name;
        std::function<void()> keys;
        int answer;
        std::string size, style;
    } cases[] = {
        {"OK keeps what was given", [this] { Key(ui::VK_RETURN, '\r'); }, ui::IDOK, "12", "6"},
        // Tab: family list, style list, underline, size field, size list
        {"Bold from the style list, no underline, 14 from the sizes",
         [this] {
             // Two tabs reach the style list, where Home and Down land on Bold; one more reaches
             // underline, which Space switches off, and two more the size list, where Down moves
             // from 12 to 14. Style 6 thereby becomes 1.
             Tab(2);
             Key(ui::VK_HOME);
             Key(ui::VK_DOWN);
             Tab(1);
             Key(ui::VK_SPACE, ' ');
             Tab(2);
             Key(ui::VK_DOWN);
             Key(ui::VK_RETURN, '\r');
         },
         ui::IDOK, "14", "1"},
        {"a size typed", [this] {
             Tab(4);
             // Two backspaces empty the field whether "12" is selected or the caret stands after
             // it.
             Key(ui::VK_BACK, 8);
             Key(ui::VK_BACK, 8);
             Key('7', '7');
             Key(ui::VK_RETURN, '\r');
         },
         ui::IDOK, "7", "6"},
        {"Cancel changes nothing", [this] { Tab(1); Key(ui::VK_END); Key(ui::VK_ESCAPE, 27); }, ui::IDCANCEL,
         "12", "6"},
    };
    for (const auto& c : cases) {
        foundation::Dialog d;
        // italic and underlined
        d.texts = {{1, face}, {2, "12"}, {3, "6"}};
        // The keys must be queued before RunDialog, which does not return until the dialog has
        // ended.
        c.keys();
        EXPECT_EQ(dialogs.RunDialog(-70, d), c.answer) << c.name;
        EXPECT_EQ(d.texts[1], face) << c.name;
        EXPECT_EQ(d.texts[2], c.size) << c.name;
        EXPECT_EQ(d.texts[3], c.style) << c.name;
    }
}

// The runs share one ScreenDialogs. The second starts from 0, 0, 0, so getting 10, 20, 30 back
// shows that the values came from the list and not from its own fields.
TEST_F(Choosers, AChosenColourBecomesACustomColourToPickAgain) {
    foundation::Dialog first;
    first.texts = {{1, "10"}, {2, "20"}, {3, "30"}};
    Key(ui::VK_RETURN, '\r');
    ASSERT_EQ(dialogs.RunDialog(-57, first), ui::IDOK);
    foundation::Dialog second;
    second.texts = {{1, "0"}, {2, "0"}, {3, "0"}};
    ToTheList();
    Key(ui::VK_HOME);
    Key(ui::VK_RETURN, '\r');
    ASSERT_EQ(dialogs.RunDialog(-57, second), ui::IDOK);
    EXPECT_EQ(second.texts[1], "10");
    EXPECT_EQ(second.texts[2], "20");
    EXPECT_EQ(second.texts[3], "30");
    // a cancelled chooser changes nothing
    foundation::Dialog third;
    third.texts = {{1, "1"}, {2, "2"}, {3, "3"}};
    Key(ui::VK_ESCAPE, 27);
    EXPECT_EQ(dialogs.RunDialog(-57, third), ui::IDCANCEL);
    EXPECT_EQ(third.texts[1], "1");
}

TEST_F(Choosers, TheFirstFieldHasTheFocusWithItsTextSelectedSoTypingReplacesIt) {
    foundation::Dialog d;
    d.texts = {{1, "10"}, {2, "20"}, {3, "30"}};
    // For digits the virtual key code equals the ASCII code, so c serves as both. Without the
    // initial selection the old "10" would remain part of the text.
    for (char c : std::string("200")) Key(c, std::uint8_t(c));
    Key(ui::VK_RETURN, '\r');
    ASSERT_EQ(dialogs.RunDialog(-57, d), ui::IDOK);
    EXPECT_EQ(d.texts[1], "200") << "the red field's text was not replaced";
    EXPECT_EQ(d.texts[2], "20");
    EXPECT_EQ(d.texts[3], "30");
}

}  // namespace
}  // namespace tw::framework
