// The personal server on a real post office: the typed folders, the registration's stored
// definition and configuration read back as at a restart, the host and its name, the
// configuration form both ways, the route of a name, the administrator's password and name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuietServices.h"
#include "RealStoreFixture.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/Users.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/GatewayDefinition.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayStore.h"
#include "tw/mta/GWTransfer.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSite.h"
#include "tw/mta/PersonalServer.h"
#include "tw/mta/TypedFolders.h"

namespace tw::mta {
namespace {

// Takes the length from the first byte and copies that many characters from the next byte on, so
// the text needs no terminator: the bytes 3, 'p', 'a', 't' give "pat", and a length of 0 gives an
// empty string.
std::string Pascal(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Each test starts from the base fixture's store, a started gateway table and a blank personal
// state, but without typed folders or a registration. A test that needs a registered server
// therefore calls MakeTypedFolders first and Register second; the other order is the failure case
// with 1081. The helpers that read back go to the stored document or the directory at every call,
// so a check after a change sees what was really written.
class PersonalStoreTest : public RealStoreFixture {
protected:
    void SetUp() override {
        RealStoreFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // gateways would be started on a store that was not set up.
        if (HasFatalFailure()) return;
        ASSERT_EQ(ServerGateways().Start(8, &services), 0);
        // The state is reached through a function and outlives the fixture object, so a
        // registration made by an earlier test would still be seen here if it were not
        // overwritten.
        PersonalServerState() = PersonalState{};
    }
    void TearDown() override {
        // A test may have pointed the session at a record on its own stack, which is gone by now.
        // It is cleared before the base class takes the store down, so nothing there can follow
        // the dangling pointer.
        kernel::currentSession = nullptr;
        RealStoreFixture::TearDown();
    }
    // A form document of the top folder holding the record's fields.
    kernel::ObjSpec Form(std::uint16_t form, const void* record, std::size_t size,
                         const directory::FieldTableEntry* table) {
        directory::OpenObject root;
        std::string missing;
        EXPECT_EQ(directory::OpenStorePath("", &root, nullptr, &missing), 0);
        const long numbers[3] = {0, 0, 0};
        kernel::ObjSpec spec{};
        // Lives until the function returns, and so spans both the creation of the document and the
        // writing of its fields.
        ServerFormWrite own;
        // The counter gives each form of a test its own name, Form1, Form2 and so on. It can
        // restart with every test because gtest builds a new fixture object for each one.
        EXPECT_EQ(directory::CreateStoredObject(*root.ocb, kernel::kObjFormDoc, "Form" + std::to_string(++made_), "",
                                                numbers, &spec, form),
                  0);
        root.Close();
        EXPECT_EQ(directory::WriteObjectFields(spec, record, size, table), 0);
        return spec;
    }
    // Registers this server: pat's name, a settings document that is not there, pat's login.
    Result Register() {
        PersonalRegistration reg;
        // The record is handed on as raw bytes with its full size, so it is cleared first and the
        // fields not set below go out as zeros and empty texts.
        std::memset(&reg, 0, sizeof reg);
        directory::ODSetText(reg.userName, 255, "Pat Q Person");
        directory::ODSetText(reg.settings, kGwSettingsNameMax, "Main.tws");
        directory::ODSetText(reg.userId, kGwUserIdMax, "pat");
        directory::ODSetText(reg.password, kGwPasswordMax, "pat1");
        // The result is returned and not asserted, because tests also expect refusals: 1081
        // without the gateways' folder, 1031 when the account is there already.
        return PRARegister(Form(kFormPersonalRegistration, &reg, sizeof reg, PersonalRegistrationFields()));
    }
    // Looks the gateway up again at every call, by its document type and not by name, so it still
    // finds it after PRASetHost has renamed it.
    GatewayRecord& Gateway() {
        GatewayTable& table = ServerGateways().Table();
        GatewayRecord* g = table.At(table.FindDocType());
        EXPECT_NE(g, nullptr);
        // The function returns a reference and needs something to refer to when there is no
        // gateway. The expectation above has failed the test by then, and the blank record only
        // lets it run on without a null dereference.
        static GatewayRecord none;
        return g ? *g : none;
    }
    // The definition the gateway's stored document holds now.
    GatewayDefinition Stored(const std::string& name) {
        kernel::ObjSpec doc{};
        EXPECT_TRUE(GatewayDocument(name, &doc)) << name;
        // Reading starts from the defaults, so a document without any fields could pass for a real
        // definition; the check below that something was stored rules that out.
        GatewayDefinition def = GatewayDefinitionDefaults();
        int stored = 0;
        EXPECT_EQ(directory::GetObjectFields(doc, kFormGateway,
                                             directory::FieldTarget{&def, sizeof def, GatewayDefinitionFields()}, {},
                                             &stored),
                  0);
        EXPECT_GT(stored, 0);
        return def;
    }
    PersonalConfig ConfigOf(const kernel::ObjSpec& spec) {
        PersonalConfig c;
        std::memset(&c, 0, sizeof c);
        int stored = 0;
        // Both targets are the same record: the configuration table and the state table each
        // describe some of its fields, and one read fills both parts.
        EXPECT_EQ(directory::GetObjectFields(spec, kFormPersonalConfig,
                                             directory::FieldTarget{&c, sizeof c, PersonalConfigFields()},
                                             directory::FieldTarget{&c, sizeof c, PersonalStateFields()}, &stored),
                  0);
        return c;
    }
    // The personal user's directory entry.
    directory::ODEntry Personal() {
        PString id;
        directory::ODSetText(id, directory::kODUserIdMax, kPersonalAccount);
        directory::ODEntry e{};
        EXPECT_EQ(directory::FindUserEntry(id, &e), 0);
        return e;
    }
    QuietServices services;
    int made_ = 0;
};

TEST_F(PersonalStoreTest, TypedFoldersAreMadeOnceAndFoundByTheirType) {
    directory::OpenObject folder;
    // 1081 is the answer for something that is not there, here and in the lookups by name further
    // down.
    EXPECT_EQ(OpenTypedFolder(kTypedFolderGateways, &folder), 1081);
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(MakeTypedFolders(), 0);  // the second start finds them
    kernel::ObjSpec seen[2] = {};
    int at = 0;
    for (std::uint32_t type : {kTypedFolderConferences, kTypedFolderGateways}) {
        ASSERT_EQ(OpenTypedFolder(type, &folder), 0) << type;
        EXPECT_EQ(folder.ocb->rightsWord, kTypedFolderAccess);
        seen[at++] = folder.ocb->ofr->spec;
    }
    // The unary plus hands the macro a plain value instead of a reference to the record's field;
    // for byte-sized fields it also makes a failure print a number and not a character.
    EXPECT_NE(+seen[0].fileNumber, +seen[1].fileNumber);
    EXPECT_EQ(OpenTypedFolder(7, &folder), 1081);
    // The top folder lists each typed folder once.
    directory::OpenObject top;
    std::string missing;
    ASSERT_EQ(directory::OpenStorePath("", &top, nullptr, &missing), 0);
    kernel::ItemRec rec;
    int gateways = 0;
    const kernel::DirHeader& h = kernel::DirHeaderOf(top.ocb->ofr);
    // The items of both counts share one index range, from 0 to count1 + count2 - 1. Stopping at
    // count1 would miss the items of the second count, and with them a possible duplicate.
    for (std::int32_t i = 0; i < std::int32_t(h.count1) + h.count2; ++i) {
        std::uint32_t offset = 0;
        ASSERT_EQ(kernel::ReadItemRec(*top.ocb->ofr, i, &offset, rec), 0);
        // The item record of a typed folder carries the folder's type in this field, so the count
        // does not depend on the folder's name. A second folder made by the repeated
        // MakeTypedFolders would bring it to 2.
        if (rec.value142 == kTypedFolderGateways) ++gateways;
    }
    EXPECT_EQ(gateways, 1);
    // Objects are made by name, once; an item is renamed in place.
    ASSERT_EQ(OpenTypedFolder(kTypedFolderGateways, &folder), 0);
    kernel::ObjSpec doc{};
    ServerFormWrite own;
    ASSERT_EQ(CreateInTypedFolder(*folder.ocb, kernel::kObjFormDoc, 1, kFormGateway, "Gate", &doc), 0);
    // "gate" collides with "Gate": names in a folder are compared without case, and a name already
    // taken gives 1080.
    EXPECT_EQ(CreateInTypedFolder(*folder.ocb, kernel::kObjFormDoc, 1, kFormGateway, "gate", &doc), 1080);
    ASSERT_EQ(RenameTypedItem(*folder.ocb, doc, "Other", &rec), 0);
    EXPECT_EQ(Pascal(rec.name), "Other");
    EXPECT_EQ(directory::FindItemNamed(*folder.ocb, "Other", &rec), 0);
    EXPECT_EQ(directory::FindItemNamed(*folder.ocb, "Gate", &rec), 1081);
    // Starts as a copy of the real document's spec, then differs in the file number and in one
    // byte of the name. The rename goes by the spec it is given, so it answers 1081 although the
    // folder does hold an item.
    kernel::ObjSpec stranger = doc;
    stranger.fileNumber += 1000;
    stranger.name[1] ^= 0x20;
    EXPECT_EQ(RenameTypedItem(*folder.ocb, stranger, "X", nullptr), 1081);
}

TEST_F(PersonalStoreTest, AFailedRegistrationLeavesNoAccountAndComesBackToTheAdministrator) {
    EXPECT_EQ(Register(), 1081);  // no gateways' folder
    EXPECT_LT(ServerGateways().Table().FindDocType(), 0);
    PString id;
    directory::ODEntry e{};
    // Both the user's account and the gateway's login must be absent. An account left behind would
    // make the retry at the end of this test fail with 1031, as a second registration does.
    for (const char* account : {kPersonalAccount, kPersonalGatewayLogin}) {
        directory::ODSetText(id, directory::kODUserIdMax, account);
        EXPECT_NE(directory::FindUserEntry(id, &e), 0) << account;
    }
    // The administrator's mailbox holds the form again, with the user id and password used.
    NameID admin{};
    ASSERT_EQ(MTAFindAdmin(&admin), 0);
    MailboxTarget box;
    ASSERT_EQ(Services().UserMailbox(admin, &box), 0);
    directory::OpenObject mailbox;
    ASSERT_EQ(kernel::ObjOpen(box.container, &mailbox.ocb, 3, 0, 0), 0);
    kernel::ItemRec rec;
    ASSERT_EQ(directory::FindItemNamed(*mailbox.ocb, "Registration", &rec), 0);
    mailbox.Close();
    EXPECT_EQ(int(rec.Type()), int(kernel::kObjFormDoc));
    // The spec comes from the item found in the mailbox, not from the form Register made, so the
    // checks and the retry below work on what the administrator would really open.
    const kernel::ObjSpec form = directory::ItemObjSpec(rec);
    PersonalRegistration back;
    std::memset(&back, 0, sizeof back);
    int stored = 0;
    ASSERT_EQ(directory::GetObjectFields(form, kFormPersonalRegistration,
                                         directory::FieldTarget{&back, sizeof back, PersonalRegistrationFields()}, {},
                                         &stored),
              0);
    EXPECT_EQ(Pascal(back.userId), "pat");
    EXPECT_EQ(Pascal(back.password), "pat1");
    EXPECT_EQ(Pascal(back.userName), "Pat Q Person");
    EXPECT_EQ(Pascal(back.settings), "Main.tws");
    // Closed once the cause is mended, it registers.
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(PRARegister(form), 0);
    EXPECT_GE(ServerGateways().Table().FindDocType(), 0);
    // The full name "Pat Q Person" is split on registering, and its last word becomes the entry's
    // last name.
    EXPECT_EQ(Pascal(Personal().lastName), "Person");
}

TEST_F(PersonalStoreTest, RegistrationStoresTheDefinitionAndConfigurationReadBackAtStart) {
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    const GatewayDefinition def = Stored(kPersonalGateway);
    EXPECT_EQ(+def.connType, std::uint32_t(kGwConnDoc));
    EXPECT_EQ(Pascal(def.accountName), kPersonalGatewayLogin);
    EXPECT_EQ(Pascal(def.loginUser), "pat");
    EXPECT_EQ(Pascal(def.primarySettings), "Main.tws");
    EXPECT_EQ(+def.runAtStart, 1);
    EXPECT_EQ(+def.runBeforeShutdown, 1);
    // The document lies in the gateways' folder under the gateway's name.
    directory::OpenObject folder;
    ASSERT_EQ(OpenTypedFolder(kTypedFolderGateways, &folder), 0);
    kernel::ItemRec rec;
    EXPECT_EQ(directory::FindItemNamed(*folder.ocb, kPersonalGateway, &rec), 0);
    // The kept configuration lies in the same folder as the gateway's own document, under a name
    // of its own.
    EXPECT_EQ(directory::FindItemNamed(*folder.ocb, kPersonalConfigDocument, &rec), 0);
    folder.Close();
    // A restart: a new table defined from the stored document, the state from the kept form.
    kernel::ObjSpec doc{};
    ASSERT_TRUE(GatewayDocument(kPersonalGateway, &doc));
    // A separate table, so the checks below cannot be met by the gateway that Register put into
    // the running one.
    GatewayTable again;
    ASSERT_EQ(again.Init(4, &services), 0);
    std::string name;
    ASSERT_EQ(GatewayProcessFile(again, doc, 1000000, true, &name), 0);
    EXPECT_EQ(name, kPersonalGateway);
    const GatewayRecord& g = *again.At(again.FindDocType());
    EXPECT_EQ(g.accountName, kPersonalGatewayLogin);
    EXPECT_EQ(g.retryDelay, 3600u);
    EXPECT_EQ(g.runNow, 1);  // run at start
    // The state is blanked before loading, so the values checked next can only come from the
    // stored configuration.
    PersonalServerState() = PersonalState{};
    ASSERT_EQ(PRALoadConfig(), 0);
    EXPECT_TRUE(PersonalServerState().registered);
    EXPECT_FALSE(PersonalServerState().routeByName);
    EXPECT_EQ(PersonalServerState().adminUser, kPersonalAccount);
    // A second registration finds the account there.
    EXPECT_EQ(Register(), 1031);
}

TEST_F(PersonalStoreTest, TheHostTakesANewSiteIdAndName) {
    EXPECT_EQ(PRASetHost(42, "", nullptr), 1081);  // no remote-access gateway yet
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    // A site id of 0 and an empty name each mean "leave as it is", so this call succeeds and
    // changes nothing.
    ASSERT_EQ(PRASetHost(0, "", nullptr), 0);
    EXPECT_EQ(Gateway().siteId, 0u);
    ASSERT_EQ(PRASetHost(4242, "", nullptr), 0);
    // The new id must arrive in three places: the running table, the stored definition and the
    // personal state. The stored document is still found under the old name because the name
    // passed was empty.
    EXPECT_EQ(Gateway().siteId, 4242u);
    EXPECT_EQ(+Stored(kPersonalGateway).siteId, 4242u);
    EXPECT_EQ(PersonalServerState().hostSiteId, 4242u);
    kernel::ItemRec item;
    // Now only the name changes. The id 0 does not overwrite 4242, which the stored definition
    // still holds below.
    ASSERT_EQ(PRASetHost(0, "SiteM", &item), 0);
    EXPECT_EQ(Pascal(item.name), "SiteM");
    GatewayTable& table = ServerGateways().Table();
    // The gateway is renamed and not added a second time: the new name is found in the table and
    // the old one is gone.
    EXPECT_GE(table.Lookup("SiteM"), 0);
    EXPECT_LT(table.Lookup(kPersonalGateway), 0);
    EXPECT_EQ(Pascal(Stored("SiteM").name), "SiteM");
    EXPECT_EQ(+Stored("SiteM").siteId, 4242u);
    directory::OpenObject folder;
    ASSERT_EQ(OpenTypedFolder(kTypedFolderGateways, &folder), 0);
    EXPECT_EQ(directory::FindItemNamed(*folder.ocb, "SiteM", &item), 0);
    folder.Close();
    // A name another gateway has is refused and changes nothing.
    GatewayRecord other;
    other.name = "Taken";
    other.accountName = "Taken";
    ASSERT_EQ(table.Define(other, 1000), 0);
    EXPECT_EQ(PRASetHost(0, "Taken", nullptr), 1080);
    EXPECT_EQ(Gateway().name, "SiteM");
}

TEST_F(PersonalStoreTest, TheConfigurationFormGoesBothWays) {
    PersonalConfig blank;
    std::memset(&blank, 0, sizeof blank);
    // Made before there is a registration and used again after it: the same blank document is
    // first refused in both directions and then filled in by PRAWriteConfig.
    const kernel::ObjSpec early = Form(kFormPersonalConfig, &blank, sizeof blank, PersonalConfigFields());
    // Writing goes from the server to the form and reading from the form to the server. Both need
    // the remote-access gateway and answer 1081 without it.
    EXPECT_EQ(PRAWriteConfig(early), 1081);
    EXPECT_EQ(PRAReadConfig(early), 1081);
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    ASSERT_EQ(PRAWriteConfig(early), 0);
    PersonalConfig c = ConfigOf(early);
    EXPECT_EQ(Pascal(c.primarySettings), "Main.tws");
    EXPECT_EQ(+c.runMode, 0);  // pass mode 2
    EXPECT_EQ(+c.retryLimit, 1);
    EXPECT_EQ(+c.retryDelay, 3600u);
    EXPECT_EQ(+c.runAtStart, 1);
    EXPECT_EQ(Pascal(c.loginUser), "pat");
    EXPECT_EQ(+c.registered, 1);
    EXPECT_EQ(Pascal(c.adminUser), kPersonalAccount);
    // The administrator changes it: the gateway, its stored definition and the kept
    // configuration follow.
    c.runMode = 1;
    c.demandThreshold = 3;
    c.retryLimit = 5;
    // More than 16 bits can hold: a step that cut the delay to 16 bits would leave 4464, and the
    // check for 70000 would fail.
    c.retryDelay = 70000;
    c.runBeforeShutdown = 0;
    c.routeByName = 1;
    c.hostSiteId = 777;
    c.progressMode = 9;  // out of range: 0
    directory::ODSetText(c.alternateSettings, kGwSettingsNameMax, "Other.tws");
    const kernel::ObjSpec changed = Form(kFormPersonalConfig, &c, sizeof c, PersonalConfigFields());
    {
        // Form wrote only the fields of the configuration table, and its own ServerFormWrite ended
        // when it returned. The state fields go into the same document here under a new one, which
        // ends with this block, before the form is read.
        ServerFormWrite own;
        ASSERT_EQ(directory::WriteObjectFields(changed, &c, sizeof c, PersonalStateFields()), 0);
    }
    ASSERT_EQ(PRAReadConfig(changed), 0);
    const GatewayRecord& g = Gateway();
    EXPECT_EQ(g.passMode, 1);
    EXPECT_EQ(g.demandThreshold, 3);
    EXPECT_EQ(g.retryLimit, 5);
    EXPECT_EQ(g.retryDelay, 70000u);
    EXPECT_EQ(g.runBeforeShutdown, 0);
    EXPECT_EQ(g.siteId, 777u);
    EXPECT_EQ(g.alternateSettings, "Other.tws");
    const GatewayDefinition def = Stored(kPersonalGateway);
    EXPECT_EQ(+def.retryLimit, 5);
    EXPECT_EQ(+def.siteId, 777u);
    EXPECT_EQ(+def.runNow, 0);
    // Blanked and loaded again, to show that the changes reached the kept configuration and not
    // just the state in memory. The progress mode 9 comes back as 0.
    PersonalServerState() = PersonalState{};
    ASSERT_EQ(PRALoadConfig(), 0);
    EXPECT_TRUE(PersonalServerState().routeByName);
    EXPECT_EQ(PersonalServerState().hostSiteId, 777u);
    EXPECT_EQ(PersonalServerState().progressMode, 0);
    // A document of another form is no configuration.
    PersonalRegistration reg;
    std::memset(&reg, 0, sizeof reg);
    directory::ODSetText(reg.userId, kGwUserIdMax, "x");
    // The document exists and has fields, but of the registration form, so the answer is 1014 and
    // not the 1081 of something missing.
    EXPECT_EQ(PRAReadConfig(Form(kFormPersonalRegistration, &reg, sizeof reg, PersonalRegistrationFields())), 1014);
}

TEST_F(PersonalStoreTest, ANameForTheMainSiteGoesByRouteOrGateway) {
    // The route wins when routeByName is set and the site is the host, registered or not.
    // Otherwise a registered server uses its gateway and an unregistered one has no answer. A host
    // id of 0 means no host is known, so site 0 does not match it and the last case falls to the
    // gateway.
    const struct {
        bool registered, routeByName;
        std::uint32_t host, site;
        PersonalRoute route;
    } cases[] = {
        {false, false, 111, 111, PersonalRoute::kNone},
        {true, false, 111, 111, PersonalRoute::kGateway},
        {true, true, 111, 111, PersonalRoute::kRoute},
        {true, true, 111, 222, PersonalRoute::kGateway},
        {false, true, 111, 111, PersonalRoute::kRoute},
        {false, true, 111, 222, PersonalRoute::kNone},
        {true, true, 0, 0, PersonalRoute::kGateway},
    };
    for (const auto& c : cases) {
        PersonalState& state = PersonalServerState();
        state.registered = c.registered;
        state.routeByName = c.routeByName;
        state.hostSiteId = c.host;
        EXPECT_EQ(PRARouteName(c.site), c.route) << c.registered << c.routeByName << " " << c.host << " " << c.site;
    }
}

TEST_F(PersonalStoreTest, AGatewayRunResolvesTheMainSiteByTheConfiguration) {
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    // Gives the host the name and id the cases rely on: "SiteM" is the main site, with id 111,
    // while the route table below knows only "FarSite", with id 333.
    ASSERT_EQ(PRASetHost(111, "SiteM", nullptr), 0);
    MSRouteTable routes;
    MSRoute far;
    far.siteName = "FarSite";
    far.siteId = 333;
    far.hops = 2;
    ASSERT_STRNE(routes.Update(far), "");
    GWServerSite site(222, "SiteP", &routes);
    const struct {
        bool registered, routeByName;
        std::string site;
        bool gateway;  // resolved to the remote-access gateway's mailbox account
        bool routed;   // resolved at all
    } cases[] = {
        {true, false, "SiteM", true, true},
        {true, false, "sitem", true, true},      // without case
        {true, false, "FarSite", true, true},    // a registered server sends every site's mail to its host
        {true, true, "SiteM", false, false},     // by route: there is none to the host
        {true, true, "FarSite", true, true},     // only the host goes by its route
        {false, true, "FarSite", false, true},   // the route as on any server
        {false, false, "SiteM", false, false},
        {false, false, "Nowhere", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site + (c.registered ? " registered" : "") + (c.routeByName ? " by name" : ""));
        // Only the two flags change between cases. The gateway and its account stay as Register
        // made them, so "SiteM" goes unresolved in the unregistered case because of the flags and
        // not because the gateway is gone. With both flags set it is the host and must go by
        // route; the table has none, and the gateway is not used instead.
        PersonalState& state = PersonalServerState();
        state.registered = c.registered;
        state.routeByName = c.routeByName;
        directory::NameID entry{};
        EXPECT_EQ(site.RouteTo(c.site, &entry), c.routed);
        if (c.gateway) {
            // The expected account is looked up by its login name, and must be found exactly once,
            // so the test does not depend on the ids the directory gives out.
            std::vector<directory::NameID> account = site.LookupName(kPersonalGatewayLogin, kRcptGateway, 1);
            ASSERT_EQ(account.size(), 1u);
            EXPECT_EQ(std::uint32_t{entry.id}, std::uint32_t{account[0].id});
            EXPECT_EQ(+entry.number, +account[0].number);
        } else if (c.routed) {
            EXPECT_EQ(+entry.kind, kRcptRoute);
        }
    }
}

// Without the personal configuration a run's "user,site" goes by the site's name: a route
// whose entry names a gateway's mailbox is delivered into that gateway's account; a route no
// gateway here carries is addressed as its own entry, which delivery answers with a notice.
TEST_F(PersonalStoreTest, ARoutedNameGoesToTheGatewayItsRouteNames) {
    NameID account{};
    ASSERT_EQ(po->DirectoryUser("To West", "toWest", &account), 0);
    const std::uint32_t accountId = account.id;
    GatewayRecord west;
    west.name = "West";
    west.accountName = "toWest";
    // Volume and id together tie the gateway to the account made above; a route names its gateway
    // by the same pair.
    west.mailboxVolume = std::int16_t(account.number);
    west.mailboxId = accountId;
    west.accountUserId = accountId;
    west.siteId = 100;
    ASSERT_GE(ServerGateways().Table().Add(&west), 0);
    MSRouteTable routes;
    MSRoute far;
    far.siteName = "Far";
    far.siteId = 333;
    far.hops = 2;
    far.id = 9000;
    far.volume = account.number;
    // Volume and link match the mailbox of "West", so mail for "Far" ends in that gateway's
    // account.
    far.link = accountId;
    ASSERT_STRNE(routes.Update(far), "");
    MSRoute lost = far;
    lost.siteName = "Lost";
    lost.siteId = 444;
    lost.id = 9001;
    // One past the account's id, which is no gateway's mailbox here. The name then resolves to the
    // route itself, with id 9001, and the entry keeps this link.
    lost.link = accountId + 1;
    ASSERT_STRNE(routes.Update(lost), "");
    GWServerSite site(222, "Here", &routes);
    const struct {
        const char* site;
        bool routed;
        int kind;
        std::uint32_t id;
        const char* name;  // of a route's own entry
    } cases[] = {
        {"far", true, kRcptGateway, accountId, nullptr},
        {"West", true, kRcptGateway, accountId, nullptr},
        {"Lost", true, kRcptRoute, 9001, "Lost"},
        {"Nowhere", false, 0, 0, nullptr},
    };
    // "far" is found without regard to case, and "West" has no route at all but is the gateway's
    // own name. The personal state is still blank from SetUp, so neither flag plays a part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        NameID entry{};
        EXPECT_EQ(site.RouteTo(c.site, &entry), c.routed);
        // An unresolved name makes no promise about the entry, so its fields are not looked at.
        if (!c.routed) continue;
        EXPECT_EQ(+entry.kind, c.kind);
        EXPECT_EQ(std::uint32_t{entry.id}, c.id);
        if (c.name) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name + 1), entry.name[0]), c.name);
            EXPECT_EQ(EntryLink(entry), accountId + 1);
        }
    }
}

