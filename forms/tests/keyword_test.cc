/*
 * Moves keyword settings between a text file and a form, in both directions, and checks the form's
 * helpers for folders, texts and streams. The fixture maps drive D to a temporary folder, so what
 * a test puts there under a plain name is what the code opens by a D: path. A CKWDocument first
 * loads the text with InitFromFile; TransferData with 1 then fills the fields, and with 0 writes
 * them into the text and saves it. The drive table and the environment variable for the
 * application's folder are shared by the whole process, so both are put back after use.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Helpers.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/KeywordForm.h"
#include "tw/platform/Drives.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::forms {
namespace {

// The last number in a row is the ID of the field in kForm that the keyword goes with, so the two
// must change together: PORT belongs to field 2. The closing row ends the list, as no length is
// passed.
const KWEntry kConnection[] = {
    {"SERVER", kKWString, 0, 1},
    {"PORT", kKWShort, 0, 2},
    {"TIMEOUT", kKWLong, 0, 3},
    {"PHONE", kKWString, 0, 4},
    {"CONNVIA", kKWShort, 0, 0},  // no field: never touched
    {"", 0, 0, 0},
};
// A null pointer ends the table. Its lists are handled in order, which matters once a step fails.
const KWEntry* const kTable[] = {kConnection, nullptr};

// The defaults differ from the texts below, so a value that was read can be told from one left
// alone: field 2 starts at 7 while PORT says 119. Field 3 keeps its 5 and supplies TIMEOUT on a
// save.
const char* kForm =
    "form 'TWft' 1 { CStringField { ID 1 h \"from the form\" } CNumeric { ID 2 Value 7 } "
    "CNumeric { ID 3 Value 5 } CStringField { ID 4 } }";

class KeywordDocument : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetDriveTable();
        // Drives count from A as 0, so 3 is D.
        platform::SetDriveRoot(3, tmp.path(), platform::kDriveFixed, "DISK");
        const std::string f = testing::CompileForm(kForm);
        // A fatal failure here keeps the test body from running on a form that was not built.
        ASSERT_EQ(form.IByBytes(f.data(), std::uint32_t(f.size())), 0);
        file.SetPathC("D:\\CONN.TXT");
    }
    // Runs before the members are destroyed, so the mapping goes while the folder still exists.
    void TearDown() override { platform::ResetDriveTable(); }
    tw::testing::TempFolder tmp;
    CFormModel form;
    foundation::CDiskFile file;
};

TEST_F(KeywordDocument, EditedAndSavedWithUnrelatedLinesKept) {
    // Longer than the old limit of 100,000 bytes, with its keywords at the very end.
    const std::string filler = "# " + std::string(120000, 'x') + "\r\n";
    // SERVER under [Other] is a decoy: reading it, or changing it on the save, would show that the
    // section name was ignored.
    tmp.Put("CONN.TXT", "[Other]\r\nSERVER = \"elsewhere\"\r\n" + filler +
                            "[Link]\r\nCONNVIA = 3 # modem\r\nSERVER = \"old.example\"\r\nPORT = 119\r\n"
                            "PHONE = \"555\"\r\nKEEP = yes\r\n");
    CKWDocument doc;
    ASSERT_EQ(doc.InitFromFile(&file, kTable, "Link"), 0);
    ASSERT_TRUE(doc.TransferData(form, 1));
    PString s;
    ASSERT_TRUE(form.FieldPString(1, s, 255, false));
    // A Pascal string holds its length in byte 0 and its text from byte 1 on.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "old.example");
    EXPECT_EQ(form.FieldLong(2, 0, false), 119);
    EXPECT_EQ(form.FieldLong(3, 0, false), 5);  // absent from the text: as the form made it

    // 0x0b is 11, the length of new.example. The cast is needed because FieldPString uses one
    // buffer parameter for both directions; with true it is the source.
    const unsigned char newServer[] = "\x0bnew.example";
    form.FieldPString(1, const_cast<unsigned char*>(newServer), 255, true);
    form.FieldLong(2, -1, true);  // -1 counts as empty: the keyword goes
    // The label of the "none" choice counts as empty text, so PHONE must leave the file as PORT
    // does.
    const unsigned char none[] = "\x03 - ";
    form.FieldPString(4, const_cast<unsigned char*>(none), 255, true);
    // Starts at a value other than 0, so the check for 0 proves that the call stored its result.
    Result failed = -7;
    ASSERT_TRUE(doc.TransferData(form, 0, &failed));
    EXPECT_EQ(failed, 0);
    const std::string saved = tmp.Get("CONN.TXT");
    const std::string tail = saved.substr(saved.find("[Link]"));
    // Everything ahead of the section must come back byte for byte, the long filler included.
    EXPECT_EQ(saved.substr(0, saved.find("[Link]")), "[Other]\r\nSERVER = \"elsewhere\"\r\n" + filler);
    EXPECT_NE(tail.find("CONNVIA = 3 # modem\r\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("SERVER = \"new.example\""), std::string::npos) << tail;
    // The text had no such line; the save adds it because field 3 holds a value.
    EXPECT_NE(tail.find("TIMEOUT = 5"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("PORT"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("PHONE"), std::string::npos) << tail;
    EXPECT_NE(tail.find("KEEP = yes"), std::string::npos) << tail;
    EXPECT_EQ(saved, doc.Text());  // cut where the write ended: nothing of the longer old text is left
}

// The client's settings and connection documents have no sections: they read and save all the same.
TEST_F(KeywordDocument, ADocumentWithoutSectionsReadsAndSaves) {
    tmp.Put("CONN.TXT", "# connection\r\nSERVER = \"old.example\"\r\nPORT = 119\r\n");
    // The first pass reads 119 and saves 120, the second reads 120 and saves 121, the number
    // expected in the file at the end.
    std::int32_t port = 119;
    for (const char* section : {static_cast<const char*>(nullptr), ""}) {
        // A new document for each pass, so its text is loaded from what the pass before saved.
        CKWDocument doc;
        ASSERT_EQ(doc.InitFromFile(&file, kTable, section), 0);
        ASSERT_TRUE(doc.TransferData(form, 1));
        PString s;
        ASSERT_TRUE(form.FieldPString(1, s, 255, false));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "old.example");
        EXPECT_EQ(form.FieldLong(2, 0, false), port);  // the last save read back
        form.FieldLong(2, ++port, true);
        Result failed = -7;
        ASSERT_TRUE(doc.TransferData(form, 0, &failed));
        EXPECT_EQ(failed, 0);
    }
    // TIMEOUT stands there once after two saves: the first adds it, the second finds it.
    EXPECT_EQ(tmp.Get("CONN.TXT"), "# connection\r\nSERVER = \"old.example\"\r\nPORT = 121\r\nTIMEOUT = 5\r\n");
}

// A step that fails (a string holding both kinds of quote, which a settings text cannot hold) ends the
// transfer after its list: the rest of that list is written, the lists after it are not, and the file
// keeps its old text.
TEST_F(KeywordDocument, AFailedStepStopsAfterItsListAndSavesNothing) {
    // PORT follows the failing SERVER in the same list and TIMEOUT opens the next one, so the two
    // show where the transfer stops.
    const KWEntry first[] = {{"SERVER", kKWString, 0, 1}, {"PORT", kKWShort, 0, 2}, {"", 0, 0, 0}};
    const KWEntry second[] = {{"TIMEOUT", kKWLong, 0, 3}, {"", 0, 0, 0}};
    const KWEntry* const lists[] = {first, second, nullptr};
    const std::string before = "; connection\r\nSERVER old.example\r\n";
    tmp.Put("CONN.TXT", before);
    CKWDocument doc;
    ASSERT_EQ(doc.InitFromFile(&file, lists, nullptr), 0);
    // The literal is split because the b of "both" would otherwise be read as a further hex digit
    // of the escape. The length 0x0c is 12.
    const unsigned char quotes[] = "\x0c" "both ' and \"";
    form.FieldPString(1, const_cast<unsigned char*>(quotes), 255, true);
    form.FieldLong(2, 9, true);
    form.FieldLong(3, 30, true);
    Result failed = 0;
    EXPECT_FALSE(doc.TransferData(form, 0, &failed));
    EXPECT_EQ(failed, foundation::kFileErrBadArgument);
    // The document's own text has already changed here although the file has not, so after a
    // failure the two differ.
    EXPECT_NE(doc.Text().find("PORT = 9"), std::string::npos) << doc.Text();
    EXPECT_EQ(doc.Text().find("TIMEOUT"), std::string::npos) << doc.Text();
    EXPECT_NE(doc.Text().find("SERVER old.example"), std::string::npos) << doc.Text();
    EXPECT_EQ(tmp.Get("CONN.TXT"), before);
}

// The extension matches in either case. A semicolon ends a choice and an equals sign starts its
// value, so names holding one of them are left out. The extra choice " - " carries the value -1.
TEST_F(KeywordDocument, FileChoicesSkipNamesTheSyntaxCannotHold) {
    struct Case {
        std::vector<std::string> names;
        bool addNone;
        const char* want;
    } cases[] = {
        {{"b.mdm", "A.MDM", "c.txt", "semi;colon.mdm", "eq=ual.mdm", "noext"}, false, "A.MDM;b.mdm;"},
        {{"c.txt"}, false, ""},
        {{"c.txt"}, true, " - =-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileChoices(c.names, "mdm", c.addNone), c.want);
    // The list is a choice list the fields read back.
    const auto parsed = ParseChoices(FileChoices({"x.mdm"}, "MDM", true));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].value, -1);
}

TEST_F(KeywordDocument, AFolderFillsAChoiceField) {
    // Field 1 starts at -1, the value of the "none" choice, so once the list is filled it shows "
    // - ".
    const std::string f = testing::CompileForm("form 'TWft' 1 { CEnum { ID 1 Value -1 } CEnum { ID 2 } }");
    CFormModel m;
    ASSERT_EQ(m.IByBytes(f.data(), std::uint32_t(f.size())), 0);
    tmp.Put("MODEMS/hayes.mdm", "x");
    tmp.Put("MODEMS/Zoom.MDM", "x");
    tmp.Put("MODEMS/readme.txt", "x");
    foundation::CDiskFile folder;
    ASSERT_EQ(folder.SetPathC("D:\\MODEMS"), 0);
    ASSERT_EQ(ListFilesIntoField(m, &folder, 1, "MDM", true), 0);
    auto* e = static_cast<CEnum*>(m.FindField(1));
    // Capitals sort before small letters, so Zoom precedes hayes.
    EXPECT_EQ(e->GetEnums(), "Zoom.MDM;hayes.mdm; - =-1");
    EXPECT_EQ(e->FormatValue(), " - ");
    ASSERT_EQ(ListFilesIntoField(m, &folder, 2, "INI", false), 0);  // none of that kind: no list
    EXPECT_EQ(static_cast<CEnum*>(m.FindField(2))->GetEnums(), "");
    // The form has no field 9, and that is no error either.
    EXPECT_EQ(ListFilesIntoField(m, &folder, 9, "MDM", false), 0);
}

TEST_F(KeywordDocument, ATextFileIsReadUpToOneByteLessThanItsLimitAndEndedByAZero) {
    // The limit includes the ending zero: with 10, files of 9, 10 and 11 bytes all give 9
    // characters.
    struct Case {
        std::size_t length;
        std::int32_t limit;
        std::size_t want;
    } cases[] = {{0, 10, 0}, {5, 10, 5}, {9, 10, 9}, {10, 10, 9}, {11, 10, 9}, {100000, 10000, 9999}};
    // The call frees the old pointer, so it must be null or come from NewPtr, never from a local
    // array or new.
    char* text = static_cast<char*>(foundation::NewPtr(3));  // what the variable held is freed
    for (const auto& c : cases) {
        std::string bytes(c.length, 'a');
        // Changing letters reveal a shifted copy, which a run of one letter would hide.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
        tmp.Put("CONN.TXT", bytes);
        ASSERT_EQ(ReadFileIntoPtr(&file, &text, c.limit), 0) << c.length;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), bytes.substr(0, c.want)) << c.length;
    }
    // A file that is not there: no text, and the file's code.
    file.SetPathC("D:\\NONE.TXT");
    EXPECT_EQ(ReadFileIntoPtr(&file, &text, 10), 4105);
    EXPECT_EQ(text, nullptr);
}

// The application's folder as a test places it.
class AppFolder {
public:
    explicit AppFolder(const std::string& path) {
        // The old value is copied because setenv may invalidate the pointer from getenv. had_
        // tells a variable that was unset from one set to an empty text.
        if (const char* was = std::getenv("TW_APP_FOLDER")) was_ = was, had_ = true;
        setenv("TW_APP_FOLDER", path.c_str(), 1);
    }
    ~AppFolder() {
        if (had_) setenv("TW_APP_FOLDER", was_.c_str(), 1);
        else unsetenv("TW_APP_FOLDER");
    }

private:
    std::string was_;
    bool had_ = false;
};

TEST_F(KeywordDocument, TheApplicationsFolderGivesChoicesAndTexts) {
    // Needs a name: a temporary would restore the variable at the end of this line.
    AppFolder app(tmp.path());
    tmp.Put("TWP/office.twp", "SERVER x");
    tmp.Put("TWP/Home.TWP", "SERVER y");
    tmp.Put("TWP/notes.txt", "x");
    tmp.Put("scripts/dial.txt", "ATDT 555\r");
    tmp.Put("elsewhere/scripts/dial.txt", "ATDT 666\r");
    const std::string f = testing::CompileForm("form 'TWft' 1 { CEnum { ID 1 Value -1 } }");
    CFormModel m;
    ASSERT_EQ(m.IByBytes(f.data(), std::uint32_t(f.size())), 0);
    ASSERT_EQ(ListFolderIntoField(m, 1, "TWP", "TWP", true), 0);
    EXPECT_EQ(static_cast<CEnum*>(m.FindField(1))->GetEnums(), "Home.TWP;office.twp; - =-1");
    // A folder that is not there is an error, unlike one with no matching file.
    EXPECT_NE(ListFolderIntoField(m, 1, "MISSING", "TWP", true), 0);

    char* text = nullptr;
    ASSERT_EQ(ReadTextFile(&text, "dial.txt", "scripts", nullptr), 0);
    EXPECT_STREQ(text, "ATDT 555\r");
    // beside another file object: its folder
    foundation::CDiskFile place;
    // other.txt is never created; only the folder part of the path is used.
    ASSERT_EQ(place.SetPathC("D:\\elsewhere\\other.txt"), 0);
    ASSERT_EQ(ReadTextFile(&text, "dial.txt", "scripts", &place), 0);
    EXPECT_STREQ(text, "ATDT 666\r");
    // a name is one leaf of its folder, never a way out of it
    for (const char* name : {"..\\TWP\\office.twp", "../TWP/office.twp", "..", "", "D:x"}) {
        EXPECT_NE(ReadTextFile(&text, name, "scripts", nullptr), 0) << name;
        EXPECT_EQ(text, nullptr) << name;
    }
    EXPECT_NE(ReadTextFile(&text, "office.twp", "..", nullptr), 0);
    EXPECT_EQ(ReadTextFile(&text, "missing.txt", "scripts", nullptr), 4105);
    EXPECT_EQ(text, nullptr);
}

TEST_F(KeywordDocument, StreamsGoToFilesAndBackWhole) {
    CPropertyStream s;
    const std::string big(5000, 'q');
    s.WriteProperty(pid::kText, big.data(), std::uint32_t(big.size()), kTypeLBTextHandle);
    s.WriteEnd();
    tmp.Put("CONN.TXT", std::string(20000, 'z'));  // longer than the stream: cut at the stream's end
    ASSERT_EQ(s.WriteToFile(&file), 0);
    EXPECT_EQ(tmp.Get("CONN.TXT"), testing::Bytes(s));
    CPropertyStream back;
    ASSERT_EQ(back.ReadFromFile(&file), 0);
    EXPECT_EQ(back.Equals(s), 1);
    foundation::CDiskFile missing;
    missing.SetPathC("D:\\NONE.BIN");
    EXPECT_NE(back.ReadFromFile(&missing), 0);
    // A failed read leaves the stream with its former contents.
    EXPECT_EQ(back.Equals(s), 1);
}

TEST_F(KeywordDocument, FieldBitsReadMissingFieldsAsClear) {
    std::uint32_t mask = 0;
    // Bit 0 stands for the first field of the range, so fields 2 to 6 use bits 0 to 4.
    form.FieldBits(2, 6, &mask, false, 0);
    EXPECT_EQ(mask, 0b11u);  // fields 2 and 3 hold 7 and 5; 4 is text, 5 and 6 are missing
    mask = 0b10;
    // Writing turns bits into whole values: field 2 gets 0 and field 3 gets 1, replacing 7 and 5.
    form.FieldBits(2, 3, &mask, true, 0);
    EXPECT_EQ(form.FieldLong(2, 0, false), 0);
    EXPECT_EQ(form.FieldLong(3, 0, false), 1);
    // A missing field reads as this number, which is not 0, so FieldBits has to treat it as clear
    // explicitly.
    EXPECT_EQ(form.FieldLong(9, 0, false), std::int32_t(0x80000000u));
}

}  // namespace
}  // namespace tw::forms
