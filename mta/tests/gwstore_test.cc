// A gateway run on a real post office: messages taken from a scripted partner are
// written, queued and delivered here; names that do not resolve go back to the sender
// as a notice, and the partner keeps nothing it was asked to remove.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "MailPostOffice.h"
#include "RealStoreFixture.h"
#include "ScriptedPartner.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/GWTransfer.h"
#include "tw/mta/GatewayRun.h"
#include "tw/mta/GatewayStore.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ObjectContents.h"

namespace tw::mta {
namespace {

using namespace tw::mta::testing;

class GatewayStoreTest : public RealStoreFixture {
protected:
    void SetUp() override {
        RealStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(po->DirectoryUser("Ann", "ann", &ann), 0);
        ASSERT_EQ(po->DirectoryUser("Ben", "ben", &ben), 0);
        ASSERT_EQ(po->DirectoryUser("PartnerGate", "PartnerGate", &gate), 0);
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

// Each message in user's mailbox as a reader sees it: subject, the item's sender text, and the
// author's name as the envelope shows it.
std::vector<std::tuple<std::string, std::string, std::string>> Senders(const NameID& user) {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    MailboxTarget target;
    EXPECT_EQ(Services().UserMailbox(user, &target), 0);
    kernel::OCB* box = nullptr;
    EXPECT_EQ(kernel::ObjOpen(target.container, &box, 1, 0, 0), 0);
    if (!box) return out;
    const kernel::DirHeader& dh = kernel::DirHeaderOf(box->ofr);
    for (int i = 0; i < dh.count1 + dh.count2; ++i) {
        kernel::ItemRec item{};
        std::uint32_t offset = 0;
        EXPECT_EQ(kernel::ReadItemRec(*box->ofr, i, &offset, item), 0);
        kernel::ObjSpec spec{};
        spec.volume = item.objVolume;
        spec.fileNumber = item.objFile;
        std::memcpy(spec.name, item.objName, sizeof spec.name);
        spec.kind = item.kind;
        kernel::OCB* msg = nullptr;
        EXPECT_EQ(kernel::ObjOpen(spec, &msg, 1, 0, 0), 0);
        if (!msg) continue;
        PString shown = {0};
        sessions::GetDisplayName(*msg, kernel::DocHeaderOf(msg->ofr).author, shown, 200, false);
        out.emplace_back(std::string(reinterpret_cast<const char*>(item.name + 1), item.name[0]),
                         std::string(reinterpret_cast<const char*>(item.text + 1), item.text[0]),
                         std::string(reinterpret_cast<const char*>(shown + 1), shown[0]));
        kernel::CloseObjDefault(msg, kernel::kUnlinkNone);
    }
    kernel::CloseObjDefault(box, kernel::kUnlinkNone);
    std::sort(out.begin(), out.end());
    return out;
}

// Senders at other sites are kept with their sites: a reader sees "user,site" and a notice
// goes back to that name through the gateway. A name too long for an entry keeps its site in
// the entry and the user as the message's extended name.
TEST_F(GatewayStoreTest, ASenderAtAnotherSiteIsKeptWithItsSite) {
    const std::string longUser = "Wilhelmina Oppenheimer-Kowalski";  // 31 characters
    struct Case {
        const char* author;
        const char* shown;
    } cases[] = {
        {"carol,FarAwaySite", "carol,FarAwaySite"},
        {"dave", "dave,PartnerSite"},  // a plain name is the partner's user
        {"ben", "Ben"},                // a user of this site, as the directory names him
    };
    Partner partner;
    partner.root.children.assign(5, Container(24, {}));
    for (const Case& c : cases) {
        Node m = Message(std::string("From ") + c.author);
        m.author = c.author;
        m.names = {"ann"};
        partner.root.children[4].children.push_back(m);
    }
    Node far = Message("From afar");
    far.author = longUser + ",OtherSite";
    far.names = {"ann", "nobody"};
    partner.root.children[4].children.push_back(far);
    ASSERT_EQ(Run(partner), 0);
    std::vector<std::tuple<std::string, std::string, std::string>> expected;
    for (const Case& c : cases) expected.emplace_back(std::string("From ") + c.author, c.shown, c.shown);
    // The item's text shows as much of it as it holds.
    expected.emplace_back("From afar", (longUser + ",OtherSite").substr(0, 41), longUser + ",OtherSite");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Senders(ann), expected);
    // The notice for "nobody" waits in the gateway's mailbox for the partner, addressed to the
    // whole long name.
    kernel::OCB* notice = nullptr;
    MailboxTarget target;
    ASSERT_EQ(Services().UserMailbox(gate, &target), 0);
    kernel::OCB* box = nullptr;
    ASSERT_EQ(kernel::ObjOpen(target.container, &box, 1, 0, 0), 0);
    kernel::ItemRec item{};
    std::uint32_t offset = 0;
    ASSERT_EQ(kernel::ReadItemRec(*box->ofr, 0, &offset, item), 0);
    kernel::CloseObjDefault(box, kernel::kUnlinkNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.name + 1), item.name[0]), "NDN: From afar");
    kernel::ObjSpec spec{};
    spec.volume = item.objVolume;
    spec.fileNumber = item.objFile;
    std::memcpy(spec.name, item.objName, sizeof spec.name);
    spec.kind = item.kind;
    ASSERT_EQ(kernel::ObjOpen(spec, &notice, 1, 0, 0), 0);
    NameID to{};
    ASSERT_EQ(kernel::ObjReadData(notice->ofr, notice->objType, 4, 0, sizeof to, &to), 0);
    PString shown = {0};
    sessions::GetDisplayName(*notice, reinterpret_cast<const std::uint8_t*>(&to), shown, 200, false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shown + 1), shown[0]), longUser + ",OtherSite");
    kernel::CloseObjDefault(notice, kernel::kUnlinkNone);
}

