// Batch verbs that work on the store and on the multi-site entries: NEW makes
// conferences, folders and documents along ':' paths (read back by the python
// container reader), LINK puts a counted link on a user's desktop or into a
// container, SGW, XS and DELALL select remote names and routes by site, gateway
// and the time of the last synchronisation start.
#include <map>
#include <utility>

#include "StoreFixture.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/Users.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::directory {
namespace {

const BatchSender kAdmin{false, "", false, true, true};

class ClockedServices : public TestUserServices {
public:
    std::uint32_t Now() override { return now; }
    std::uint32_t now = 3'900'000'000u;
};

class BatchStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetUserServices(&clocked);
        kernel::SetSystemVolume(kVol, Root());
        ASSERT_EQ(kernel::MakeVolumeContainer(kVol, &root), 0);
    }
    // The python reader's lines for the container file of a folder.
    std::string Listing(std::uint32_t folder) { return Python("container " + HostPath(folder, "ENInfo")); }
    ClockedServices clocked;
    kernel::ObjSpec root{};
};

TEST_F(BatchStoreTest, NewMakesObjectsAlongPaths) {
    std::string reply = BatchAdminRun(
        "NEW \"\" Projects \"all projects\" Conference 3 10 20\n"
        "NEW Projects Specs \"\" Folder\n"
        "NEW projects:specs Plan \"the plan\" Document\n"
        "NEW Projects:Nowhere Lost\n"
        "NEW \"\" Projects \"\" Conference\n"
        "NEW \"\" Odd \"\" NoSuchType\n"
        "NEW \"\" Far \"\" Folder 40000\n"
        "NEW \"" + std::string(256, 'p') + "\" Long\n",
        kBatchAdmin, kAdmin);
    for (const char* want : {"Could not find 'Nowhere'", "New 'Lost' failed. Error = 1081",
                             "New 'Projects' failed. Error = 1031", "New 'Odd' failed. Error = 1014",
                             "New 'Far' failed. Error = 1028", "failed. Error = 1028"})
        EXPECT_NE(reply.find(want), std::string::npos) << want << " in " << reply;
    EXPECT_EQ(reply.find("New 'Specs' failed"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("New 'Plan' failed"), std::string::npos) << reply;

    // The root lists the conference alone; the conference the folder; the folder the document.
    std::string top = Listing(root.fileNumber);
    EXPECT_NE(top.find("exact=1 "), std::string::npos) << top;
    EXPECT_NE(top.find("\nProjects 1 "), std::string::npos) << top;
    // The conference's directory entry names its folder.
    int status = 0;
    ODEntry conf;
    ASSERT_EQ(ODFindByName(U(P("Projects")), &status, &conf, kODFlagExtended), 0);
    ASSERT_NE(status, 0);
    EXPECT_EQ(conf.kind, kODKindConference);
    std::string projects = Listing(conf.link);
    EXPECT_NE(projects.find("\nSpecs 2 "), std::string::npos) << projects;
    // The item record carries the text and the three numbers.
    std::vector<std::uint8_t> info;
    ASSERT_EQ(ReadFileByName(kVol, root.fileNumber, "ENInfo", &info), 0);
    kernel::ItemRec rec;
    std::memcpy(&rec, info.data() + kernel::kDirHeaderSize, sizeof rec);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.text + 1), rec.text[0]), "all projects");
    EXPECT_EQ(int{rec.value20}, 3);
    EXPECT_EQ(std::uint32_t{rec.value16}, 10u | (20u << 16));
}

