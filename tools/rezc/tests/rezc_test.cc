/*
 * Feeds small resource sources to the compiler and compares what comes out with bytes and messages
 * written out by hand. All tests but the last build a Compiled, whose constructor compiles,
 * checks, finishes and loads the container, so a test looks at ok before it reads resources. The
 * expected bytes fix the stored layout: numbers stand high byte first with no padding. The image
 * tests make their input with the convert command, and the last test runs the rezc program through
 * the shell.
 */
#include "Rezc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RezTestSupport.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/BitmapEngine.h"

using namespace tw::foundation;
using tw::FourCC;
using tw::rezc::Compiler;
using tw::testing::Bytes;
using tw::testing::FromP;
using tw::testing::P;
using tw::testing::TempFolder;

namespace {

// The container of a source, read back through a module.
class Compiled {
public:
    // The chain stops at the first step that fails, so Finish runs only after a clean Check. After
    // a failure module stays null and file is not initialised, which is why resources may be read
    // only once ok is true.
    explicit Compiled(const std::string& source, const std::string& base = ".") {
        ok = compiler.CompileText(source, "test.r", base) && compiler.Check() && compiler.Finish(&bytes);
        if (ok) {
            module = LoadResModule(bytes.data(), bytes.size());
            file.Init(module);
        }
    }
    // This body runs before the members are destroyed, so bytes still exists while the module
    // loaded from it is freed.
    ~Compiled() { FreeResModule(module); }
    std::string Resource(std::uint32_t code, int id) { return Bytes(file.GetResource(code, id)); }
    std::string String(std::uint32_t id) {
        std::string text;
        LoadModuleString(module, id, text);
        return text;
    }
    std::string Errors() const {
        std::string out;
        for (const auto& e : compiler.Errors()) out += e + "\n";
        return out;
    }