// The attachments of the message delivered to user (the first item of the mailbox): each
// record's file name with the bytes of its data and resource forks.
std::vector<std::tuple<std::string, std::string, std::string>> DeliveredAttachments(const NameID& user) {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    MailboxTarget target;
    EXPECT_EQ(Services().UserMailbox(user, &target), 0);
    kernel::OCB* box = nullptr;
    EXPECT_EQ(kernel::ObjOpen(target.container, &box, 1, 0, 0), 0);
    if (!box) return out;
    kernel::ItemRec item{};
    std::uint32_t offset = 0;
    EXPECT_EQ(kernel::ReadItemRec(*box->ofr, 0, &offset, item), 0);
    kernel::CloseObjDefault(box, kernel::kUnlinkNone);
    kernel::ObjSpec spec{};
    spec.volume = item.objVolume;
    spec.fileNumber = item.objFile;
    std::memcpy(spec.name, item.objName, sizeof spec.name);
    spec.kind = item.kind;
    kernel::OCB* msg = nullptr;
    EXPECT_EQ(kernel::ObjOpen(spec, &msg, 1, 0, 0), 0);
    if (!msg) return out;
    const int count = kernel::DocHeaderOf(msg->ofr).count7;
    for (int i = 0; i < count; ++i) {
        kernel::AttachmentRec rec{};
        EXPECT_EQ(kernel::ObjReadData(msg->ofr, msg->objType, 7, i * std::int32_t(sizeof rec), sizeof rec, &rec), 0);
        kernel::ObjSpec file{};
        file.volume = rec.volume;
        file.fileNumber = rec.fileNumber;
        std::memcpy(file.name, rec.name, sizeof file.name);
        std::string forks[2];
        for (int fork = 0; fork < 2; ++fork) {
            kernel::OFRFile* f = nullptr;
            EXPECT_EQ(kernel::ObjectStore().Open(file, 1, fork, &f), 0);
            std::unique_ptr<kernel::OFRFile> owned(f);
            std::uint32_t length = 0;
            if (f && f->GetLength(&length) == 0) {
                forks[fork].resize(length);
                EXPECT_EQ(f->ReadAt(0, forks[fork].data(), length), 0);
            }
        }
        out.emplace_back(std::string(reinterpret_cast<const char*>(rec.fileName + 1), rec.fileName[0]), forks[0],
                         forks[1]);
    }
    kernel::CloseObjDefault(msg, kernel::kUnlinkNone);
    return out;
}

