// Delivery on a real post office whose users the directory made: mailboxes are
// found through the directory, whatever home a client wrote into an address.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "MailPostOffice.h"
#include "RealStoreFixture.h"
#include "tw/mta/AdminMail.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"

namespace tw::mta {
namespace {

class RealStoreTest : public RealStoreFixture {};

TEST_F(RealStoreTest, MailboxesComeFromTheDirectoryNotFromTheAddress) {
    NameID ann, ben;
    ASSERT_EQ(po->DirectoryUser("Ann", "ann", &ann), 0);
    ASSERT_EQ(po->DirectoryUser("Ben", "ben", &ben), 0);
    ASSERT_NE(std::uint32_t(ann.id), std::uint32_t(ben.id));
    NameID forged = ben;
    SetEntryLink(forged, 0x7777);  // a home the client made up
    kernel::ObjSpec m;
    ASSERT_EQ(po->Message("Hello", {ann, forged}, "Text", &m), 0);
    ASSERT_EQ(MTASubmitFile(m, 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Subjects(ann), std::vector<std::string>{"Hello"});
    EXPECT_EQ(Subjects(ben), std::vector<std::string>{"Hello"});
    // A user who is gone gets nothing; the others still do.
    ASSERT_EQ(directory::RemoveUser(ben.id, nullptr), 0);
    MailboxTarget target;
    EXPECT_EQ(Services().UserMailbox(ben, &target), 4105);
    ASSERT_EQ(po->Message("Again", {ann, ben}, "Text", &m), 0);
    ASSERT_EQ(MTASubmitFile(m, 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Subjects(ann), (std::vector<std::string>{"Again", "Hello"}));
}

// A script mailed to the batch-administration name runs for the administrator (the entry the
// directory made for the post office); the same script from anyone else changes nothing and
// gets no reply. The administrator's reply and notices reach its own mailbox.
TEST_F(RealStoreTest, BatchScriptsByMailRunForTheAdministratorOnly) {
    NameID admin, ann;
    ASSERT_EQ(MTAFindAdmin(&admin), 0);
    ASSERT_EQ(po->DirectoryUser("Ann", "ann", &ann), 0);
    NameID batch;
    RecipientEntryInit("Batch Admin", kRcptProcess, batch);
    auto mail = [&](const NameID& from, const char* subject, const char* user) {
        std::string script = std::string("ADD network \"") + user + "\" \"Last\" \"L\" \"First\" \"\" \"pw\" \"\" \"\" \"\"\r";
        kernel::ObjSpec m;
        ASSERT_EQ(po->Message(subject, {batch}, script + "WRITE all done\r", &m, &from), 0);
        ASSERT_EQ(MTASubmitFile(m, 0, 1000, 0, nullptr, false, 0, 1, 0, false), 0);
        while (MTADeliver()) {
        }
    };
    auto exists = [](const char* user) {
        PString name;
        directory::ODSetText(name, directory::kODUserIdMax, user);
        directory::ODEntry e{};
        return directory::FindUserEntry(name, &e) == 0;
    };
    mail(ann, "From Ann", "zed");
    EXPECT_FALSE(exists("zed"));
    EXPECT_TRUE(Subjects(ann).empty()) << "no level, no reply: " << (Subjects(ann).empty() ? "" : Subjects(ann)[0]);
    mail(admin, "New users", "yan");
    EXPECT_TRUE(exists("yan"));
    EXPECT_EQ(MTASendMessage(0, "Gateway stopped", nullptr, 0, "Gateway %s stopped: %d\r", "West", 7), 0);
    EXPECT_EQ(Subjects(admin), (std::vector<std::string>{"Gateway stopped", "New users"}));
}

}  // namespace
}  // namespace tw::mta