TEST_F(BatchStoreTest, LinkCountsAReferenceThatSurvivesTheUsersDeletion) {
    kernel::UserProfile p{};
    ODEntry alice = Entry(kODKindUser, "Alice", "Ann", "", "alice");
    ASSERT_EQ(CreateUser(alice, p, 0), 0);
    std::string reply = BatchAdminRun(
        "NEW \"\" Shelf \"\" Folder\n"
        "NEW Shelf Plan \"the plan\" Document\n"
        "LINK User alice Shelf:Plan\n"
        "LINK Path Shelf Shelf:Plan\n"
        "LINK User nobody Shelf:Plan\n"
        "LINK Path Shelf Shelf:Missing\n"
        "LINK Sideways Shelf Shelf:Plan\n",
        kBatchAdmin, kAdmin);
    EXPECT_NE(reply.find("Link failed. Error = 1003"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Could not find 'Missing'"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Link failed. Error = 1028"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("Link failed. Error = 0"), std::string::npos) << reply;

    std::vector<std::uint8_t> info;
    ASSERT_EQ(ReadFileByName(kVol, root.fileNumber, "ENInfo", &info), 0);
    kernel::ItemRec shelf;
    std::memcpy(&shelf, info.data() + kernel::kDirHeaderSize, sizeof shelf);
    std::string listing = Listing(shelf.objFile);
    // The document and its link in the same folder, and the link on alice's desktop.
    EXPECT_NE(listing.find("documents=2"), std::string::npos) << listing;
    ODEntry found;
    ASSERT_EQ(FindUserEntry(U(P("alice")), &found), 0);
    EXPECT_NE(Listing(found.link).find("\nPlan 22 "), std::string::npos);
    // Three references: the document's own and two links.
    std::vector<std::uint8_t> folderInfo;
    ASSERT_EQ(ReadFileByName(kVol, shelf.objFile, "ENInfo", &folderInfo), 0);
    kernel::ItemRec plan;
    std::memcpy(&plan, folderInfo.data() + kernel::kDirHeaderSize, sizeof plan);
    const std::string planName(reinterpret_cast<char*>(plan.objName + 1), plan.objName[0]);
    EXPECT_EQ(CountOf(kVol, plan.objFile, planName.c_str()), 3);
    // Deleting alice drops her link's reference; the document stays.
    EXPECT_NE(BatchAdminRun("DEL alice\n", kBatchAdmin, kAdmin).find("Del: Deleted 'alice'"), std::string::npos);
    EXPECT_EQ(CountOf(kVol, plan.objFile, planName.c_str()), 2);
}

// Fields written into a stored form and read back: replace keeps one copy of each field and
// values above 32767 whole; append adds after the given length.
TEST_F(BatchStoreTest, FieldsPutIntoAStoredFormReadBack) {
    struct TW_PACKED Rec {
        unsigned char name[24];
        std::uint32_t big;
        std::uint16_t small;
        std::uint16_t bits;
    };
    static const FieldTableEntry table[] = {
        {1001, kFieldText, kWireText, 0, 23}, {1002, kField32, kWireLong, 24, 0},
        {1003, kField16, kWireShort, 28, 0},  {1004, kFieldBit16, kWireShort, 30, 3},
        {0, 0, 0, 0, 0}};
    OpenObject root;
    std::string missing;
    ASSERT_EQ(OpenStorePath("", &root, nullptr, &missing), 0);
    const long numbers[3] = {0, 0, 0};
    kernel::ObjSpec form{};
    ASSERT_EQ(CreateStoredObject(*root.ocb, kernel::kObjFormDoc, "Form", "", numbers, &form), 0);
    root.Close();
    Rec a{};
    ODSetText(a.name, 23, "first");
    a.big = 0x12345678;
    a.small = 7;
    a.bits = 1 << 3;
    ASSERT_EQ(WriteObjectFields(form, &a, sizeof a, table), 0);
    Rec b = a;
    ODSetText(b.name, 23, "second value");
    b.big = 40000;
    b.bits = 0;
    ASSERT_EQ(WriteObjectFields(form, &b, sizeof b, table), 0);
    Rec back{};
    int stored = 0;
    ASSERT_EQ(GetObjectFields(form, -1, FieldTarget{&back, sizeof back, table}, FieldTarget{}, &stored), 0);
    EXPECT_EQ(stored, 4) << "each field once";
    EXPECT_EQ(std::memcmp(&back, &b, sizeof b), 0);
    // Append after the stored fields: the reader then meets each id twice, the later one last.
    OpenObject doc;
    ASSERT_EQ(kernel::ObjOpen(form, &doc.ocb, 3, 0, 0), 0);
    std::size_t length = kernel::DocHeaderOf(doc.ocb->ofr).length20;
    const std::size_t before = length;
    ASSERT_EQ(PutObjectFields(*doc.ocb, &a, sizeof a, table, &length, kFieldsAppend), 0);
    EXPECT_EQ(std::size_t{kernel::DocHeaderOf(doc.ocb->ofr).length20}, length);
    EXPECT_GT(length, before);
    std::size_t past = length + 1;
    EXPECT_EQ(PutObjectFields(*doc.ocb, &a, sizeof a, table, &past, kFieldsAppend), 1020);
    doc.Close();
    ASSERT_EQ(GetObjectFields(form, -1, FieldTarget{&back, sizeof back, table}, FieldTarget{}, &stored), 0);
    EXPECT_EQ(stored, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.name + 1), back.name[0]), "first");
    EXPECT_EQ(std::uint32_t{back.big}, std::uint32_t{a.big});
    EXPECT_EQ(int{back.bits}, int{a.bits});
    // A folder has no field part.
    OpenObject folder;
    ASSERT_EQ(OpenStorePath("", &folder, nullptr, &missing), 0);
    EXPECT_EQ(PutObjectFields(*folder.ocb, &a, sizeof a, table, &length, kFieldsReplace), 1014);
}