// Attachments are rebuilt as files beside the message, byte for byte and across many of the
// partner's blocks; one the partner cannot send is skipped and the message still arrives.
TEST_F(GatewayStoreTest, AttachmentsAreRebuiltAndAFailedOneIsSkipped) {
    std::string binary(3000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = char((i * 7) & 0xFF);
    Partner partner;
    Node files = Message("With files");
    files.author = "ben";
    files.names = {"ann"};
    files.attachments = {{"picture.gif", binary, false, "rsrc"}, {"lost.txt", "gone", true}, {"note.txt", "", false}};
    partner.root.children.assign(5, Container(24, {}));
    partner.root.children[4].children = {files};
    ASSERT_EQ(Run(partner), 0);
    EXPECT_EQ(Subjects(ann), std::vector<std::string>{"With files"});
    using Got = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(DeliveredAttachments(ann), (std::vector<Got>{{"picture.gif", binary, "rsrc"}, {"note.txt", "", ""}}));
    EXPECT_TRUE(partner.root.children[4].children.empty());
}

// The scheduler starts runs on an in-process link pair whose far end the scripted partner
// answers; a silent partner's end can be cut, so nothing more crosses.
class LinkedRuns : public GatewayServices {
public:
    LinkedRuns(GatewayTable& table, GWServerSite& site, const NameID& gate) : table_(table), site_(site), gate_(gate) {}
    int FindSession(const GatewayRecord&) override { return 1; }
    Result StartSession(int, int index) override {
        run.reset();
        far.reset();
        std::unique_ptr<comm::CTWP> near;
        comm::LinkSettings settings;
        if (Result r = comm::CreateTWPConnection(near, 0, settings, {}, 0)) return r;
        if (Result r = comm::CreateTWPConnection(far, 0, settings, {}, 0)) return r;
        if (Result r = comm::JoinInProcess(*near, *far, 3500)) return r;
        far->SetPackedFlag(true);
        run = std::make_unique<GatewayRun>(table_, index, std::move(near), site_, gate_, "gw", "pw");
        ++starts;
        return 0;
    }
    void LogError(const std::string& text, Result code) override {
        errors.push_back(code);
        lines.push_back(text);
    }
    void Debug(const std::string&) override {}
    void NotifyAdmin(int list, int form, Result) override { notices.emplace_back(list, form); }

    // Steps the run and the partner until the run ends: its outcome, or -1 past the cap.
    Result Drive(Partner& partner, std::uint32_t now) {
        for (int round = 0; round < 100000; ++round) {
            if (answering) {
                far->Idle();
                std::uint8_t buffer[comm::kMaxMessage];
                int type = 0;
                bool packed = false;
                if (far->Receive(type, buffer, packed) == 0 && type) partner.Send(type, buffer, far->LastLength());
                for (; !partner.replies.empty(); partner.replies.pop_front()) {
                    auto& [code, bytes] = partner.replies.front();
                    std::uint8_t out[comm::kMaxMessage] = {};
                    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
                    far->SendWithLength(code, out, int(bytes.size()), true);
                }
            }
            if (!run->Step(now)) return run->Outcome();
            if (!answering) clock->AdvanceTicks(60);
        }
        ADD_FAILURE() << "the gateway run did not end";
        return -1;
    }

    std::unique_ptr<comm::CTWP> far;
    std::unique_ptr<GatewayRun> run;
    bool answering = true;
    int starts = 0;
    std::vector<Result> errors;
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> notices;  // string list and form of each notice
    platform::ManualClock* clock = nullptr;

private:
    GatewayTable& table_;
    GWServerSite& site_;
    NameID gate_;
};

TEST_F(GatewayStoreTest, ADueGatewayRunsOnItsLinkAndAFailedRunIsRetried) {
    GWServerSite site(100, "HomeSite", nullptr);
    GatewayTable table;
    LinkedRuns runs(table, site, gate);
    runs.clock = &clock;
    ASSERT_EQ(table.Init(4, &runs), 0);
    GatewayRecord def;
    def.name = "PartnerGate";
    def.accountName = "PartnerGate";
    def.passMode = 1;  // the partner's mailbox pass
    def.retryLimit = 3;
    def.retryDelay = 600;
    int index = table.Add(&def);
    ASSERT_GE(index, 0);
    const std::uint32_t now = 3'000'000'000u;

    Partner partner;
    Node hello = Message("Hello", "From the other site");
    hello.author = "ben";
    hello.names = {"ann"};
    partner.root.children.assign(5, Container(24, {}));
    partner.root.children[4].children = {hello};

    // The partner stops answering after the login: the run ends with 3002 and is due again
    // after the retry delay, the message still with the partner.
    runs.answering = false;
    ASSERT_EQ(table.ForceRun(index, now), 0);
    ASSERT_EQ(runs.starts, 1);
    EXPECT_EQ(table.At(index)->slotState, kGwSlotRunning);
    EXPECT_EQ(runs.Drive(partner, now), 3002);
    EXPECT_EQ(table.At(index)->slotState, kGwSlotIdle);
    EXPECT_EQ(table.At(index)->retryCount, 1);
    EXPECT_EQ(table.At(index)->nextRun, now - 1 + 600);
    EXPECT_EQ(partner.root.children[4].children.size(), 1u);

    // Not before its time; then the retry takes the message once.
    table.Scheduler(now + 100);
    EXPECT_EQ(runs.starts, 1);
    runs.answering = true;
    table.Scheduler(now + 600);
    ASSERT_EQ(runs.starts, 2);
    EXPECT_EQ(runs.Drive(partner, now + 600), 0);
    EXPECT_EQ(runs.run->Client().MessagesStored(), 1);
    EXPECT_EQ(table.At(index)->slotState, kGwSlotIdle);
    EXPECT_EQ(table.At(index)->retryCount, 0);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Subjects(ann), std::vector<std::string>{"Hello"});
    EXPECT_TRUE(partner.root.children[4].children.empty());

    // A stop request ends a run at once; it is not retried and logs no failure.
    runs.errors.clear();
    ASSERT_EQ(table.ForceRun(index, now + 700), 0);
    ASSERT_EQ(runs.starts, 3);
    ASSERT_EQ(table.SetStopFlag("PartnerGate", true, now + 700), 0);
    EXPECT_EQ(runs.Drive(partner, now + 700), 3010);
    EXPECT_EQ(table.At(index)->slotState, kGwSlotIdle);
    EXPECT_EQ(table.At(index)->retryCount, 0);
    // Only lines without a failure code (the run's end) were logged.
    EXPECT_EQ(std::count(runs.errors.begin(), runs.errors.end(), Result(0)), std::ptrdiff_t(runs.errors.size()));
    EXPECT_EQ(Subjects(ann), std::vector<std::string>{"Hello"});
}

