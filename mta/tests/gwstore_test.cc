// A gateway run on a real post office: messages taken from a scripted partner are
// written, queued and delivered here; names that do not resolve go back to the sender
// as a notice, and the partner keeps nothing it was asked to remove.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "MailPostOffice.h"
#include "ScriptedPartner.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/mta/GWTransfer.h"
#include "tw/mta/GatewayStore.h"
#include "tw/platform/Clock.h"

namespace tw::mta {
namespace {

using namespace tw::mta::testing;

class GatewayStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::string resources = [] {
            std::ifstream in(TWSPRA_RESOURCES, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        }();
        foundation::SetProgramResources(resources.data(), resources.size());
        ASSERT_TRUE(foundation::InstallAppResources());
        std::string tmpl = (std::filesystem::temp_directory_path() / "twgw-store-XXXXXX").string();
        home = mkdtemp(tmpl.data());
        po = std::make_unique<MailPostOffice>(home, true);
        ASSERT_TRUE(po->ok());
        ASSERT_EQ(po->OpenDirectory(), 0);
        ASSERT_EQ(po->OpenQueue(100), 0);
        ASSERT_EQ(po->DirectoryUser("Ann", "ann", &ann), 0);
        ASSERT_EQ(po->DirectoryUser("Ben", "ben", &ben), 0);
        ASSERT_EQ(po->DirectoryUser("PartnerGate", "PartnerGate", &gate), 0);
    }
    void TearDown() override {
        po.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::vector<std::string> Subjects(const NameID& who) {
        std::vector<std::string> out;
        EXPECT_EQ(po->Subjects(who, &out), 0);
        std::sort(out.begin(), out.end());
        return out;
    }
    // One run of the client over the partner into this post office, then delivery.
    Result Run(Partner& partner) {
        GWServerSite site(100, "HomeSite", nullptr);
        GWTransfer transfer(site, gate, "PartnerGate", false);
        GWClient client;
        if (Result r = client.Open(&partner, &transfer, "gw", "pw", 0x20000 | 0x8000)) return r;
        partner.Run(client);
        Result result = -1;
        client.State(&result);
        while (MTADeliver()) {
        }
        return result;
    }
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    std::string home;
    std::unique_ptr<MailPostOffice> po;
    NameID ann{}, ben{}, gate{};
};

TEST_F(GatewayStoreTest, MailFromThePartnerIsDeliveredAndFailedNamesGoBack) {
    Partner partner;
    Node hello = Message("Hello", "Some text from the other site");
    hello.author = "ben";
    hello.names = {"ann", "nobody"};
    Node second = Message("Second");
    second.author = "ben";
    second.names = {"ann"};
    partner.root.children.assign(5, Container(24, {}));
    partner.root.children[4].children = {hello, second};
    ASSERT_EQ(Run(partner), 0);
    EXPECT_EQ(Subjects(ann), (std::vector<std::string>{"Hello", "Second"}));
    EXPECT_EQ(Subjects(ben), std::vector<std::string>{"NDN: Hello"});
    // Both were confirmed by removal: nothing is taken twice on the next run.
    EXPECT_TRUE(partner.root.children[4].children.empty());
    ASSERT_EQ(Run(partner), 0);
    EXPECT_EQ(Subjects(ann), (std::vector<std::string>{"Hello", "Second"}));
}

TEST_F(GatewayStoreTest, AMessageThatCannotBeStoredStaysWithThePartner) {
    Partner partner;
    Node files = Message("With a file");
    files.author = "ben";
    files.names = {"ann"};
    files.attachments = {{"a.txt", "data", false}};
    partner.root.children.assign(5, Container(24, {}));
    partner.root.children[4].children = {files};
    ASSERT_EQ(Run(partner), 0);
    EXPECT_TRUE(Subjects(ann).empty());
    ASSERT_EQ(partner.root.children[4].children.size(), 1u);
}

}  // namespace
}  // namespace tw::mta
