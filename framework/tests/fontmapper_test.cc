/*
 * Checks the font table through its own calls: the entries Init creates, a face named in the INI
 * file that may already be there, the add, look-up, remove, sort and menu operations on a
 * hand-filled table, and growth. Names travel as byte strings whose first byte is the length, made
 * and read back by two small helpers. The INI case builds its table inside a program entry run by
 * WinMain, so its result comes back through a global.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/CFontMapper.h"
#include "tw/platform/gfx/Font.h"

namespace tw::framework {
namespace {

namespace gfx = tw::platform::gfx;

std::string Name(const FontMapEntry& e) { return std::string(reinterpret_cast<const char*>(e.name + 1), e.name[0]); }
std::vector<unsigned char> P(const std::string& s) {
    // Every byte starts as the length and the copy then overwrites all but the first: "Mid"
    // becomes 3, 'M', 'i', 'd'. The length must fit one byte.
    std::vector<unsigned char> p(1 + s.size(), std::uint8_t(s.size()));
    std::copy(s.begin(), s.end(), p.begin() + 1);
    return p;
}

TEST(FontMapper, InitNumbersTheInstalledFontsAfterTheFixedOnes) {
    CFontMapper m;
    ASSERT_EQ(m.Init(), 1);
    const FontMapEntry* e = m.Entries();
    EXPECT_EQ(Name(e[0]), "MS Sans Serif");
    EXPECT_EQ(+e[0].first, 0);
    EXPECT_EQ(Name(e[1]), "Arial");  // no INI key
    // The unary plus hands the macro a promoted value instead of a reference to the member.
    EXPECT_EQ(+e[1].second, 1);
    auto families = gfx::fonts::Families();
    ASSERT_EQ(m.Count(), 2 + std::int32_t(families.size()));
    for (std::int32_t i = 2; i < m.Count(); ++i) {
        EXPECT_EQ(+e[i].first, i + 1);  // 3, 4, 5 ...: 2 is never given
        EXPECT_EQ(+e[i].second, -1);
        EXPECT_EQ(Name(e[i]), families[std::size_t(i - 2)].name);
        EXPECT_EQ(+e[i].flag, families[std::size_t(i - 2)].pitchAndFamily);
    }
    EXPECT_EQ(m.FindIndex(CFontMapper::kFirst, 2), -1);
}

int gCount = 0;
int MapperEntry() {
    CFontMapper m;
    m.Init();
    // Compared without regard to case, so an entry spelled as in the INI file would be counted
    // too.
    for (std::int32_t i = 0; i < m.Count(); ++i) gCount += strcasecmp(Name(m.Entries()[i]).c_str(), "DejaVu Sans") == 0;
    return 0;
}

TEST(FontMapper, AFaceNamedLikeTheIniFaceIsNotAddedAgain) {
    auto home = std::filesystem::path(::testing::TempDir()) / "mapper_home";
    std::filesystem::create_directories(home);
    setenv("TW_HOME", home.c_str(), 1);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // WinMain runs the entry.
    std::ofstream(home / "TWTEST.INI") << "[TWSetup]\nFace=dejavu sans\n";
    tw::foundation::ShellProgram program{"Test", "TWTEST", "TWTEST.INI", "TWTEST.LOG", nullptr, MapperEntry};
    tw::foundation::WinMain(tw::foundation::ShellArguments{}, program);
    tw::foundation::ResetShell();
    unsetenv("TW_HOME");
    // Two would mean the INI face was added beside the installed one, zero that neither reached
    // the table.
    EXPECT_EQ(gCount, 1);
}

// Writes the three kinds of call into one list, so that their order relative to each other can be
// compared as well.
struct MenuLog : FontMenuTarget {
    std::vector<std::string> calls;
    void SetItemText(std::int32_t id, const char* text) override { calls.push_back("set " + std::to_string(id) + " " + text); }
    void InsertItemAfter(std::int32_t after, std::int32_t id, const char* text) override {
        calls.push_back("add " + std::to_string(after) + " " + std::to_string(id) + " " + text);
    }
    void RenumberItem(std::int32_t from, std::int32_t to) override {
        calls.push_back("renumber " + std::to_string(from) + " " + std::to_string(to));
    }
};

TEST(FontMapper, TableOperations) {
    CFontMapper m;
    auto add = [&](const char* name, std::int32_t second, std::int32_t first) {
        return m.AddFont(P(name).data(), second, first, 0);
    };
    ASSERT_EQ(add("Zeta", 20, 7), 1);
    add("alpha", 21, 8);
    add("Mid", -1, 9);
    add("Beta", 22, 10);
    ASSERT_EQ(m.Count(), 4);
    add("ZETA", 30, 11);  // same face, any case: replaced
    EXPECT_EQ(m.Count(), 4);
    EXPECT_EQ(m.GetFontNumber(CFontMapper::kFirst, P("zeta").data()), 11);
    EXPECT_EQ(m.GetFontNumber(CFontMapper::kSecond, P("Zeta").data()), 30);
    EXPECT_EQ(m.GetFontNumber(CFontMapper::kFirst, P("none").data()), -1);
    // The two mappings run in opposite directions: second number 21 leads to first number 8, and
    // first number 10 to second number 22.
    EXPECT_EQ(m.MapFontNumber(21), 8);
    EXPECT_EQ(m.MapToSecond(10), 22);
    EXPECT_EQ(m.MapFontNumber(99), -1);
    unsigned char name[256];
    std::uint8_t flag = 9;
    EXPECT_EQ(m.GetFontName(CFontMapper::kSecond, 22, name, &flag), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Beta");
    EXPECT_EQ(flag, 0);
    // With four entries the last valid index is 3.
    EXPECT_EQ(m.GetByIndex(4, name, nullptr), 0);
    // Removing a middle entry moves the last one into its place.
    EXPECT_EQ(m.RemoveByNumber(CFontMapper::kFirst, 8), 1);
    EXPECT_EQ(Name(m.Entries()[1]), "Beta");
    EXPECT_EQ(m.GetNumberAt(CFontMapper::kFirst, 1), 10);
    EXPECT_EQ(m.GetNumberAt(CFontMapper::kSecond, 1), 22);
    EXPECT_EQ(m.RemoveByName(P("nothing").data()), 0);
    m.Sort();
    EXPECT_EQ(Name(m.Entries()[0]), "Beta");
    EXPECT_EQ(Name(m.Entries()[1]), "Mid");
    // Replacing by "ZETA" changed the numbers to 11 and 30 but kept the spelling stored first.
    EXPECT_EQ(Name(m.Entries()[2]), "Zeta");
    EXPECT_EQ(+m.Entries()[2].first, 11);
    MenuLog menu;
    m.BuildFontMenu(menu);
    // The first entry takes over the existing item 4000, which is then renumbered to 4000 plus its
    // first number; each later one is inserted after the item before it.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"set 4000 Beta", "renumber 4000 4010", "add 4010 4009 Mid",
                                                     "add 4009 4011 Zeta"}));
    int seen = 0;
    m.ForEach([](FontMapEntry*, std::int32_t first, std::int32_t, void* ctx) {
        ++*static_cast<int*>(ctx);
        // A nonzero return ends the walk: Beta (10) continues, Mid (9) stops it, and Zeta is not
        // visited.
        return first == 9 ? 1 : 0;
    }, &seen);
    EXPECT_EQ(seen, 2);
}

TEST(FontMapper, GrowsPastItsCapacityAndSurvivesAFailedGrowth) {
    CFontMapper m;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(m.AddFont(P("Face" + std::to_string(i)).data(), -1, i, 0), 1);
    EXPECT_EQ(m.Count(), 100);
    EXPECT_GE(m.Capacity(), 100);
    EXPECT_EQ(Name(m.Entries()[99]), "Face99");
    while (m.Count() < m.Capacity()) m.AddFont(P("More" + std::to_string(m.Count())).data(), -1, m.Count(), 0);
    // The table is exactly full here, so the next new face has to allocate.
    CFontMapper::SetAllocatorForTest([](std::size_t) -> void* { return nullptr; });
    std::int32_t before = m.Count();
    EXPECT_EQ(m.AddFont(P("Overflow").data(), -1, 1000, 0), 0);
    CFontMapper::SetAllocatorForTest(nullptr);
    EXPECT_EQ(m.Count(), before);
    // Face i was added at index i, so index 42 shows that the old entries are still in place after
    // the failed growth.
    EXPECT_EQ(m.FindByName(P("Face42").data()), 42);
}

}  // namespace
}  // namespace tw::framework