// The volume a message is stored on runs short of disk space: the message in hand is stored,
// the run stops with the administrator told, and what the partner still holds stays there.
TEST_F(GatewayStoreTest, LowDiskSpaceWhereTheMessageGoesStopsTheRun) {
    GWServerSite site(100, "HomeSite", nullptr);
    GatewayTable table;
    LinkedRuns runs(table, site, gate);
    runs.clock = &clock;
    ASSERT_EQ(table.Init(4, &runs), 0);
    GatewayRecord def;
    def.name = "PartnerGate";
    def.accountName = "PartnerGate";
    def.passMode = 1;
    int index = table.Add(&def);
    ASSERT_GE(index, 0);
    const std::uint32_t now = 3'000'000'000u;
    Partner partner;
    Node first = Message("First"), second = Message("Second");
    first.names = second.names = {"ann"};
    partner.root.children.assign(5, Container(24, {}));
    partner.root.children[4].children = {first, second};

    kernel::VolumeTable* volumes = kernel::ServerVolumeTable();
    ASSERT_TRUE(volumes && ann.number >= 1 && ann.number <= volumes->count);
    kernel::VolumeEntry& home = volumes->entries[ann.number - 1];
    home.flags |= kernel::kVolLowSpace;
    ASSERT_EQ(table.ForceRun(index, now), 0);
    EXPECT_EQ(runs.Drive(partner, now), 0);
    home.flags &= std::uint8_t(~kernel::kVolLowSpace);
    EXPECT_EQ(runs.run->Client().MessagesStored(), 1);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Subjects(ann), std::vector<std::string>{"First"});
    ASSERT_EQ(partner.root.children[4].children.size(), 1u);
    EXPECT_EQ(partner.root.children[4].children[0].subject, "Second");
    EXPECT_NE(std::find(runs.lines.begin(), runs.lines.end(), "Gateway stopped. No disk space."), runs.lines.end());
    EXPECT_EQ(runs.notices, (std::vector<std::pair<int, int>>{{1260, 831}}));

    // With room again the next run takes the rest.
    ASSERT_EQ(table.ForceRun(index, now + 10), 0);
    EXPECT_EQ(runs.Drive(partner, now + 10), 0);
    while (MTADeliver()) {
    }
    EXPECT_EQ(Subjects(ann), (std::vector<std::string>{"First", "Second"}));
    EXPECT_TRUE(partner.root.children[4].children.empty());
}

}  // namespace
}  // namespace tw::mta
