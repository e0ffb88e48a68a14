// User profiles with their unread tables, through a store in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "obj_doubles.h"
#include "tw/foundation/Handles.h"
#include "tw/kernel/Scramble.h"
#include "tw/kernel/UserProfile.h"

namespace tw::kernel {
namespace {

// A copy of a packed field, so that no reference binds to it.
template <class T>
T Val(T v) {
    return v;
}

namespace fd = tw::foundation;

// Fixture that disposes of the handle a test leaves in table and gives direct access to the bytes
// of one stored profile. File() names the same 1 and 252 that the tests pass to SaveUserProfile,
// so both reach the same file.
class ProfileTest : public ObjTest {
protected:
    void TearDown() override {
        if (table) fd::DisposeHandle(&table);
        ObjTest::TearDown();
    }
    std::vector<std::uint8_t>& File() { return store.Bytes(MakeSpec(1, 252, "ENProf", kObjListUsers)); }
    LBHandle table = 0;
};

TEST_F(ProfileTest, ProfileAndTableRoundTripWithTheSecretScrambled) {
    UserProfile p{};
    p.hasTable = 1;
    // A counted string: length 6, then six letters. The literal is split because a hex escape
    // takes in all the hex digits that follow, and a to f are such digits.
    const char secret[] = "\x06" "abcdef";
    std::memcpy(p.secret, secret, 7);
    p.value874 = 0x01020304;
    p.flags = kProfileMoved854;
    table = fd::NewHandleClear(kUnreadHeaderSize + 2 * kUnreadBlockSize);
    fd::HandleState st;
    auto* t = static_cast<std::uint8_t*>(fd::HLock(table, &st));
    // The table starts with its block count in two bytes; 2 blocks of 256 bytes follow the header.
    std::uint16_t two = 2;
    std::memcpy(t, &two, 2);
    for (std::size_t i = 0; i < 512; ++i) t[kUnreadHeaderSize + i] = std::uint8_t(i * 7);
    fd::HUnlock(table, st);
    std::size_t size = kUserProfileSize;
    // As third argument, false saves and true loads. The file gets the profile and then the 512
    // block bytes, without the table's header.
    ASSERT_EQ(SaveUserProfile(1, 252, false, &p, &table, &size, false), 0);
    // In memory the secret is plain again; on disk it is not.
    EXPECT_EQ(std::memcmp(p.secret, secret, 7), 0);
    ASSERT_EQ(File().size(), kUserProfileSize + 512);
    EXPECT_NE(std::memcmp(File().data() + 608, secret, 7), 0);
    std::uint8_t onDisk[13];
    std::memcpy(onDisk, File().data() + 608, 13);
    // Running the scramble again with the same key undoes it, which shows that the 13 stored bytes
    // still hold the secret.
    ScrambleBytes(onDisk, 13, kProfileScrambleKey);
    EXPECT_EQ(std::memcmp(onDisk, secret, 7), 0);

    UserProfile back{};
    LBHandle got = 0;
    size = kUserProfileSize;
    ASSERT_EQ(SaveUserProfile(1, 252, true, &back, &got, &size, false), 0);
    EXPECT_EQ(size, kUserProfileSize);
    EXPECT_EQ(std::memcmp(back.secret, secret, 7), 0);
    EXPECT_EQ(Val(back.blockCount), 2);
    EXPECT_EQ(Val(back.value874), 0x01020304u);
    ASSERT_EQ(fd::GetHandleSize(got), kUnreadHeaderSize + 512);
    auto* g = static_cast<std::uint8_t*>(fd::HLock(got, &st));
    auto* t2 = static_cast<std::uint8_t*>(fd::HLock(table, &st));
    EXPECT_EQ(std::memcmp(g + kUnreadHeaderSize, t2 + kUnreadHeaderSize, 512), 0);
    // The header is not in the file, so loading makes a new one, with these two bytes set to 0xFF.
    EXPECT_EQ(g[2], 0xFF);
    EXPECT_EQ(g[3], 0xFF);
    fd::HUnlock(got, 0);
    fd::HUnlock(table, 0);
    fd::DisposeHandle(&got);
}

TEST_F(ProfileTest, OlderProfilesAreConvertedOrRefused) {
    // An old profile: no table, the value still at 854, nothing scrambled.
    UserProfile old{};
    // The 77 must move from old854 to value874. The block count of 5 has no table to go with it,
    // so conversion resets it to 0 and makes a table of just the header.
    old.old854 = 77;
    old.blockCount = 5;
    File().assign(reinterpret_cast<std::uint8_t*>(&old), reinterpret_cast<std::uint8_t*>(&old) + sizeof old);
    UserProfile p{};
    std::size_t size = kUserProfileSize;
    ASSERT_EQ(SaveUserProfile(1, 252, true, &p, &table, &size, false), 0);
    EXPECT_NE(console.find("Converting old user profile"), std::string::npos);
    EXPECT_EQ(Val(p.value874), 77u);
    EXPECT_EQ(Val(p.old854), 0u);
    EXPECT_EQ(Val(p.hasTable), 1u);
    EXPECT_EQ(Val(p.blockCount), 0);
    EXPECT_EQ(fd::GetHandleSize(table), kUnreadHeaderSize);
    // A 938-byte profile has no room for a table.
    File().resize(kUserProfileOldSize);
    size = kUserProfileSize;
    EXPECT_EQ(SaveUserProfile(1, 252, true, &p, &table, &size, false), 1019);
    EXPECT_NE(console.find("Cannot read unread flag table."), std::string::npos);
    // Saving a profile with blocks but no table keeps the stored table's bytes alone.
    File().assign(kUserProfileSize + 256, 0xAA);
    p.blockCount = 1;
    size = kUserProfileSize;
    ASSERT_EQ(SaveUserProfile(1, 252, false, &p, nullptr, &size, false), 0);
    EXPECT_NE(console.find("Attempt to save profile without unread flags"), std::string::npos);
    EXPECT_EQ(File().size(), kUserProfileSize + 256);
    EXPECT_EQ(File()[938], 0xAA);
    // No profile is stored under 253, so loading fails with 4105.
    EXPECT_EQ(SaveUserProfile(1, 253, true, &p, nullptr, &size, false), 4105);
}

}  // namespace
}  // namespace tw::kernel

namespace tw::kernel {
namespace {

TEST(AdministratorNameTest, NamesCompareWhole) {
    // 0x14 is the length, 20. The name runs past 15 characters so that a comparison stopping there
    // would wrongly accept the second and third rows.
    const unsigned char admin[] = "\x14" "Postmaster-General-A";
    SetAdministratorName(admin);
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"POSTMASTER-GENERAL-A", 1},
        {"POSTMASTER-GENE", 0},       // the first 15 characters only
        {"POSTMASTER-GENERAL-B", 0},  // differs after the 15th
    };
    for (const Case& c : cases) {
        unsigned char name[64] = {std::uint8_t(std::strlen(c.name))};
        std::memcpy(name + 1, c.name, name[0]);
        EXPECT_EQ(IsAdminName(name, nullptr), c.result) << c.name;
    }
    const unsigned char none[] = "\x00";
    // The name is held outside the test, so it is replaced at the end lest it reach later ones.
    SetAdministratorName(none);
}

}  // namespace
}  // namespace tw::kernel