    Compiler compiler;
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    ResModule* module = nullptr;
    CWinResFile file;
};

TEST(Rezc, StringsCodesAndResourcesLandInTheContainer) {
    Compiled c(R"(
        # the program's names
        strings 161 {
            1 "Tarnwick Client 3.5"
            3 "TWCLIENT.INI"
        }
        string 2701 "PPO"
        codes {
            1002 "Out of memory"
            4105 "File not found"
        }
        known 1001 to 1099 4101 to 4199;
        resource 'DLcd' 1 { u16 0 u16 2600 i16 -2 u32 0x80000001 i8 -1 u8 255 }
        resource 'TWtb' 7 "Main bar" { pstring "ab" cstring "cd" text "ef" bytes $"01 02 0a" fourcc 'TEXT' }
        resource 'ZZZZ' "only named" { text "n" }
        resource 300 2 { text "numbered type" }
    )");
    ASSERT_TRUE(c.ok) << c.Errors();
    // A list string has the id list * 16 + index - 1: 161 * 16 + 1 - 1 = 2576. Index 2 was not
    // declared, so 2577 reads as empty.
    EXPECT_EQ(c.String(2576), "Tarnwick Client 3.5");
    EXPECT_EQ(c.String(2578), "TWCLIENT.INI");
    EXPECT_EQ(c.String(2577), "");
    EXPECT_EQ(c.String(2701), "PPO");
    // These codes follow code / 100 * 160 + code % 100 - 1: 1002 gives 1600 + 2 - 1 = 1601, and
    // 4105 gives 6560 + 5 - 1 = 6564.
    EXPECT_EQ(c.String(1601), "Out of memory");
    EXPECT_EQ(c.String(6564), "File not found");
    // The two calls below take no module and read from the one set here. It must be unset before c
    // is destroyed, because the destructor frees it.
    SetStringModule(c.module);
    tw::PString s;
    GetMessageIndString(4105, s);
    EXPECT_EQ(FromP(s), "File not found");
    GetIndString(s, 161, 3);
    EXPECT_EQ(FromP(s), "TWCLIENT.INI");
    SetStringModule(nullptr);

    // The length 12 is given because the data starts with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(c.Resource(FourCC("DLcd"), 1), std::string("\x00\x00\x0a\x28\xff\xfe\x80\x00\x00\x01\xff\xff", 12));
    // pstring puts its length in front, cstring a zero behind, text neither: 3 + 3 + 2 bytes, then
    // 3 of hexadecimal data and 4 characters make 15. The literal is split after the first byte,
    // as the letters a and b would otherwise count as hex digits.
    EXPECT_EQ(c.Resource(FourCC("TWtb"), 7), std::string("\x02" "abcd\0ef\x01\x02\x0aTEXT", 15));
    // The name was declared as "Main bar", so this lookup holds only while names match without
    // regard to case.
    EXPECT_EQ(Bytes(c.file.GetNamedResource(FourCC("TWtb"), P("main bar").data())), c.Resource(FourCC("TWtb"), 7));
    EXPECT_EQ(Bytes(c.file.GetNamedResource(FourCC("ZZZZ"), P("only named").data())), "n");
    EXPECT_EQ(c.Resource(300, 2), "numbered type");

    // The container is a resource file an outside reader takes as it is.
    const std::string listing = tw::testing::ReadOutside(c.bytes);
    EXPECT_NE(listing.find("0000010a 7 0 " + tw::testing::Hex("Main bar")), std::string::npos) << listing;
    EXPECT_NE(listing.find("00000108 1 0 - 00000a28fffe80000001ffff"), std::string::npos) << listing;
}

TEST(Rezc, TextBecomesWindows1252) {
    // In the UTF-8 source c3 a9, e2 80 93 and e2 82 ac become the single bytes e9, 96 and 80. The
    // doubled backslashes reach the compiler as its own escapes, one of them for a zero byte
    // inside the text.
    Compiled c("string 1 \"caf\xc3\xa9 \xe2\x80\x93 \xe2\x82\xac\\t\\x00\\\"q\\\"\"\n");
    ASSERT_TRUE(c.ok) << c.Errors();
    EXPECT_EQ(c.String(1), std::string("caf\xe9 \x96 \x80\t\0\"q\"", 13));
    Compiled bad("\n\nstring 1 \"\xce\xa9\"\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.Errors(), "test.r:3: text has a character that Windows-1252 cannot hold\n");
}

TEST(Rezc, OverlapsAndMistakesFailWithTheirPlace) {
    struct Case {
        const char* source;
        const char* error;
    };
    // The whole error text is compared, so each source must give exactly one message. Clashes go
    // by the final string id, whatever form declared it: code 1617 is 16 * 160 + 17 - 1 = 2576,
    // the id of list 161 index 1. An entries list may pass index 16, so list 1140 index 39 (18240
    // + 38) meets list 1142 index 7 (18272 + 6).
    const Case cases[] = {
        {"strings 161 { 2 \"TWCLIENT\" }\nstring 2577 \"x\"",
         "test.r:2: string 2577 is string 2577, which list 161 index 2 at test.r:1 holds already"},
        {"strings 161 { 1 \"title\" }\ncodes { 1617 \"code text\" }",
         "test.r:2: code 1617 is string 2576, which list 161 index 1 at test.r:1 holds already"},
        {"known 4101 to 4199\nstrings 411 { 1 \"not a code\" }",
         "test.r:2: list 411 index 1 is string 6576, where result code 4117 looks for its text"},
        {"codes { 4100 \"none\" }", "test.r:1: code 4100 would take index 0 of its list"},
        {"codes { 4101 \"a\"\n 4101 \"b\" }", "test.r:2: code 4101 twice"},
        {"strings 5 { 17 \"x\" }", "test.r:1: index (a list holds 16 strings) out of range: 17"},
        {"entries 1140 { 39 \"CommLinkFail\" }\nstrings 1142 { 7 \"x\" }",
         "test.r:2: list 1142 index 7 is string 18278, which list 1140 index 39 at test.r:1 holds already"},
        {"resource 'DATA' 1 { }\nresource 'DATA' 1 { }", "test.r:2: resource 1 of this type is also at test.r:1"},
        {"resource 'DATA' \"n\" { }\nresource 'DATA' \"n\" { }",
         "test.r:2: resource \"n\" of this type is also at test.r:1"},
        {"resource 'DAT' 1 { }", "test.r:1: a type code has four characters"},
        {"resource 'DATA' { }", "test.r:1: a resource needs an id from 1 to 65535 or a name"},
        {"resource 'DATA' 1 { u8 256 }", "test.r:1: u8 out of range: 256"},
        {"resource 'DATA' 1 { bytes $\"123\" }", "test.r:1: hexadecimal data is not closed or is odd"},
        {"string 1 \"open", "test.r:1: text is not closed"},
        {"\nwhatever 1", "test.r:2: unknown declaration whatever"},
        {"resource 'DATA' 1 { file \"missing.bin\" }", "test.r:1: cannot read ./missing.bin"},
        {"bitmap 1 \"" TW_SOURCE_DIR "/tools/rezc/Rezc.h\"", "test.r:1: " TW_SOURCE_DIR "/tools/rezc/Rezc.h is not a bitmap file"},
    };
    for (const auto& k : cases) {
        Compiled c(k.source);
        EXPECT_FALSE(c.ok) << k.source;
        EXPECT_EQ(c.Errors(), std::string(k.error) + "\n") << k.source;
    }
}

TEST(Rezc, MenusAcceleratorsAndDialogs) {
    Compiled c(R"(
        menu 128 {
            popup "&File" {
                item "&Open...\tCtrl+O" 101
                separator
                item "E&xit" 102 grayed
            }
            item "&Help" 200 checked
        }
        accelerators 128 {
            key "O" 101 ctrl
            key 0x70 200 shift alt
        }
        dialog 100 {
            caption "Print"
            at 10 20 200 100
            style 0x80C80000
            font 8 "Sans"
            control 1 "BUTTON" "OK" 10 80 50 14 0x50010001
            control -1 "STATIC" "" 1 2 3 4 0
        }
    )");
    ASSERT_TRUE(c.ok) << c.Errors();
    using tw::testing::Hex;
    // An item is a flag word, an id word and zero-ended text; a popup has no id word and its items
    // follow at once. Flag 0080 marks the last entry of a level, so "E&xit" has 0080 + 0001, while
    // "&File" has a later neighbour and stays 0010.
    EXPECT_EQ(Hex(Bytes(c.file.GetResource(4, 128))),
              "00000000"                                  // header
              "0010" + Hex("&File") + "00"                // popup
              "00000065" + Hex("&Open...\tCtrl+O") + "00"  // item 101
              "08000000" "00"                             // separator
              "00810066" + Hex("E&xit") + "00"            // grayed, last of the popup
              "008800c8" + Hex("&Help") + "00");          // checked, last of the menu
    // Each entry is flags, key, command id and a zero word. A quoted key is stored as its
    // character, a number as a virtual key: 0001 for that, 0004 shift, 0010 alt and 0080 for the
    // last entry add up to 0095.
    EXPECT_EQ(Hex(Bytes(c.file.GetResource(9, 128))),
              "0008" "004f" "0065" "0000"
              "0095" "0070" "00c8" "0000");
    // The stored order is not that of the source: the number of controls, 2, follows the style,
    // and the font stands before the caption. A control starts with style and place; its id comes
    // after them, with -1 as ffff.
    EXPECT_EQ(Hex(Bytes(c.file.GetResource(5, 100))),
              "80c80000" "0002" "000a" "0014" "00c8" "0064" "0008" + Hex("Sans") + "00" + Hex("Print") + "00" +
              "50010001" "000a" "0050" "0032" "000e" "0001" + Hex("BUTTON") + "00" + Hex("OK") + "00" +
              "00000000" "0001" "0002" "0003" "0004" "ffff" + Hex("STATIC") + "00" "00");
}

TEST(Rezc, ImagesFromFiles) {
    TempFolder tmp;
    ASSERT_EQ(std::system(("convert -size 4x3 xc:red '" + (tmp / "red.bmp") + "' && convert -size 16x16 xc:blue '" +
                           (tmp / "app.ico") + "'")
                              .c_str()),
              0);
    Compiled c("bitmap 130 \"red.bmp\"\nicon 1 \"app.ico\"\nresource 'RAW ' 1 { file \"red.bmp\" }", tmp.path());
    ASSERT_TRUE(c.ok) << c.Errors();
    const std::string bmp = tmp.Get("red.bmp");
    // A bitmap is stored without its 14-byte file header; the icon and the raw file keep every
    // byte.
    EXPECT_EQ(c.Resource(2, 130), bmp.substr(14));
    EXPECT_EQ(c.Resource(3, 1), tmp.Get("app.ico"));
    EXPECT_EQ(c.Resource(FourCC("RAW "), 1), bmp);
    // Files are listed in order of use and repeats are kept, so red.bmp appears once for each
    // declaration that reads it.
    EXPECT_EQ(c.compiler.Dependencies(), (std::vector<std::string>{tmp / "red.bmp", tmp / "app.ico", tmp / "red.bmp"}));
}

// A colour icon from a PNG draws its opaque pixels in their colours and leaves the transparent ones.
TEST(Rezc, ColourIconFromPng) {
    TempFolder tmp;
    // two.png is transparent but for a red pixel at 0,0 and a blue one at 1,2. many.png varies red
    // by column and green by row, giving 20 * 20 = 400 colours, too many for an icon.
    ASSERT_EQ(std::system(("convert -size 5x3 xc:none -fill '#ff0000' -draw 'point 0,0' -fill '#0000ff' "
                           "-draw 'point 1,2' '" + (tmp / "two.png") + "' && convert -size 20x20 xc:black -channel R -fx "
                           "'i/w' -channel G -fx 'j/h' +channel '" + (tmp / "many.png") + "'")
                              .c_str()),
              0);
    Compiled c("cicn 11016 \"two.png\"", tmp.path());
    ASSERT_TRUE(c.ok) << c.Errors();
    const std::string icon = c.Resource(FourCC("cicn"), 11016);
    tw::framework::Rect bounds;
    ASSERT_TRUE(tw::framework::GetCIconBounds(reinterpret_cast<const std::uint8_t*>(icon.data()), icon.size(), bounds));
    EXPECT_EQ(bounds, (tw::framework::Rect{0, 0, 5, 3}));
    auto surface = std::make_shared<tw::platform::gfx::Surface>(8, 4, 32);
    surface->Clear(surface->ValueOfColor(tw::platform::gfx::Rgb(255, 255, 255)));
    tw::platform::gfx::DeviceContext dc(surface);
    ASSERT_TRUE(tw::framework::PlotCIcon({1, 1, 8, 4}, reinterpret_cast<const std::uint8_t*>(icon.data()),
                                         icon.size(), dc, 0));
    EXPECT_EQ(surface->GetColor(1, 1), tw::platform::gfx::Rgb(255, 0, 0));
    EXPECT_EQ(surface->GetColor(2, 3), tw::platform::gfx::Rgb(0, 0, 255));
    // 0,0 lies outside the target rectangle and the other three fall on transparent pixels, so the
    // white ground must remain.
    for (auto [x, y] : {std::pair{0, 0}, {2, 1}, {5, 3}, {1, 3}})
        EXPECT_EQ(surface->GetColor(x, y), tw::platform::gfx::Rgb(255, 255, 255)) << x << "," << y;

    Compiled many("cicn 1 \"many.png\"", tmp.path());
    EXPECT_FALSE(many.ok);
    EXPECT_NE(many.Errors().find("more than 256 opaque colours"), std::string::npos) << many.Errors();
    tmp.Put("not.png", "GIF89a");
    Compiled bad("cicn 1 \"not.png\"", tmp.path());
    EXPECT_NE(bad.Errors().find("is not a PNG image"), std::string::npos) << bad.Errors();
}

// Gives -1 when the command did not exit normally, for example after a signal, so that matches
// neither status expected below.
int RunStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Rezc, CommandLineWritesContainerEmbeddingAndDependencies) {
    TempFolder tmp;
    tmp.Put("common.r", "strings 161 { 4 \"X.LOG\" }\nresource 'DATA' 1 { file \"data.bin\" }\n");
    tmp.Put("data.bin", "payload");
    tmp.Put("main.r", "include \"common.r\"\nstrings 161 { 3 \"X.INI\" }\n");
    const std::string run = std::string(REZC_PATH) + " -o '" + (tmp / "out.rsrc") + "' --embed '" + (tmp / "out.cc") +
                            "' --depfile '" + (tmp / "out.d") + "' '" + (tmp / "main.r") + "'";
    ASSERT_EQ(RunStatus(run + " 2>'" + (tmp / "err") + "'"), 0) << tmp.Get("err");
    const std::string container = tmp.Get("out.rsrc");
    ResModule* m = LoadResModule(container.data(), container.size());
    ASSERT_NE(m, nullptr);
    std::string text;
    EXPECT_TRUE(LoadModuleString(m, 2578, text));
    EXPECT_EQ(text, "X.INI");
    EXPECT_TRUE(LoadModuleString(m, 2579, text));
    EXPECT_EQ(text, "X.LOG");
    FreeResModule(m);
    EXPECT_NE(tmp.Get("out.cc").find("SetProgramResources(kResources, sizeof kResources)"), std::string::npos);
    // With both outputs asked for, main makes the embedding source the target of the rule. Files
    // stand in the order read. The plain paths match only while the temporary folder's path has no
    // space, # or $, which main would escape.
    EXPECT_EQ(tmp.Get("out.d"), tmp / "out.cc" + ": \\\n  " + (tmp / "main.r") + " \\\n  " + (tmp / "common.r") +
                                    " \\\n  " + (tmp / "data.bin") + "\n");

    // A clash fails the build and names both places.
    tmp.Put("clash.r", "include \"main.r\"\nstring 2578 \"other\"\n");
    EXPECT_EQ(RunStatus(std::string(REZC_PATH) + " -o '" + (tmp / "clash.rsrc") + "' '" + (tmp / "clash.r") + "' 2>'" +
                        (tmp / "err") + "'"),
              1);
    EXPECT_EQ(tmp.Get("err"), (tmp / "clash.r") + ":2: string 2578 is string 2578, which list 161 index 3 at " +
                                  (tmp / "main.r") + ":2 holds already\n");
    // main returns on errors before it writes anything, so no container appears.
    EXPECT_FALSE(tmp.Has("clash.rsrc"));
}

}  // namespace