TEST_F(PersonalStoreTest, TheAdministratorSavesANewPassword) {
    EXPECT_EQ(PRASaveAdminPassword("a", "b"), 1003);  // not registered: no administrator
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    // Goes from the directory entry to the user's profile on its home volume and takes the
    // password as a Pascal text at a fixed byte offset. The profile is read anew at each call, so
    // the result is the stored password and not a remembered one.
    auto password = [this] {
        const directory::ODEntry e = Personal();
        kernel::UserProfile profile{};
        EXPECT_EQ(directory::ReadUserProfile(std::int16_t(e.homeVolume), e.link, &profile), 0);
        return Pascal(reinterpret_cast<const unsigned char*>(&profile) + directory::kProfPassword);
    };
    EXPECT_EQ(password(), "pat1");
    // No session is set here, and that is accepted; so is a new password equal to the old one.
    EXPECT_EQ(PRASaveAdminPassword("pat1", "pat1"), 0);
    // Thirteen characters are too many: the call answers 1016 and the old password stays.
    EXPECT_EQ(PRASaveAdminPassword("pat1", "thirteen-char"), 1016);
    EXPECT_EQ(password(), "pat1");
    // Another user's session may not.
    kernel::SessionRecord other{};
    directory::ODSetText(other.userName, 15, "someone");
    kernel::currentSession = &other;
    // The old password given is the right one, so the refusal comes from the session's user name
    // alone.
    EXPECT_EQ(PRASaveAdminPassword("pat1", "stolen"), 1029);
    kernel::SessionRecord admin{};
    directory::ODSetText(admin.userName, 15, kPersonalAccount);
    kernel::currentSession = &admin;
    EXPECT_EQ(PRASaveAdminPassword("pat1", "new-pw"), 0);
    // Cleared while both session records still exist, so the pointer does not outlive them.
    kernel::currentSession = nullptr;
    EXPECT_EQ(password(), "new-pw");
}