// The data an extension asks the server for: names, files of the post office, the session's
// user and its groups.
TEST_F(BatchStoreTest, ExtensionDataSelectors) {
    auto get = [](const char* sel, const void* key, std::vector<std::uint8_t>* out, std::int32_t size = 300) {
        out->assign(std::size_t(size), 0xEE);
        return DBGetData(TWDB_SELECTOR(sel[0], sel[1], sel[2], sel[3]), key, out->data(), size);
    };
    std::uint32_t dbext = 0, conf = 0;
    ASSERT_EQ(MakeFolder(kVol, Root(), "DBEXT", &dbext), 0);
    ASSERT_EQ(MakeFile(kVol, dbext, "conf.txt", {'h', 'e', 'l', 'l', 'o'}, &conf), 0);
    ODEntry bob = User("Builder", "Bob", "bob");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(bob, p, 0), 0);
    ASSERT_EQ(FindUserEntry(U(P("bob")), &bob), 0);
    std::vector<std::uint8_t> out;
    DBSetSessionData(nullptr);

    ASSERT_EQ(get("dbSF", nullptr, &out), 0);
    std::uint32_t number;
    std::memcpy(&number, out.data() + 2, 4);
    EXPECT_EQ(number, dbext);
    EXPECT_EQ(out[38], TWDB_REF_FOLDER);
    const unsigned char path[] = "\x0e" "DBEXT\\conf.txt";
    ASSERT_EQ(get("dbPF", path, &out), 0);
    std::memcpy(&number, out.data() + 2, 4);
    EXPECT_EQ(number, conf);
    EXPECT_EQ(out[38], TWDB_REF_FILE);
    std::vector<std::uint8_t> ref(out.begin(), out.begin() + TWDB_FILE_REF_SIZE), text;
    ASSERT_EQ(get("dbFP", ref.data(), &text, 3), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()), "hel") << "cut to the caller's size";
    ASSERT_EQ(get("dbFP", ref.data(), &text), 0);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 6), std::string("hello\xEE", 6)) << "nothing past the file";
    for (const char* bad : {"\x05" "DBEXT", "\x06" "nope:x", "\x15" "DBEXT:conf.txt:deeper"})
        EXPECT_EQ(get("dbPF", bad, &out), 4105) << bad + 1;

    const std::uint32_t cid = bob.cid;
    ASSERT_EQ(get("dbCN", &cid, &out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 1), out[0]), "Bob Builder");
    std::uint32_t id;
    std::memcpy(&id, out.data() + TWDB_NAME_ID_AT, 4);
    EXPECT_EQ(id, cid);
    EXPECT_EQ(out[TWDB_NAME_KIND_AT], kODKindUser);
    EXPECT_EQ(out[TWDB_NAME_RECORD_SIZE], 0xEE) << "263 bytes and no more";
    const std::uint32_t nobody = 4242;
    EXPECT_EQ(get("dbCN", &nobody, &out), 1003);
    // The session's own selectors need a session.
    const unsigned char telecom[] = "\x0d" "Telecom Users";
    EXPECT_EQ(get("dbPM", telecom, &out), 1017);
    DBSessionData session;
    session.groups = {std::uint8_t(FindPrivGroup(telecom))};
    session.homeVolume = kVol;
    session.homeFolder = bob.link;
    DBSetSessionData(&session);
    ASSERT_EQ(get("dbPM", telecom, &out), 0);
    EXPECT_EQ(out[0] | (out[1] << 8), 1);
    const unsigned char network[] = "\x0d" "Network Users";
    ASSERT_EQ(get("dbPM", network, &out), 0);
    EXPECT_EQ(out[0] | (out[1] << 8), 0);
    const unsigned char none[] = "\x04" "None";
    EXPECT_EQ(get("dbPM", none, &out), 1048);
    ASSERT_EQ(get("dbUF", nullptr, &out), 0);
    std::memcpy(&number, out.data() + 2, 4);
    EXPECT_EQ(number, std::uint32_t{bob.link});
    DBSetSessionData(nullptr);
}

