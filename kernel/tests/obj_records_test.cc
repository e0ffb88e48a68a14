// The fixed records of the store against an independent reader and writer
// (python3 struct with the offsets of the record layouts).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/UserProfile.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::kernel {
namespace {

// Checks the byte layout of the records by passing files to and from a Python script, in both
// directions. Layouts gives each record its size and a list of fields, each with a getter and a
// setter that work on raw bytes. One test fills a record through the setters and compares the
// script's dump with the getters; the other lets the script make the record and reads it with the
// getters. Values travel as name=value lines, so the field names here must match those the script
// uses.
struct Field {
    const char* name;
    std::function<long long(const void*)> get;
    std::function<void(void*, long long)> set;
};

// The member's text becomes the field's name, so a nested one is called "info.fileType" in the
// script's lines too. The setter casts to the member's own type, which may narrow the value.
#define FIELD(T, m)                                                                          \
    Field {                                                                                  \
        #m, [](const void* p) { return (long long)(static_cast<const T*>(p)->m); },          \
            [](void* p, long long v) { static_cast<T*>(p)->m = decltype(T::m)(v); }          \
    }

// The kind is passed to the script as an argument and also serves as the file's name in the test
// directory.
struct Layout {
    const char* kind;
    std::size_t size;
    std::vector<Field> fields;
};

// A field added here must be added to the script as well, since both tests compare the full set of
// names or their count.
std::vector<Layout> Layouts() {
    return {
        {"DirHeader", sizeof(DirHeader),
         {FIELD(DirHeader, version), FIELD(DirHeader, firstItem), FIELD(DirHeader, formatVersion),
          FIELD(DirHeader, objType), FIELD(DirHeader, count1), FIELD(DirHeader, count2), FIELD(DirHeader, count3),
          FIELD(DirHeader, aclCount), FIELD(DirHeader, defaultFormId), FIELD(DirHeader, autoAddress),
          FIELD(DirHeader, flags559)}},
        {"DocHeader", sizeof(DocHeader),
         {FIELD(DocHeader, version), FIELD(DocHeader, formatVersion), FIELD(DocHeader, itemIndex),
          FIELD(DocHeader, count4), FIELD(DocHeader, count5), FIELD(DocHeader, count14), FIELD(DocHeader, length6),
          FIELD(DocHeader, count7), FIELD(DocHeader, count21), FIELD(DocHeader, formId), FIELD(DocHeader, length20),
          FIELD(DocHeader, siteOrMagic), FIELD(DocHeader, itemIndex2), FIELD(DocHeader, siteId),
          FIELD(DocHeader, attachmentKB), FIELD(DocHeader, count28), FIELD(DocHeader, length32),
          FIELD(DocHeader, count34), FIELD(DocHeader, length35)}},
        {"FileObjHeader", sizeof(FileObjHeader),
         {FIELD(FileObjHeader, version), FIELD(FileObjHeader, magic), FIELD(FileObjHeader, fileState),
          FIELD(FileObjHeader, info.fileType), FIELD(FileObjHeader, info.creator),
          FIELD(FileObjHeader, info.dataLength), FIELD(FileObjHeader, info.rsrcLength)}},
        {"ItemRec", sizeof(ItemRec),
         {FIELD(ItemRec, kind), FIELD(ItemRec, value6), FIELD(ItemRec, flags), FIELD(ItemRec, value16),
          FIELD(ItemRec, value20), FIELD(ItemRec, size), FIELD(ItemRec, objVolume), FIELD(ItemRec, objFile),
          FIELD(ItemRec, id), FIELD(ItemRec, unreadBit)}},
        {"AttachmentRec", sizeof(AttachmentRec),
         {FIELD(AttachmentRec, objType), FIELD(AttachmentRec, flags), FIELD(AttachmentRec, sizeKB),
          FIELD(AttachmentRec, volume), FIELD(AttachmentRec, fileNumber), FIELD(AttachmentRec, fileState)}},
        {"UserProfile", sizeof(UserProfile),
         {FIELD(UserProfile, hasTable), FIELD(UserProfile, old854), FIELD(UserProfile, value874),
          FIELD(UserProfile, flags), FIELD(UserProfile, blockCount)}},
    };
}

// name=value lines into a map.
std::map<std::string, long long> ParseLines(const std::string& text) {
    std::map<std::string, long long> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // A line without "=" is skipped, and if a name comes twice the last value stands.
        // "count1=12" becomes count1 with 12.
        if (eq != std::string::npos) out[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
    }
    return out;
}

// The output comes back even when the script fails, and is printed with the command so that the
// script's own message can be read.
std::string RunScript(const std::string& args) {
    std::string cmd = "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/kernel/tests/obj_records.py " + args;
    int status = 0;
    std::string out = tw::testing::RunCommand(cmd, &status);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return out;
}

class ObjRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable string of its own.
        std::string tmpl = (std::filesystem::temp_directory_path() / "twrec-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(ObjRecordsTest, OursReadByTheScript) {
    for (const Layout& l : Layouts()) {
        // Starts as zeros, so bytes outside the listed fields have a known value.
        std::vector<std::uint8_t> rec(l.size, 0);
        std::map<std::string, long long> want;
        long long v = 3;
        for (const Field& f : l.fields) {
            // Gives 112, then 129, and stays between 1 and 251: never zero, so a field the script
            // misses cannot pass as an empty one.
            v = v * 37 % 251 + 1;
            f.set(rec.data(), v);
            // The expected value is read back, not taken from v, because the field's type may
            // change it: a signed byte turns 129 into -127.
            want[f.name] = f.get(rec.data());
        }
        std::string path = dir + "/" + l.kind;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the script opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(rec.data()), std::streamsize(rec.size()));
        EXPECT_EQ(ParseLines(RunScript(std::string("dump ") + l.kind + " " + path)), want) << l.kind;
    }
}

TEST_F(ObjRecordsTest, TheScriptsReadByOurs) {
    for (const Layout& l : Layouts()) {
        std::string path = dir + "/" + l.kind;
        auto written = ParseLines(RunScript(std::string("make ") + l.kind + " " + path));
        // Checked before the values, because looking up a missing name in the map below would
        // quietly give 0.
        ASSERT_EQ(written.size(), l.fields.size()) << l.kind;
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<char> rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The getters treat the buffer as the whole record, so a short file must stop the test
        // here.
        ASSERT_EQ(rec.size(), l.size) << l.kind;
        for (const Field& f : l.fields) EXPECT_EQ(f.get(rec.data()), written[f.name]) << l.kind << "." << f.name;
    }
}

}  // namespace
}  // namespace tw::kernel