TEST_F(PersonalStoreTest, TheAdministratorTakesTheMainServersNames) {
    directory::ODEntry main{};
    directory::ODSetText(main.lastName, directory::kODNameMax, "Personne");
    directory::ODSetText(main.firstName, directory::kODNameMax, "Patricia");
    directory::ODSetText(main.initials, directory::kODInitialsMax, "QR");
    EXPECT_EQ(PRAVerifyUserName(main), 1003);
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    // Joins the three name fields with bars, so that a part landing in the wrong field shows up as
    // a difference.
    auto names = [this] {
        const directory::ODEntry e = Personal();
        return Pascal(e.firstName) + "|" + Pascal(e.initials) + "|" + Pascal(e.lastName);
    };
    EXPECT_EQ(names(), "Pat|Q|Person");
    ASSERT_EQ(PRAVerifyUserName(main), 0);
    EXPECT_EQ(names(), "Patricia|QR|Personne");
    ASSERT_EQ(PRAVerifyUserName(main), 0);  // the same names: nothing to do
    EXPECT_EQ(names(), "Patricia|QR|Personne");
}

TEST_F(PersonalStoreTest, TheRemoteAccessRunTakesTheNamesOfTheMainServersIdentity) {
    ASSERT_EQ(MakeTypedFolders(), 0);
    ASSERT_EQ(Register(), 0);
    // The identity as the main server packs it: the name it knows the user by (1004), the
    // initials (1003) and the last name (1001), each a text's wire value (type 0, then the
    // Pascal string in wire text: "Ren\x8e" is "René").
    auto field = [](std::vector<std::uint8_t>& out, int id, const std::string& text) {
        // The id goes out high byte first, and the length counts the value's three leading bytes
        // as well as the text. Initials "QR" under 1003 become 03 EB 00 05 00 00 02 51 52. The
        // length has one byte here, so a text may have at most 252 characters.
        const std::uint8_t head[4] = {std::uint8_t(id >> 8), std::uint8_t(id), 0, std::uint8_t(text.size() + 3)};
        out.insert(out.end(), head, head + 4);
        out.insert(out.end(), {0, 0, std::uint8_t(text.size())});
        out.insert(out.end(), text.begin(), text.end());
    };
    auto identity = [&field](const std::string& name, const std::string& initials, const std::string& last) {
        std::vector<std::uint8_t> fields;
        field(fields, 1004, name);
        field(fields, 1003, initials);
        // An empty last name leaves the whole field out instead of sending one of length zero.
        if (!last.empty()) field(fields, 1001, last);
        // The data head as the client hands it on: ObjID -3, data type 20, the block's length.
        std::vector<std::uint8_t> data(10);
        // Five 16-bit words in the machine's own byte order, unlike the field ids. The last holds
        // the length of the fields with the top bit set: the full identity has 11 + 9 + 15 = 35
        // bytes, which gives 0x8023.
        const std::int16_t head[5] = {-3, 20, 0, 0, std::int16_t(0x8000 | fields.size())};
        std::memcpy(data.data(), head, sizeof head);
        data.insert(data.end(), fields.begin(), fields.end());
        return data;
    };
    auto names = [this] {
        const directory::ODEntry e = Personal();
        return Pascal(e.firstName) + "|" + Pascal(e.initials) + "|" + Pascal(e.lastName);
    };
    // The first name ends in 0x8e, which is é in Mac Roman; the directory is expected to hold
    // 0xe9, so the last case also checks the conversion.
    const std::vector<std::uint8_t> whole = identity("Ren\x8e", "QR", "Personne");
    const struct {
        bool remoteAccess;
        std::vector<std::uint8_t> data;
        // Cutting 5 bytes leaves "Per" of "Personne" while the head still announces all 35 bytes.
        // Nothing may be taken then, not even the first name and initials, which arrived whole.
        std::size_t cut;  // bytes left off the end
        std::string names;
    } cases[] = {
        {false, whole, 0, "Pat|Q|Person"},                          // another gateway's run: nothing taken
        {true, identity("Ren\x8e", "QR", ""), 0, "Pat|Q|Person"},   // no last name: names nobody
        {true, whole, 5, "Pat|Q|Person"},                           // the last name cut off
        {true, whole, 0, "Ren\xe9|QR|Personne"},
    };
    // All cases work on the same directory entry, so the one that changes the names has to come
    // last; the earlier ones each expect the names from the registration.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cut) + (c.remoteAccess ? " remote access" : ""));
        GWServerSite site(222, "SiteP", nullptr);
        site.SetRemoteAccess(c.remoteAccess);
        GWTransfer transfer(site, directory::NameID{}, "SiteM", false);
        transfer.DesktopData(c.data.data(), int(c.data.size() - c.cut));
        EXPECT_EQ(names(), c.names);
    }
}

}  // namespace
}  // namespace tw::mta