// A gateway table of one gateway leading to site 42, "Farsite".
class OneGateway : public BatchMultiSite {
public:
    bool FindGateway(std::uint16_t id, std::uint32_t number, BatchGateway* out) override {
        if (id != gw.id || number != gw.number) return false;
        *out = gw;
        return true;
    }
    bool FindGatewayByName(const std::string& name, BatchGateway* out) override {
        if (name != gw.name) return false;
        *out = gw;
        return true;
    }
    bool FindSite(const std::string& name, std::uint32_t* site) override {
        if (name != "Farsite") return false;
        *site = 42;
        return true;
    }
    bool SiteName(std::uint32_t site, std::string* name) override {
        if (site != 42) return false;
        *name = "Farsite";
        return true;
    }
    bool SiteRoute(std::uint32_t site, BatchGateway* via) override {
        if (site != 42) return false;
        *via = gw;
        return true;
    }
    void StartGatewaySync(std::uint32_t site, const BatchGateway& via) override { syncs.push_back(site); }
    BatchGateway gw{7, 70, 42, "GW1"};
    std::vector<std::uint32_t> syncs;
};

// A gateway defined without its partner's site id: the names of its syncs carry the site the
// sync names, and each sync renews the last one's names instead of adding to them: a name
// keeps its id, and is there once also before the sync's DELALL.
TEST_F(BatchStoreTest, SyncsThroughAGatewayWithoutSiteIdReplaceTheirNames) {
    OneGateway multi;
    SetBatchMultiSite(&multi);
    BatchSender gateway{true, "", true, false, false, 7, 70, 0};
    const std::string names = "PW\nXS 42\nAN \"Rem A\" \"\" \"\" \"\" 11\n";
    std::vector<RemoteStamp> found;
    std::vector<std::uint32_t> ids;
    for (const std::string& sync : {names + "DELALL Remote 42 +t\n", names, names + "DELALL Remote 42 +t\n"}) {
        clocked.now += 100;
        std::string reply = BatchAdminRun(sync, kBatchNone, gateway);
        ASSERT_EQ(reply.find("Error"), std::string::npos) << reply;
        found.clear();
        ODRetrieval s;
        ODInitRetrieval(s);
        int status = 0;
        ODEntry e;
        Result r = ODBeginNameSearch(&status, &e, s, kODFlagKind8 | kODFlagExtended);
        while (r == 0 && status != 0) {
            found.emplace_back();
            GetRemoteStamp(e, &found.back());
            ids.push_back(std::uint32_t(e.cid));
            if (status == 1) break;
            r = ODRetrieveNext(s, &status, &e);
        }
        ODAbortRetrieval(s);
        ASSERT_EQ(found.size(), 1u) << sync;
        EXPECT_EQ(found[0].site, 42u);
        EXPECT_EQ(found[0].number, 11u);
        EXPECT_EQ(found[0].time, clocked.now) << "renewed by the sync";
        EXPECT_EQ(ids.back(), ids.front()) << sync;
    }
}

