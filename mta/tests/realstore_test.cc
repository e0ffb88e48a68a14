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
#include "tw/mta/MailTransfer.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StoredObject.h"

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

// The administrator is the entry the server knows as such (its CID), whatever its name; before
// that is known, the entry of the administrator's name.
TEST_F(RealStoreTest, TheAdministratorIsTheEntryTheServerKnows) {
    NameID byName, ann, found;
    ASSERT_EQ(MTAFindAdmin(&byName), 0);
    ASSERT_EQ(po->DirectoryUser("Ann", "ann", &ann), 0);
    kernel::SetAdministratorCid(ann.id);
    ASSERT_EQ(MTAFindAdmin(&found), 0);
    EXPECT_EQ(std::uint32_t(found.id), std::uint32_t(ann.id));
    // An entry that is gone: the name decides again.
    kernel::SetAdministratorCid(0x7FFFFFF0u);
    ASSERT_EQ(MTAFindAdmin(&found), 0);
    EXPECT_EQ(std::uint32_t(found.id), std::uint32_t(byName.id));
    kernel::SetAdministratorCid(0);
    ASSERT_EQ(MTAFindAdmin(&found), 0);
    EXPECT_EQ(std::uint32_t(found.id), std::uint32_t(byName.id));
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

// The gateways' and the personal server's notices reach the administrator as mail, each under
// its subject, its text naming the result code and the code's message.
// A line whose set-up keeps failing is reported to the administrator through the mail
// transfer's hook, under the notice of its kind of line.
TEST_F(RealStoreTest, ALineThatKeepsFailingIsReportedToTheAdministrator) {
    kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        foundation::GetIndCString(out, list, index, size);
    });
    MTAServices& fixture = Services();
    kernel::TransferHooks* before = kernel::SetTransferHooks(nullptr);
    EXPECT_EQ(kernel::MailTransfer().MTAAdminNotice(1180), 1001) << "no mail transfer, no mail";
    InstallMailTransfer();
    SetMTAServices(&fixture);
    struct Restore {
        kernel::TransferHooks* hooks;
        ~Restore() {
            kernel::SetTransferHooks(hooks);
            kernel::SetMessageLookup(nullptr);
        }
    } restore{before};
    NameID admin;
    ASSERT_EQ(MTAFindAdmin(&admin), 0);
    EXPECT_EQ(kernel::MailTransfer().MTAAdminNotice(1180), 0);
    EXPECT_EQ(kernel::MailTransfer().MTAAdminNotice(1170), 0);
    EXPECT_EQ(Subjects(admin), (std::vector<std::string>{"Modem line failure", "Serial line failure"}));
}

TEST_F(RealStoreTest, NoticesWithAResultCodeReachTheAdministrator) {
    // The server's string lists, as the running server reads them.
    kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        foundation::GetIndCString(out, list, index, size);
        if (Result code = kernel::ErrorNumberOfMessage(list, index); !out[0] && code)
            foundation::GetIndCString(out, code / 100 * 10, code % 100, size);
    });
    struct Unset {
        ~Unset() { kernel::SetMessageLookup(nullptr); }
    } unset;
    NameID admin;
    ASSERT_EQ(MTAFindAdmin(&admin), 0);
    const struct {
        int list;
        const char* subject;
    } notices[] = {
        {1250, "Connection Failure Report"},   {kNoticeDiskFullList, "Local disk is full"},
        {1270, "TW Personal Setup failed"},    {1280, "Replication Failure Report"},
        {1290, "TW Personal Setup Incomplete"},
    };
    std::vector<std::string> expected;
    for (const auto& n : notices) {
        EXPECT_EQ(MTANoticeWithCode(n.list, 832, 1030), 0) << n.list;
        expected.push_back(n.subject);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Subjects(admin), expected);
    // The text: the list's two parts, then the code and its message.
    char message[128];
    kernel::ErrorMessageText(1030, message, sizeof message);
    ASSERT_NE(message[0], 0);
    kernel::ObjSpec last{};
    MailboxTarget target;
    ASSERT_EQ(Services().UserMailbox(admin, &target), 0);
    kernel::OCB* box = nullptr;
    ASSERT_EQ(kernel::ObjOpen(target.container, &box, 1, 0, 0), 0);
    kernel::ItemRec item{};
    std::uint32_t offset = 0;
    ASSERT_EQ(kernel::ReadItemRec(*box->ofr, 3, &offset, item), 0);  // the fourth, list 1280's
    kernel::CloseObjDefault(box, kernel::kUnlinkNone);
    last.volume = item.objVolume;
    last.fileNumber = item.objFile;
    std::memcpy(last.name, item.objName, sizeof last.name);
    last.kind = kernel::kObjMessage;
    kernel::OCB* msg = nullptr;
    ASSERT_EQ(kernel::ObjOpen(last, &msg, 1, 0, 0), 0);
    const kernel::DocHeader& h = kernel::DocHeaderOf(msg->ofr);
    std::string body(h.length6, '\0');
    EXPECT_EQ(kernel::ObjReadData(msg->ofr, msg->objType, 6, 0, std::int32_t(body.size()), body.data()), 0);
    EXPECT_EQ(h.formId, 832);
    kernel::CloseObjDefault(msg, kernel::kUnlinkNone);
    EXPECT_EQ(body, std::string("A gateway run failed. Result: 1030 ") + message);
}

}  // namespace
}  // namespace tw::mta
