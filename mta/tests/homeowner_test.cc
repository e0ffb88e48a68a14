// Whose home holds a stored folder, on a real post office whose users the directory made: the
// resume of the user behind a container's item is found this way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RealStoreFixture.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/Users.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/sessions/OpenByReference.h"

namespace tw::mta {
namespace {

class HomeOwnerTest : public RealStoreFixture {
protected:
    // The directory's entry of the user id text.
    directory::ODEntry Entry(const char* id) {
        PString name = {0};
        name[0] = std::uint8_t(std::strlen(id));
        std::memcpy(name + 1, id, name[0]);
        directory::ODEntry e{};
        EXPECT_EQ(directory::FindUserEntry(name, &e), 0) << id;
        return e;
    }
    // A new folder named leaf in folder.
    std::uint32_t Folder(std::int16_t volume, std::uint32_t in, const char* leaf) {
        PString name = {0};
        name[0] = std::uint8_t(std::strlen(leaf));
        std::memcpy(name + 1, leaf, name[0]);
        std::uint32_t made = 0;
        EXPECT_EQ(kernel::FidCreateFolder(volume, in, name, &made), 0) << leaf;
        return made;
    }
    std::uint32_t Child(std::int16_t volume, std::uint32_t in, const char* leaf) {
        kernel::FidNode* node = nullptr;
        EXPECT_EQ(kernel::FidGetNode(&node, std::uint16_t(kernel::GetVolumeRef(volume)), in), 0);
        kernel::FidNode* child = node ? kernel::FidFindChild(node, leaf) : nullptr;
        return child ? child->number : 0;
    }
    // The login name of the owner FolderHomeOwner finds, or "result N".
    std::string Owner(std::int16_t volume, std::uint32_t folder, bool parentOnly) {
        directory::ODEntry e{};
        if (Result r = sessions::FolderHomeOwner(volume, folder, parentOnly, &e)) return "result " + std::to_string(r);
        return std::string(reinterpret_cast<const char*>(e.userId + 1), e.userId[0]);
    }
};

TEST_F(HomeOwnerTest, AFolderNamesTheUserWhoseHomeHoldsIt) {
    NameID ann, ben;
    ASSERT_EQ(po->DirectoryUser("Ann", "ann", &ann), 0);
    ASSERT_EQ(po->DirectoryUser("Ben", "ben", &ben), 0);
    const directory::ODEntry a = Entry("ann"), b = Entry("ben");
    const std::int16_t va = std::int16_t(a.homeVolume), vb = std::int16_t(b.homeVolume);
    const std::uint32_t annBox = Child(va, a.link, "MailBox"), benBox = Child(vb, b.link, "MailBox");
    ASSERT_NE(annBox, 0u);
    ASSERT_NE(benBox, 0u);
    const std::uint32_t deep = Folder(va, Folder(va, a.link, "Projects"), "Old");
    const std::uint32_t store = Folder(va, po->RootFolder(), "Shared");
    struct Case {
        std::int16_t volume;
        std::uint32_t folder;
        bool parentOnly;
        std::string owner;
    } cases[] = {
        {va, annBox, true, "ann"},      // a mailbox item names its user
        {vb, benBox, true, "ben"},
        {va, a.link, true, "result 1043"},  // the home's own parent is no home
        {va, deep, true, "result 1043"},    // a conference deep in a home is no mailbox
        {va, deep, false, "ann"},       // a container names the home it lies in
        {va, a.link, false, "ann"},     // the desktop: the home itself
        {vb, benBox, false, "ben"},
        {va, store, false, "result 1043"},  // a folder of the store is in no home
        {va, store, true, "result 1043"},
        {va, 0x7FFFFFF0u, false, "result 1043"},  // no such folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(Owner(c.volume, c.folder, c.parentOnly), c.owner) << c.folder << " " << c.parentOnly;
}

// A home made under a drawn name (a login name the store cannot take as a folder name) is found
// among the directory's users.
TEST_F(HomeOwnerTest, AHomeUnderADrawnNameIsFoundInTheDirectory) {
    NameID odd;
    ASSERT_EQ(po->DirectoryUser("Odd", "o:dd", &odd), 0);
    const directory::ODEntry e = Entry("o:dd");
    const std::int16_t v = std::int16_t(e.homeVolume);
    kernel::FidNode* home = nullptr;
    ASSERT_EQ(kernel::FidGetNode(&home, std::uint16_t(kernel::GetVolumeRef(v)), e.link), 0);
    ASSERT_STRNE(home->name, "o:dd");
    const std::uint32_t box = Child(v, e.link, "MailBox");
    ASSERT_NE(box, 0u);
    EXPECT_EQ(Owner(v, box, true), "o:dd");
    EXPECT_EQ(Owner(v, e.link, false), "o:dd");
}

}  // namespace
}  // namespace tw::mta