TEST_F(BatchStoreTest, DelAllSelectsBySiteGatewayAndSyncTime) {
    OneGateway multi;
    SetBatchMultiSite(&multi);
    BatchSender gateway{true, "", true, false, false, 7, 70, 42};
    auto names = [] {
        std::map<std::string, RemoteStamp> out;
        ODRetrieval s;
        ODInitRetrieval(s);
        int status = 0;
        ODEntry e;
        Result r = ODBeginNameSearch(&status, &e, s, kODFlagKind8 | kODFlagKind10 | kODFlagExtended);
        while (r == 0 && status != 0) {
            GetRemoteStamp(e, &out[std::string(reinterpret_cast<char*>(e.lastName + 1), e.lastName[0])]);
            if (status == 1) break;
            r = ODRetrieveNext(s, &status, &e);
        }
        ODAbortRetrieval(s);
        return out;
    };
    // Old entries through the gateway, one added by the administrator, one of another site.
    std::string reply = BatchAdminRun(
        "PW\nAN \"Rem Old\" \"\" \"\" \"\" \"\" 11\nAR \"Route Old\" 42 1\nAR \"Route Nine\" 9 1\n", kBatchNone, gateway);
    ASSERT_EQ(reply.find("Error"), std::string::npos) << reply;
    reply = BatchAdminRun("ADD remote \"Rem Admin\" \"\" \"\" \"\" Farsite 12\nADD remote \"Rem X\" \"\" \"\" \"\" Nosite 1\n"
                          "ADD remote \"Rem Y\" \"\" \"\" \"\" Farsite 1 NoGW\n",
                          kBatchAdmin, kAdmin);
    EXPECT_NE(reply.find("Add: Site Nosite not found"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Add: Gateway NoGW not found"), std::string::npos) << reply;
    auto before = names();
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before["Rem Old"].site, 42u);
    EXPECT_EQ(before["Rem Old"].gatewayId, 7);
    EXPECT_EQ(before["Rem Old"].number, 11u);
    EXPECT_EQ(before["Rem Admin"].gatewayId, 0);
    EXPECT_EQ(before["Route Nine"].site, 9u);
    // LIST gives a remote name with its own site and number, as ADD reads it back.
    reply = BatchAdminRun("LIST r\n", kBatchAdmin, kAdmin);
    EXPECT_NE(reply.find("ADD remote \"Rem Admin\" \"\" \"\" \"\" \"Farsite\" 12\r"), std::string::npos) << reply;

    // Names an earlier build stored from a gateway's script: its mailbox volume and no number.
    // The gateway's sync still finds its own; another gateway's stay.
    for (const auto& [name, id] : {std::pair<const char*, std::uint16_t>{"Rem Earlier", 7}, {"Rem Elsewhere", 8}}) {
        ODEntry e{};
        e.kind = kODKindRemoteName;
        ODSetText(e.lastName, kODNameMax, name);
        ODSetText(e.userId, kODUserIdMax, name);
        RemoteStamp stamp;
        stamp.gatewayId = id;
        stamp.site = 42;
        stamp.time = clocked.now;
        SetRemoteStamp(e, stamp);
        kernel::UserProfile profile{};
        ASSERT_EQ(CreateUser(e, profile, 0), 0) << name;
    }

    // A synchronisation starts later; a name arrives after it; +t deletes only what is older.
    clocked.now += 100;
    // A directory sync's line names no site: its number follows the names.
    reply = BatchAdminRun("PW\nXS 42\nAN \"Rem New\" \"\" \"\" \"\" \"\" 13\nAN \"Rem Sync\" \"RS\" \"Sam\" \"\" 14\n"
                          "DELALL Remote 42 +t\n",
                          kBatchNone, gateway);
    EXPECT_EQ(multi.syncs, std::vector<std::uint32_t>{42});
    auto after = names();
    EXPECT_EQ(after.count("Rem Old"), 0u);
    EXPECT_EQ(after.count("Rem New"), 1u);
    EXPECT_EQ(after["Rem New"].number, 13u);
    ASSERT_EQ(after.count("Rem Sync"), 1u);
    EXPECT_EQ(after["Rem Sync"].number, 14u);
    EXPECT_EQ(after["Rem Sync"].site, 42u);
    EXPECT_EQ(after.count("Rem Admin"), 1u) << "another gateway's name stays";
    EXPECT_EQ(after.count("Rem Earlier"), 0u);
    EXPECT_EQ(after.count("Rem Elsewhere"), 1u);
    // Route with site 0 takes every site of the gateway.
    BatchAdminRun("PW\nDELALL Route 0\n", kBatchNone, gateway);
    after = names();
    EXPECT_EQ(after.count("Route Old") + after.count("Route Nine"), 0u);
    // SGW makes the administrator's script work for the gateway; bad ids are refused.
    reply = BatchAdminRun("SGW 70000 1\nSGW 7 70\nDELALL Remote 42\nDELALL Nothing 1\n", kBatchAdmin, kAdmin);
    EXPECT_NE(reply.find("SGW: Error 1028"), std::string::npos) << reply;
    EXPECT_NE(reply.find("DELALL: Error 1028"), std::string::npos) << reply;
    after = names();
    EXPECT_EQ(after.count("Rem New"), 0u);
    EXPECT_EQ(after.count("Rem Admin"), 1u);
    // A gateway never runs the administrator's store verbs; without the sync flag XS starts nothing.
    gateway.addressedToSite = false;
    reply = BatchAdminRun("PW\nNEW \"\" Sneaky\nSGW 1 1\nLINK Path \"\" x\nXS 42\n", kBatchNone, gateway);
    for (const char* verb : {"'NEW' not found", "'SGW' not found", "'LINK' not found"})
        EXPECT_NE(reply.find(verb), std::string::npos) << verb << " in " << reply;
    EXPECT_EQ(multi.syncs.size(), 1u);
    SetBatchMultiSite(nullptr);
}

}  // namespace
}  // namespace tw::directory
