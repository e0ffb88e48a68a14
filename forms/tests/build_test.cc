/*
 * Checks that form resources turn into the right tree of boxes and back into the same records.
 * Most forms are compiled from source text by CompileForm, which returns resource id 1; others are
 * streams put together record by record with Written, or version two resources made by the python
 * helper. Each is loaded into a CFormModel, or read with the GetFormInfo functions, and then
 * compared with known values. Damaged or unusual input must either fail with -1 or build the part
 * that holds.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "Helpers.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CFontMapper.h"

namespace tw::forms {
namespace {

using testing::CompileForm;
using testing::Hex;
using testing::Unhex;

// The records of the root's children: from the first 251 to its 252.
std::string ElementRange(const std::string& stream) {
    // Translate calls back for each record with the position just past it, so the start is found
    // by stepping back over the 3 bytes of the 251 marker, while the end includes the 252. depth
    // makes nested lists pass unnoticed, and returning 1 stops the walk at the matching end. A
    // stream without a list gives an empty string.
    CPropertyStream s;
    s.LoadFromBytes(stream.data(), std::uint32_t(stream.size()));
    struct Walk {
        CPropertyStream* s;
        std::uint32_t begin = 0, end = 0;
        int depth = 0;
    } w{&s};
    s.Translate([](std::uint32_t id, const void*, std::uint32_t, std::uint32_t, void* ctx) -> int {
        auto& w = *static_cast<Walk*>(ctx);
        if (id == pid::kListBegin && w.depth++ == 0) w.begin = w.s->Position() - 3;
        if (id == pid::kListEnd && --w.depth == 0) {
            w.end = w.s->Position();
            return 1;
        }
        return 0;
    }, &w);
    return stream.substr(w.begin, w.end - w.begin);
}

// Only the children's records are returned, because what precedes the first list, such as the
// root's own properties, is not part of the comparison.
std::string Rebuilt(CFormModel& form) {
    CPropertyStream out;
    EXPECT_EQ(form.Root()->WriteProperties(out), 0);
    return ElementRange(testing::Bytes(out));
}

// One element of every class, each with every property its table declares.
std::string EveryClassSource() {
    std::string src = "form 'TWft' 1 { number 12 divider 40 title \"Every field\" font 3 \"Arial\" Bounds 0 0 400 900 Attrs 0x800\n";
    // Counts only the classes written out, so ids run from 1 without a gap and the child at index
    // i has ID i + 1.
    int id = 1;
    for (const ClassDef& c : kClasses) {
        if (c.code == code::kPaneBox) continue;
        src += std::string(c.name) + " {";
        for (std::uint8_t i = 0; i < c.count; ++i) {
            const PropertyDef& p = c.props[i];
            src += std::string(" ") + p.name + " ";
            // The order of the cases matters: properties that need a particular value are matched
            // by id before the general cases by type. Bounds are spaced by id, so element 3 gets
            // "2 60 150 78". Longs start below -70000, which does not fit 16 bits, so a value cut
            // to a short would show.
            if (p.id == pid::kID) src += std::to_string(id);
            else if (p.type == kTypeRect) src += "2 " + std::to_string(id * 20) + " 150 " + std::to_string(id * 20 + 18);
            else if (p.id == pid::kValue && c.code == code::kCheckBox) src += "2";
            else if (p.id == pid::kSprintfFmt) src += "\"%ld KB\"";
            else if (p.id == pid::kEnums) src += "\"Low;Medium;High=10;Max\"";
            else if (p.type == kTypeLBTextHandle) src += "\"Text \xc3\xa9\"";  // UTF-8 source, é
            else if (p.type == kTypeLBHandle) src += "$\"000c 0000 0000 0010 0010 00ff\"";
            else if (p.type == kTypeShort) src += std::to_string(100 + id);
            else src += std::to_string(-70000 - id);
        }
        // The child sits inside the group, so it checks nesting without adding to the root's own
        // count.
        if (c.group) src += " CStringField { ID 99 Bounds 1 1 20 20 h \"child\" }";
        src += " }\n";
        ++id;
    }
    return src + "}\n";
}

TEST(FormBuild, EveryClassCompilesBuildsAndWritesBackTheSameProperties) {
    // Must stay alive for the whole test, since the text conversion checked below uses the tables
    // and the destructor unloads them.
    testing::StreamTables tables;
    std::string errors;
    const std::string form = CompileForm(EveryClassSource(), &errors);
    ASSERT_FALSE(form.empty()) << errors;
    CFormModel model;
    ASSERT_EQ(model.IByBytes(form.data(), std::uint32_t(form.size())), 0);
    // There are kLast - kFirst + 1 classes, and kPaneBox is left out of the source because it
    // stands for the root.
    EXPECT_EQ(model.Root()->GetNumChildren(), code::kLast - code::kFirst);
    for (std::int32_t i = 0; i < model.Root()->GetNumChildren(); ++i) {
        const CBox* b = model.Root()->GetChild(i);
        EXPECT_EQ(b->GetID(), i + 1);
    }
    EXPECT_EQ(Hex(Rebuilt(model).data(), Rebuilt(model).size()), Hex(ElementRange(form).data(), ElementRange(form).size()));

    // The text went through the stream's character set and came back as host text.
    auto* s = static_cast<CStringField*>(model.Root()->FindChildByID(code::kStringField - code::kFirst));
    ASSERT_NE(s, nullptr);
    char text[16] = {};
    s->GetText(text, sizeof text);
    EXPECT_EQ(std::string(text), "Text \xe9");

    // The form's header is read straight from the bytes, without the model. The stored checksum
    // must be nonzero first, or its equality with the computed one would prove little.
    FormInfo info;
    ASSERT_EQ(GetFormInfoFromBytes(form.data(), std::uint32_t(form.size()), &info), 0);
    EXPECT_EQ(info.formNumber, 12);
    EXPECT_EQ(info.divider, 40);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.name + 1), info.name[0]), "Every field");
    EXPECT_EQ(info.bounds, (Rect{0, 0, 400, 900}));
    EXPECT_NE(info.storedChecksum, 0);
    EXPECT_EQ(info.checksum, info.storedChecksum);
}

TEST(FormBuild, TheEveryFieldDialogBuildsAndWritesBack) {
    rezc::Compiler c;
    ASSERT_TRUE(c.CompileFile(TW_TEST_DATA "/every_field.r")) << (c.Errors().empty() ? "" : c.Errors()[0]);
    const std::string* form = c.Find(foundation::ModuleTypeForCode(0x54576674), 1);
    ASSERT_NE(form, nullptr);
    CFormModel m;
    ASSERT_EQ(m.IByBytes(form->data(), std::uint32_t(form->size())), 0);
    std::set<int> codes;
    // With these arguments the walk also enters nested groups, and returning 0 keeps it going. It
    // does not visit the root, so kPaneBox is added by hand afterwards.
    ForEachChild(m.Root(), -1, 1, [](CBox* b, void* ctx) -> int {
        static_cast<std::set<int>*>(ctx)->insert(b->GetBoxType());
        return 0;
    }, &codes);
    codes.insert(code::kPaneBox);
    EXPECT_EQ(codes.size(), std::size_t(code::kLast - code::kFirst + 1));
    EXPECT_EQ(m.DefaultButtonId(), 27);
    EXPECT_EQ(static_cast<CLongField*>(m.FindField(5))->FormatValue(), "60 min");
    EXPECT_EQ(static_cast<CLongField*>(m.FindField(6))->FormatValue(), "Network");
    EXPECT_EQ(Rebuilt(m), ElementRange(*form));
    FormInfo info;
    ASSERT_EQ(GetFormInfoFromBytes(form->data(), std::uint32_t(form->size()), &info), 0);
    EXPECT_EQ(info.checksum, info.storedChecksum);
    EXPECT_EQ(info.bounds, (Rect{0, 0, 420, 400}));
}

TEST(FormBuild, FormsFromTheResourceChain) {
    rezc::Compiler c;
    ASSERT_TRUE(c.CompileText("form 'TWft' 5 { title \"Chained\" CStringField { ID 1 Attrs 0x4000180 } "
                              "CStringField { ID 2 Attrs 0x100 } }",
                              "chain.r", TW_TEST_DATA));
    // Registers itself as the source of resources for as long as it lives and keeps a reference to
    // c, so c has to be declared first.
    testing::CompiledResources res(c);
    const std::uint32_t twft = foundation::ModuleTypeForCode(0x54576674);
    FormInfo info;
    ASSERT_EQ(GetFormInfoFromResource(twft, 5, &info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.name + 1), info.name[0]), "Chained");
    EXPECT_EQ(GetFormInfoFromResource(twft, 6, &info), -1);
    CFormModel m;
    EXPECT_EQ(m.LoadFromResource(twft, 6, true), -1);
    // Box 1 goes from 0x4000180 to 0x4000800: the bits 0x180 are cleared and 0x800 is set. Box 2
    // has 0x100 but not 0x4000000, so it keeps its flags.
    ASSERT_EQ(m.LoadFromResource(twft, 5, true), 0);
    // Marked boxes become active and shown; the others stay as they were.
    EXPECT_EQ(m.FindField(1)->GetFlags(), 0x4000800u);
    EXPECT_EQ(m.FindField(2)->GetFlags(), 0x100u);
}

TEST(FormBuild, ChecksumOfACompiledFormAgreesWithCrcHqx) {
    const std::string form = CompileForm("form 'TWft' 1 { CStringField { ID 1 h \"x\" } }");
    ASSERT_FALSE(form.empty());
    ASSERT_EQ(form.substr(5, 3), Unhex("04f902"));  // the checksum record right after the version record
    // The version record takes bytes 0 to 4 and the checksum record bytes 5 to 9, three of header
    // and two of value with the high byte first. The checksum covers what follows, from byte 10 to
    // the end, and so never itself.
    const std::string range = form.substr(10, form.size() - 10);
    const unsigned want = unsigned(std::stoul(testing::Python("crc " + Hex(range.data(), range.size()))));
    EXPECT_EQ((std::uint8_t(form[8]) << 8 | std::uint8_t(form[9])), want);
}

TEST(FormBuild, DefaultButtonAndFonts) {
    // All three buttons carry 0x8000, but the first also has 0x100 and is hidden. The expected id
    // 0 shows that the search does not move on to button 5.
    const std::string form = CompileForm(
        "form 'TWft' 1 { font 7 \"Courier New\" "
        "CButton { ID 4 Attrs 0x8100 } CButton { ID 5 Attrs 0x8000 Font 7 } CButton { ID 6 Attrs 0x8000 } }");
    ASSERT_FALSE(form.empty());
    framework::CFontMapper app;
    PString courier;
    // The literal is split because C is a hex digit and would otherwise be taken into the \x0b
    // escape. The 12 bytes are the length 11 and the name, which links the form's font 7 to the
    // application's font 42.
    std::memcpy(courier, "\x0b" "Courier New", 12);
    app.AddFont(courier, 42, 42, 0);
    CFormModel model;
    model.SetAppFonts(&app);
    ASSERT_EQ(model.IByBytes(form.data(), std::uint32_t(form.size())), 0);
    EXPECT_EQ(model.DefaultButtonId(), 0);  // the first default button is hidden
    EXPECT_EQ(model.FindField(5)->GetFont(), 42);
}

// Streams written by hand: the version record, then the records of each case, then the end.
struct Written {
    CPropertyStream s;
    // Starts an element: the property records that follow belong to it until the next one starts.
    // Each method returns the object so that a case reads as one chain.
    Written& El(int c) { return Short(pid::kElementType, c); }
    Written& Short(int id, int v) {
        const std::int16_t x = std::int16_t(v);
        s.WriteProperty(std::uint32_t(id), &x, 2, kTypeShort);
        return *this;
    }
    Written& Begin() { s.WriteMarker251(); return *this; }
    Written& End() { s.WriteMarker252(); return *this; }
};

TEST(FormBuild, HostileStreamsBuildWhatHolds) {
    {   // 250 with code 13 makes nothing; a 252 at depth 1 ends the build.
        Written w;
        w.El(13).Short(pid::kID, 3).Begin().El(17).Short(pid::kID, 1).End().El(17).Short(pid::kID, 2);
        // The other cases leave this record out, so they also show that a stream may simply run
        // out. Box 2 comes after the closing 252 and must be missing.
        w.s.WriteEnd();
        CFormModel m;
        ASSERT_EQ(m.IByStream(w.s), 0);
        EXPECT_EQ(m.Root()->GetID(), 3);
        ASSERT_EQ(m.Root()->GetNumChildren(), 1);
        EXPECT_EQ(m.Root()->GetChild(0)->GetBoxType(), 17);
    }
    {   // An element at depth 0 is skipped with its properties; a 251 after a leaf goes to the nearest group.
        Written w;
        w.El(17).Short(pid::kID, 9).Begin().El(11).Short(pid::kID, 1).Begin().El(17).Short(pid::kID, 2)
            .Begin().El(17).Short(pid::kID, 3).End().End().End();
        CFormModel m;
        ASSERT_EQ(m.IByStream(w.s), 0);
        // The root's id is still 0, so the 9 of the skipped element did not land on it.
        EXPECT_EQ(m.Root()->GetID(), 0);
        auto* g = static_cast<CGroup*>(m.Root()->FindChildByID(1));
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->GetNumChildren(), 2);
        EXPECT_EQ(g->GetChild(1)->GetID(), 3);
    }
    {   // Deeper than ten levels: the rest stays at the tenth.
        Written w;
        w.El(13);
        // No list is closed, so each pass asks for one level more. All 12 groups must still exist,
        // even though the last ones can nest no deeper.
        for (int i = 0; i < 12; ++i) w.Begin().El(11).Short(pid::kID, i + 1);
        CFormModel m;
        ASSERT_EQ(m.IByStream(w.s), 0);
        EXPECT_EQ(ForEachChild(m.Root(), -1, 1, nullptr, nullptr), 12);
    }
    {   // Unknown codes become plain boxes; the stream's own ids become nothing.
        Written w;
        w.El(13).Begin().El(99).Short(pid::kID, 1).Short(249, 5).Short(253, 1).Short(254, 1).End();
        CFormModel m;
        ASSERT_EQ(m.IByStream(w.s), 0);
        CBox* b = m.Root()->GetChild(0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetBoxType(), code::kBox);
        for (int id : {249, 253, 254}) EXPECT_EQ(b->FindDynamicProperty(std::uint32_t(id)), nullptr);
    }
}

TEST(FormBuild, VersionDetection) {
    // The first two cases differ only in length: 7 bytes are too few to tell a version, 8 are
    // enough. 255 stands for an unknown form.
    struct Case {
        const char* hex;
        int version;
    } cases[] = {
        {"03fa0011223344", 255}, {"03fa001122334455", 3}, {"04fd020001000000", 3},
        {"0000000453525321", 2}, {"0000000053525321", 4}, {"0000000000000000", 4},
        {"0000000553525321", 255}, {"ffffffffffffffff", 255}, {"", 255},
    };
    for (const auto& c : cases) {
        const std::string b = Unhex(c.hex);
        EXPECT_EQ(GetFormVersion(b.data(), std::uint32_t(b.size())), c.version) << c.hex;
        CFormModel m;
        // Versions 4 and 255 must be refused by the build. For 2 and 3 only the detection is
        // checked, since these few bytes are no complete form.
        if (c.version != 2 && c.version != 3) {
            EXPECT_EQ(m.IByBytes(b.data(), std::uint32_t(b.size())), -1) << c.hex;
        }
    }
}

TEST(FormBuild, AHandleThatCannotBeReadFails) {
    LBHandle h = foundation::NewHandle(8);
    // DisposeHandle works on h itself, so the copy keeps the old value, which no longer refers to
    // a block.
    const LBHandle stale = h;
    foundation::DisposeHandle(&h);
    CFormModel m;
    EXPECT_EQ(m.IByHandle(stale), -1);
    EXPECT_EQ(m.Root()->GetNumChildren(), 0);
    FormInfo info;
    EXPECT_EQ(GetFormInfoByHandle(stale, &info), -1);
}

TEST(FormBuild, FormInfoOfAStream) {
    Written w;
    // Two bounds records show that the first one wins. formNumber starts at 77 so that the 0
    // expected below proves the field is reset and the 9 inside the list ignored. With no divider
    // or checksum record, -1 and 0 are what remains.
    const Rect first{0, 0, 50, 60}, second{0, 0, 70, 80};
    w.El(13);
    w.s.WriteProperty(pid::kBounds, &first, sizeof first, kTypeRect);
    w.s.WriteProperty(pid::kBounds, &second, sizeof second, kTypeRect);
    w.Begin().Short(pid::kFormNumber, 9);  // after the first list: not the form's
    FormInfo info;
    info.formNumber = 77;
    const std::string b = testing::Bytes(w.s);
    ASSERT_EQ(GetFormInfoFromBytes(b.data(), std::uint32_t(b.size()), &info), 0);
    EXPECT_EQ(info.divider, -1);
    EXPECT_EQ(info.bounds, first);
    EXPECT_EQ(info.formNumber, 0);
    EXPECT_EQ(info.checksum, 0);
}

TEST(FormBuild, VersionTwoRecords) {
    // The helper prints the resource as hex; the ids, texts and numbers expected below are the
    // ones it puts in.
    const std::string b = Unhex(testing::Python("v2 basic"));
    ASSERT_EQ(GetFormVersion(b.data(), std::uint32_t(b.size())), 2);
    CFormModel m;
    ASSERT_EQ(m.IByBytes(b.data(), std::uint32_t(b.size())), 0);
    ASSERT_EQ(m.Root()->GetNumChildren(), 4);
    char text[32] = {};
    auto* s1 = m.FindField(1);
    ASSERT_NE(s1, nullptr);
    s1->GetText(text, sizeof text);
    EXPECT_EQ(std::string(text), "Hello");
    EXPECT_EQ(s1->GetFlags() & (attr::kSelected | attr::kNeverActive), 0u);  // cleared: active field
    auto* num = static_cast<CLongField*>(m.FindField(2));
    EXPECT_EQ(num->GetLong(), -42);
    EXPECT_EQ(num->GetFontSize(), 12);
    EXPECT_EQ(num->Min(), -10);
    EXPECT_EQ(num->Max(), 100);
    EXPECT_EQ(num->Multiplier(), 1);
    EXPECT_EQ(num->Increment(), 5);
    // A data record followed by a box record takes the 32-bit value as bytes.
    auto* s3 = m.FindField(3);
    EXPECT_EQ(s3->GetDataSize(), 4);
    auto* check = static_cast<CCheckBox*>(m.FindField(4));
    EXPECT_EQ(check->GetFontSize(), 0);  // 9 counts as the default
    EXPECT_EQ(check->GetFont(), 0);      // form font 1 sets nothing
    EXPECT_EQ(check->Value(), 0);        // the text record follows: a check box takes no text as its state

    FormInfo info;
    ASSERT_EQ(GetFormInfoFromBytes(b.data(), std::uint32_t(b.size()), &info), 0);
    EXPECT_EQ(info.formNumber, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.name + 1), info.name[0]), "Old form");
    EXPECT_EQ(info.storedChecksum, 0x3412);  // copied as stored
}

TEST(FormBuild, VersionTwoArraysAndSkippedElements) {
    const std::string b = Unhex(testing::Python("v2 array"));
    CFormModel m;
    ASSERT_EQ(m.IByBytes(b.data(), std::uint32_t(b.size())), 0);
    auto* array = static_cast<CBoxArray*>(m.FindField(10));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->GetNumChildren(), 3);
    char text[16] = {};
    array->GetChild(2)->GetText(text, sizeof text);
    EXPECT_EQ(std::string(text), "three");
    // Array elements are stacked by their height: with a height of 20 the third would start at 40.
    EXPECT_EQ(array->GetChild(2)->GetBounds().top, 2 * array->GetChild(1)->GetBounds().Height());
    EXPECT_EQ(m.FindField(11), nullptr);
    // Found after the skipped element 11, so reading picked up again at the right record.
    auto* e = static_cast<CEnum*>(m.FindField(12));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FormatValue(), "High");
}

TEST(FormBuild, BrokenVersionTwoResourcesFail) {
    for (const char* name : {"short", "dangling"}) {
        const std::string b = Unhex(testing::Python(std::string("v2 ") + name));
        CFormModel m;
        EXPECT_EQ(m.IByBytes(b.data(), std::uint32_t(b.size())), -1) << name;
    }
    const std::string b = Unhex(testing::Python("v2 noheader"));
    FormInfo info;
    EXPECT_EQ(GetFormInfoFromBytes(b.data(), std::uint32_t(b.size()), &info), -1);
}

TEST(FormBuild, PictureFromAPictFileOver64K) {
    tw::testing::TempFolder tmp;
    const std::string pict = tmp / "big.pict";
    // The picture has 420 x 330 = 138600 pixels, enough to pass 64K once converted. The shell
    // returns the status of the last command in the pipe, so the assertion sees a failure of
    // ppmtopict alone; the size and frame checks below cover the rest.
    const std::string make = "/usr/bin/python3 " TW_TEST_DATA "/formfix.py ppm 420 330 | pnmquant 256 2>/dev/null | "
                             "ppmtopict > " + pict + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string size = testing::Shell("identify -format '%w %h' " + pict);
    const std::string form = CompileForm("form 'TWft' 1 { CPictField { ID 1 hMacPicture file \"" + pict + "\" } }");
    ASSERT_FALSE(form.empty());
    CFormModel m;
    ASSERT_EQ(m.IByBytes(form.data(), std::uint32_t(form.size())), 0);
    auto* f = static_cast<CPictField*>(m.FindField(1));
    ASSERT_NE(f, nullptr);
    const std::int32_t n = f->GetDataSize();
    // A PICT file begins with a 512-byte header that is not part of the picture, and the compiler
    // must leave it out.
    EXPECT_EQ(std::uint64_t(n), std::filesystem::file_size(pict) - 512);
    ASSERT_GT(n, 65536);
    std::string data(std::size_t(n), '\0');
    ASSERT_EQ(f->GetData(data.data(), n), n);
    EXPECT_TRUE(PictureDataOk(data.data(), std::uint32_t(n)));
    const Rect frame = f->PictureFrame();
    EXPECT_EQ(std::to_string(frame.Width()) + " " + std::to_string(frame.Height()), size);
}

TEST(FormCompiler, BuildFailures) {
    // error is only a part of the expected message, so the wording around it may change. In the
    // text case the first special character, the euro sign, exists in Windows-1252 and the second
    // does not, so that one alone causes the error. 70000 is too large for a 16-bit ID.
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"form 'TWft' 1 { CNoSuch { } }", "unknown element class CNoSuch"},
        {"form 'TWft' 1 { CStringField { Cmd 5 } }", "CStringField has no property Cmd"},
        {"form 'TWft' 1 { CStringField { h 5 } }", "expected h text"},
        {"form 'TWft' 1 { CStringField { ID \"x\" } }", "expected ID"},
        {"form 'TWft' 1 { CStringField { CStringField { } } }", "CStringField holds no elements"},
        {"form 'TWft' 1 { CStringField { h \"\xe2\x82\xac ok \xe2\x98\x83\" } }", "Windows-1252"},
        {"form 'TWft' 1 { CStringField { ID 70000 } }", "out of range"},
        {"form 'TWft' 1 { CFixedList { vOffset 0 } }", "vOffset 0 cannot be stored"},
        {"form 'TWft' 1 { CPictField { hMacPicture file \"missing.pict\" } }", "cannot read"},
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(CompileForm(c.source, &errors), "") << c.source;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.source << " -> " << errors;
    }
}

}  // namespace
}  // namespace tw::forms
