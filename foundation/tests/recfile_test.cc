/*
 * Checks the reading of typed, length-prefixed records from a stream. The tests lay out bytes,
 * with Header making the 4-byte record heads or a Python script writing a file, wrap them in a
 * stream, open a CRecordFile on it and collect the rest with ReadAllRecords. Open consumes the
 * first record, so that one is missing from the expected lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AssertionBoxes.h"
#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/CRecordFile.h"
#include "tw/foundation/Handles.h"

using namespace tw::foundation;

namespace {

struct Record {
    std::int32_t type;
    std::string data;
    bool operator==(const Record&) const = default;
};

// A handle stream over the given bytes.
class BytesStream : public CHandleStream {
public:
    // EXPECT_EQ is used because gtest's ASSERT macros cannot stand in a constructor. The handle is
    // disposed before the constructor ends, so the tests count on the stream holding the bytes
    // without it.
    explicit BytesStream(const std::string& bytes) {
        tw::LBHandle h = 0;
        EXPECT_EQ(PtrToHand(bytes.data(), &h, static_cast<std::uint32_t>(bytes.size())), 0);
        EXPECT_EQ(SetData(h), 0);
        DisposeHandle(&h);
    }
};

std::vector<Record> ReadAllRecords(CRecordFile& file) {
    std::vector<Record> out;
    std::int32_t type = 0, length = 0;
    // A null pointer ends the loop, so a record of length 0 must come back non-null or the records
    // after it would be lost.
    while (const unsigned char* data = file.ReadRecord(&type, &length))
        out.push_back({type, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))});
    return out;
}

// Builds a big-endian head. Going through uint16 turns type -2 into 0xFFFE, which gives the bytes
// FF FE; length 5 gives 00 05.
std::string Header(std::int16_t type, std::uint16_t length) {
    return {char(std::uint16_t(type) >> 8), char(type & 0xFF), char(length >> 8), char(length & 0xFF)};
}

// The file is written by Python's struct module, independently of our reader.
TEST(CRecordFile, ReadsAFileWrittenByPython) {
    const std::string path = ::testing::TempDir() + "records.bin";
    // The records cover both ends of the signed 16-bit type range, an empty record, one of 5120
    // bytes and odd lengths, which get a zero pad byte.
    const std::string script =
        "import struct,sys\n"
        "recs=[(0,b'SRS!'),(-2,b'abcde'),(7,b''),(300,bytes(range(256))*20),(-32768,b'x'),(32767,b'odd'),(1,b'ab')]\n"
        "out=b''\n"
        "for i,(t,d) in enumerate(recs):\n"
        "  out+=struct.pack('>hH',t,len(d))+d+(b'\\0' if i>0 and len(d)%2 else b'')\n"
        "open(sys.argv[1],'wb').write(out)\n";
    const std::string scriptPath = ::testing::TempDir() + "records.py";
    std::ofstream(scriptPath) << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptPath + " " + path).c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string big;
    for (int i = 0; i < 20; ++i)
        for (int b = 0; b < 256; ++b) big += char(b);
    BytesStream stream(bytes);
    stream.SetPosition(9, kFromStart);  // Open starts from the beginning
    CRecordFile file;
    EXPECT_EQ(file.GetVersion(), 0);
    ASSERT_EQ(file.Open(&stream), 0);
    EXPECT_EQ(file.GetVersion(), 3);
    EXPECT_EQ(ReadAllRecords(file), (std::vector<Record>{
                                        {-2, "abcde"}, {7, ""}, {300, big}, {-32768, "x"}, {32767, "odd"}, {1, "ab"}}));
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST(CRecordFile, OddLengthAfterTheFirstRecordSkipsAPadByte) {
    // The first record has an odd length and no pad; the second reads 6 bytes for length 5.
    const std::string bytes = Header(0, 3) + "abc" + Header(9, 5) + "12345" + '\xFF' + Header(10, 2) + "zz";
    BytesStream stream(bytes);
    CRecordFile file;
    ASSERT_EQ(file.Open(&stream), 0);
    std::int32_t type = 0, length = 0;
    const unsigned char* data = file.ReadRecord(&type, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 5), "12345");
    // 4 + 3 for the first record, then 4 + 6 for the second with its pad: the stream already
    // stands at 17, on the next head.
    EXPECT_EQ(stream.GetPosition(), 4 + 3 + 4 + 6);
    EXPECT_EQ(ReadAllRecords(file), (std::vector<Record>{{10, "zz"}}));
}

// Every record is bounded by the data the stream holds.
TEST(CRecordFile, TruncatedFilesEndTheRecords) {
    // A record counts only if its data and pad lie within the stream. In "missing pad" the bytes
    // abc are there but the pad is not, so record 2 is dropped; in "exact end" the pad is the last
    // byte and the record is kept.
    const std::string first = Header(0, 4) + "SRS!";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Record> records;
    } cases[] = {
        {"length beyond the end", first + Header(1, 60000) + "short", {}},
        {"cut header", first + Header(1, 2) + "ok" + "\x00\x02", {{1, "ok"}}},
        {"missing pad", first + Header(1, 2) + "ok" + Header(2, 3) + "abc", {{1, "ok"}}},
        {"exact end", first + Header(1, 1) + "a" + '\0', {{1, "a"}}},
    };
    for (const auto& c : cases) {
        BytesStream stream(c.bytes);
        CRecordFile file;
        ASSERT_EQ(file.Open(&stream), 0) << c.what;
        EXPECT_EQ(ReadAllRecords(file), c.records) << c.what;
    }
}

TEST(CRecordFile, OpenFailsWithoutAFirstRecord) {
    CRecordFile file;
    {
        AssertionBoxes boxes;
        EXPECT_EQ(file.Open(nullptr), -1);
        EXPECT_EQ(boxes.Failures(), std::vector<std::string>{"In!=NULL, file CRECFILE"});
    }
    std::int32_t type = 0, length = 0;
    EXPECT_EQ(file.ReadRecord(&type, &length), nullptr);
    // An empty stream, half a head, and a first record that promises 8 bytes but has 4.
    for (const std::string& bytes : {std::string(), std::string("\0\0", 2), Header(0, 8) + "1234"}) {
        BytesStream stream(bytes);
        EXPECT_EQ(file.Open(&stream), -1) << bytes.size();
    }
}

// A stream that claims more data than it delivers.
class ShortStream : public CStream {
public:
    tw::Result Read(void* dst, std::int32_t* count) override {
        // An empty first record, then a head of type 5 that promises 8 bytes while 3 follow. The
        // explicit length keeps the zero bytes, which would otherwise end the string.
        const std::string bytes = std::string("\x00\x00\x00\x00\x00\x05\x00\x08", 8) + "abc";
        const std::int32_t n = std::min<std::int32_t>(*count, static_cast<std::int32_t>(bytes.size()) - fPos);
        std::memcpy(dst, bytes.data() + fPos, static_cast<std::size_t>(n));
        fPos += n;
        *count = n;
        return 0;
    }
    std::int32_t GetPosition() override { return fPos; }
    // Claims 1 MiB, so a check of the record length against the stream size passes and the
    // shortage shows only in the count from Read.
    std::int32_t GetSize() override { return 1 << 20; }
    std::int32_t fPos = 0;
};

TEST(CRecordFile, ShortReadGivesNoRecord) {
    ShortStream stream;
    CRecordFile file;
    ASSERT_EQ(file.Open(&stream), 0);
    // Starting at -1 shows that a failed read leaves both outputs untouched.
    std::int32_t type = -1, length = -1;
    EXPECT_EQ(file.ReadRecord(&type, &length), nullptr);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(length, -1);
}

}  // namespace
