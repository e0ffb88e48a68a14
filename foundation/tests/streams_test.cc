/*
 * Checks the streams that read from memory handles and resources, and the callback that adds
 * resource ids to a list. HandleOf makes the input handles and ReadAll drains a stream piece by
 * piece, so whole strings can be compared. A stream copies a handle passed to SetData, but it
 * borrows a resource handle and gives it back when it opens another resource or is destroyed. The
 * resource source is a static setting, which its test clears again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AssertionBoxes.h"
#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/ResourceIdList.h"

using namespace tw::foundation;

namespace {

// The handle holds a copy of the bytes and belongs to the caller, who has to dispose of it. EXPECT
// is used because ASSERT cannot appear in a function that returns a value.
tw::LBHandle HandleOf(const std::string& bytes) {
    tw::LBHandle h = 0;
    EXPECT_EQ(PtrToHand(bytes.data(), &h, static_cast<std::uint32_t>(bytes.size())), 0);
    return h;
}

// The count goes in as the bytes wanted and comes back as the bytes read; zero without an error
// marks the end. The chunk must lie between 1 and 64, the size of the buffer. Twenty bytes in
// chunks of 3 take six full reads, one of 2 and a last one of 0.
std::string ReadAll(CStream& s, std::int32_t chunk) {
    std::string out;
    char buf[64];
    for (;;) {
        std::int32_t n = chunk;
        EXPECT_EQ(s.Read(buf, &n), 0);
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

TEST(CStream, BaseAnswersZero) {
    CStream s;
    char buf[4];
    // Set to 4 before each call, so the zero seen afterwards must have been written by the stream.
    std::int32_t n = 4;
    EXPECT_EQ(s.Read(buf, &n), 0);
    EXPECT_EQ(n, 0);
    n = 4;
    EXPECT_EQ(s.Write(buf, &n), 0);
    EXPECT_EQ(n, 0);
    // The call succeeds without moving anything: the position asked for next is still 0.
    EXPECT_EQ(s.SetPosition(5, kFromStart), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.GetError(), 0);
}

TEST(CHandleStream, ReadsACopyOfTheHandle) {
    tw::LBHandle source = HandleOf("0123456789abcdefghij");
    CHandleStream s;
    ASSERT_EQ(s.SetData(source), 0);
    // Overwriting and then disposing of the source shows that later reads do not touch it.
    std::memset(HLock(source, nullptr), 'X', 20);  // the stream keeps its own copy
    HUnlock(source, 0);
    DisposeHandle(&source);

    EXPECT_EQ(s.GetSize(), 20);
    EXPECT_EQ(ReadAll(s, 3), "0123456789abcdefghij");
    // Ten back from the end of 20 bytes is position 10.
    ASSERT_EQ(s.SetPosition(-10, kFromEnd), 0);
    char buf[100];
    std::int32_t n = 100;
    EXPECT_EQ(s.Read(buf, &n), 0);  // 100 asked, 10 left
    EXPECT_EQ(n, 10);
    EXPECT_EQ(std::string(buf, 10), "abcdefghij");
    EXPECT_EQ(s.GetPosition(), 20);
}

TEST(CHandleStream, SetPositionStaysWithinTheData) {
    CHandleStream s;
    tw::LBHandle h = HandleOf("0123456789");
    ASSERT_EQ(s.SetData(h), 0);
    DisposeHandle(&h);
    ASSERT_EQ(s.SetPosition(4, kFromStart), 0);
    // The rows share one stream, so each starts where the row before left it: 4 plus 2 is 6, and 6
    // less 6 is 0. The end, position 10, is allowed and 11 is not. A refused move leaves the
    // position alone, also when the sum would overflow 32 bits, as in the last row.
    struct Case {
        std::int32_t offset;
        std::int16_t mode;
        tw::Result result;
        std::int32_t position;
    } cases[] = {
        {2, kFromCurrent, 0, 6},   {-6, kFromCurrent, 0, 0}, {0, kFromEnd, 0, 10},
        {1, kFromEnd, kErrStreamPosition, 10},  {-11, kFromEnd, kErrStreamPosition, 10},
        {3, 9, 0, 3},  // an unknown mode counts from the start
        {-1, kFromStart, kErrStreamPosition, 3}, {10, kFromStart, 0, 10},
        {11, kFromStart, kErrStreamPosition, 10},
        {0x7FFFFFFF, kFromCurrent, kErrStreamPosition, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.SetPosition(c.offset, c.mode), c.result) << c.offset << " mode " << c.mode;
        // The error follows the latest call, so a good move clears the one before it.
        EXPECT_EQ(s.GetError(), c.result);
        EXPECT_EQ(s.GetPosition(), c.position) << c.offset << " mode " << c.mode;
    }
}

TEST(CHandleStream, RefusesWritesAndReadsWithoutData) {
    AssertionBoxes boxes;
    CHandleStream s;
    char buf[8] = "abcdefg";
    std::int32_t n = 8;
    EXPECT_EQ(s.Read(buf, &n), kErrStreamNotFound);
    // The count is set to zero on failure too, so a caller that ignores the result does not use
    // stale bytes.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.GetSize(), 0);

    tw::LBHandle h = HandleOf("data");
    ASSERT_EQ(s.SetData(h), 0);
    n = 8;
    EXPECT_EQ(s.Write(buf, &n), kErrStreamReadOnly);
    EXPECT_EQ(s.GetError(), kErrStreamReadOnly);
    EXPECT_EQ(n, 0);

    // Keeps the old handle value, because DisposeHandle gets the address of h and can change it.
    tw::LBHandle stale = h;
    DisposeHandle(&h);
    EXPECT_EQ(s.SetData(stale), kErrStreamSourceLocked);
    EXPECT_EQ(ReadAll(s, 8), "data");  // the stream keeps its data
    // Three calls were refused but only two assertions were raised, so the result code is what a
    // caller has to check.
    EXPECT_EQ(boxes.Failures(), (std::vector<std::string>{"h!=NULL, file CHNDSTRM", "0, file CHNDSTRM"}));
}

// A resource source that counts what it hands out and gets back.
class FakeResources : public ResourceSource {
public:
    // The handles stay the property of this source, so a stream may release them but not dispose
    // of them.
    ~FakeResources() override {
        for (auto& [id, h] : handles) DisposeHandle(&h);
    }
    tw::LBHandle GetResource(std::uint32_t type, std::int16_t id) override {
        if (type != tw::FourCC("TEXT") || id < 128 || id > 129) return 0;
        auto& h = handles[id - 128];
        // Made on the first request and reused afterwards, so the tests can compare the released
        // handles with the ones stored here.
        if (!h.second) h = {id, HandleOf("resource " + std::to_string(id))};
        return h.second;
    }
    tw::LBHandle GetNamedResource(std::uint32_t type, tw::ConstStringPtr name) override {
        // The name carries its length in the first byte, so the length is checked before the five
        // letters are compared.
        return name[0] == 5 && std::memcmp(name + 1, "first", 5) == 0 ? GetResource(type, 128) : 0;
    }
    // Only notes the handle, which stays valid for comparison until the destructor runs.
    void ReleaseResource(tw::LBHandle h) override { released.push_back(h); }

    std::pair<std::int16_t, tw::LBHandle> handles[2] = {};
    std::vector<tw::LBHandle> released;
};

TEST(CHandleStream, ResourcesComeFromAndGoBackToTheSource) {
    FakeResources resources;
    CHandleStream::SetResourceSource(&resources);
    {
        CHandleStream s;
        EXPECT_EQ(s.OpenResource(tw::FourCC("TEXT"), 7), kErrStreamNotFound);
        EXPECT_EQ(s.OpenResource(tw::FourCC("PICT"), 128), kErrStreamNotFound);
        ASSERT_EQ(s.OpenResource(tw::FourCC("TEXT"), 129), 0);
        EXPECT_EQ(ReadAll(s, 5), "resource 129");

        const unsigned char name[] = {5, 'f', 'i', 'r', 's', 't'};
        ASSERT_EQ(s.OpenNamedResource(tw::FourCC("TEXT"), name), 0);  // gives 129 back
        EXPECT_EQ(s.GetPosition(), 0);
        EXPECT_EQ(ReadAll(s, 64), "resource 128");
        // Index 1 is resource 129. The two failed opens have released nothing.
        EXPECT_EQ(resources.released, std::vector<tw::LBHandle>{resources.handles[1].second});
    }
    // Leaving the block destroyed the stream, which gave back 128 as well.
    EXPECT_EQ(resources.released,
              (std::vector<tw::LBHandle>{resources.handles[1].second, resources.handles[0].second}));
    // The source is a local object, so the static pointer is cleared before it goes away.
    CHandleStream::SetResourceSource(nullptr);
    CHandleStream s;
    EXPECT_EQ(s.OpenResource(tw::FourCC("TEXT"), 128), kErrStreamNotFound);
}

}  // namespace

namespace {

TEST(ResourceIdList, AddsIdsWithRunningItemNumbers) {
    struct Pane : ListItemTarget {
        std::int32_t AddString(std::int16_t item, const void* data, std::int16_t size) override {
            // The data is the bare 16-bit id. It is copied out with memcpy because a void pointer
            // promises no alignment.
            EXPECT_EQ(size, 2);
            std::int16_t id;
            std::memcpy(&id, data, 2);
            items.push_back({item, id});
            return item;
        }
        std::vector<std::pair<std::int16_t, std::int16_t>> items;
    } pane;
    // The 3 is the number for the next item and moves up with each id added, so the three ids land
    // on 3, 4 and 5.
    ResourceIdListFill fill{&pane, 3};
    for (std::int32_t id : {128, -4000, 130}) EXPECT_EQ(AddResourceIdToList(tw::FourCC("PICT"), id, nullptr, &fill), 0);
    EXPECT_EQ(pane.items, (std::vector<std::pair<std::int16_t, std::int16_t>>{{3, 128}, {4, -4000}, {5, 130}}));
    // Without a fill record there is no list to add to, and the result is 1 where a successful
    // call gives 0.
    EXPECT_EQ(AddResourceIdToList(tw::FourCC("PICT"), 1, nullptr, nullptr), 1);
}

}  // namespace
