// A gateway defined from its stored definition: the form's fields written into a
// form document of the post office are read back into the gateway table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuietServices.h"
#include "RealStoreFixture.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/mta/GatewayDefinition.h"

namespace tw::mta {
namespace {

// Writes gateway definitions into a post office store as form documents and checks what
// GatewayProcessFile makes of them in the gateway table. A test starts from
// GatewayDefinitionDefaults(), changes the fields it cares about and calls Store, which creates a
// document, writes the fields and returns the spec that GatewayProcessFile reads from. Each test
// has its own table, but definitions processed within one test meet in the same table. The current
// time is passed in as a plain number, so run times can be compared exactly.
class GatewayDefinitionTest : public RealStoreFixture {
protected:
    void SetUp() override {
        RealStoreFixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so without this check a failed
        // base set-up would run on into the table's.
        if (HasFatalFailure()) return;
        ASSERT_EQ(table.Init(4, &services), 0);
    }
    // A stored document of that form holding def's fields.
    kernel::ObjSpec Store(const GatewayDefinition& def, std::uint16_t form = kFormGateway) {
        directory::OpenObject root;
        std::string missing;
        // Store returns a value, and gtest allows fatal assertions only in void functions, so its
        // checks are EXPECTs.
        EXPECT_EQ(directory::OpenStorePath("", &root, nullptr, &missing), 0);
        const long numbers[3] = {0, 0, 0};
        kernel::ObjSpec spec{};
        // The counter gives each document its own name, Gate1, Gate2 and so on, so one test can
        // store the same definition twice.
        EXPECT_EQ(directory::CreateStoredObject(*root.ocb, kernel::kObjFormDoc, "Gate" + std::to_string(++made_), "",
                                                numbers, &spec, form),
                  0);
        root.Close();
        EXPECT_EQ(directory::WriteObjectFields(spec, &def, sizeof def, GatewayDefinitionFields()), 0);
        return spec;
    }
    // Declared before the table, which is given its address in SetUp: members are destroyed in
    // reverse order, so the services outlive the table.
    QuietServices services;
    GatewayTable table;
    int made_ = 0;
};

TEST_F(GatewayDefinitionTest, AStoredDefinitionDefinesTheGatewayAndARedefinitionReplacesIt) {
    GatewayDefinition def = GatewayDefinitionDefaults();
    directory::ODSetText(def.name, kGwNameMax, "SiteB");
    directory::ODSetText(def.loginUser, kGwUserIdMax, "gwa");
    directory::ODSetText(def.loginPassword, kGwPasswordMax, "pw1");
    directory::ODSetText(def.accountName, kGwUserIdMax, "SiteBGate");
    // 255 characters is the most that a one-byte length can count.
    directory::ODSetText(def.primarySettings, kGwSettingsNameMax, std::string(255, 's').c_str());
    directory::ODSetText(def.dbExtension, kGwExtensionMax, "Ledger.so");
    def.connType = kGwConnTCP;
    def.demandThreshold = 3;
    def.retryLimit = 2;
    // Cut to 16 bits, 70000 would come back as 4464 (70000 - 65536).
    def.retryDelay = 70000;  // above 16 bits
    def.passMode = 1;
    def.siteId = 4242;
    def.windows[0] = GatewayDefWindow{1, 2, 23, 0, 1, 0, 2};
    // A kind alone does not make a window count: with runs at 0 this one is dropped, and the
    // timetable below has one entry.
    def.windows[1].kind = 2;
    def.windows[1].runs = 0;  // unused: left out
    const std::uint32_t now = 1000000;
    ASSERT_EQ(GatewayProcessFile(table, Store(def), now), 0);
    // Stored as "SiteB" and looked up in lower case: the lookup ignores case.
    int i = table.Lookup("siteb");
    ASSERT_GE(i, 0);
    const GatewayRecord& g = *table.At(i);
    EXPECT_EQ(g.loginUser, "gwa");
    EXPECT_EQ(g.loginPassword, "pw1");
    EXPECT_EQ(g.accountName, "SiteBGate");
    EXPECT_EQ(g.primarySettings, std::string(255, 's'));
    EXPECT_EQ(g.dbExtension, "Ledger.so");
    // The way back from record to definition is checked too. The definition's text holds its
    // length in byte 0 and its characters from byte 1 on.
    const GatewayDefinition back = GatewayDefinitionFromRecord(g);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.dbExtension + 1), back.dbExtension[0]), "Ledger.so");
    EXPECT_EQ(g.demandThreshold, 3);
    EXPECT_EQ(g.retryLimit, 2);
    EXPECT_EQ(g.retryDelay, 70000u);
    EXPECT_EQ(g.passMode, 1);
    EXPECT_EQ(g.siteId, 4242u);
    // Nothing above sets this limit; 50 is a default.
    EXPECT_EQ(g.remoteLimit, 50);
    ASSERT_EQ(g.timetable.size(), 1u);
    EXPECT_EQ(int{g.timetable[0].startHour}, 23);
    EXPECT_EQ(int{g.timetable[0].runs}, 2);
    EXPECT_NE(g.nextRun, 0u);

    // The same name again replaces the record in place.
    def.demandThreshold = 9;
    // Store makes a second document here, so the record is matched by the gateway's name and not
    // by the document it came from. The index stays the same and the count stays at 1.
    ASSERT_EQ(GatewayProcessFile(table, Store(def), now), 0);
    EXPECT_EQ(table.Lookup("SiteB"), i);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.At(i)->demandThreshold, 9);
}

TEST_F(GatewayDefinitionTest, NothingIsDefinedWhileGatewaysAreNotEnabled) {
    GatewayDefinition def = GatewayDefinitionDefaults();
    directory::ODSetText(def.name, kGwNameMax, "SiteB");
    directory::ODSetText(def.accountName, kGwUserIdMax, "SiteBGate");
    const kernel::ObjSpec doc = Store(def);
    // The same document is processed with the bit cleared and then set, so the switch is the only
    // difference. The checks in between are EXPECTs: a fatal one would return with the bit still
    // cleared in the shared profile.
    kernel::ServerSysProfile().bytes[kProfileGatewaysByte] &= std::uint8_t(~kProfileGatewaysBit);
    EXPECT_EQ(GatewayProcessFile(table, doc, 1000000), kGatewaysOff);
    EXPECT_EQ(table.Lookup("SiteB"), -1);
    kernel::ServerSysProfile().bytes[kProfileGatewaysByte] |= kProfileGatewaysBit;
    EXPECT_EQ(GatewayProcessFile(table, doc, 1000000), 0);
    EXPECT_GE(table.Lookup("SiteB"), 0);
}

// A definition read again at start-up asks for a run by its run-at-start switch; its run-now
// option counts only when the administrator saves it.
TEST_F(GatewayDefinitionTest, AtStartTheRunAtStartSwitchAsksForTheRun) {
    struct Case { bool runNow, runAtStart, atStart, forced; };
    // In each row the last value equals runAtStart when atStart is true, and runNow otherwise. The
    // second row has runNow set but is read at start, so no run is forced.
    const Case cases[] = {{true, false, false, true},  {true, false, true, false}, {false, true, true, true},
                          {false, true, false, false}, {false, false, true, false}};
    const std::uint32_t now = 2000000;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        GatewayDefinition def = GatewayDefinitionDefaults();
        const std::string name = "Start" + std::to_string(n++);
        directory::ODSetText(def.name, kGwNameMax, name.c_str());
        directory::ODSetText(def.accountName, kGwUserIdMax, "Gate");
        def.runNow = c.runNow;
        def.runAtStart = c.runAtStart;
        std::string defined;
        ASSERT_EQ(GatewayProcessFile(table, Store(def), now, c.atStart, &defined), 0);
        EXPECT_EQ(defined, name);
        const GatewayRecord& g = *table.At(table.Lookup(name));
        // A forced run shows in both fields: the reason, and a next run of 1999999, one before
        // now, so it is already due.
        EXPECT_EQ(g.runReason == kGwForced && g.nextRun == now - 1, c.forced);
        // This comes last because g refers to the record being deleted.
        table.Delete(name);
    }
}

TEST_F(GatewayDefinitionTest, WhatIsNoDefinitionDefinesNothing) {
    // This definition has a name, so the form number 125 is the only thing wrong with it in the
    // first case.
    GatewayDefinition named = GatewayDefinitionDefaults();
    directory::ODSetText(named.name, kGwNameMax, "Other");
    GatewayDefinition unnamed = GatewayDefinitionDefaults();
    struct Case {
        const char* what;
        kernel::ObjSpec spec;
        Result result;
    } cases[] = {
        {"another form", Store(named, 125), 1014},
        {"no name", Store(unnamed), 1014},
    };
    for (const Case& c : cases) EXPECT_EQ(GatewayProcessFile(table, c.spec, 1000), c.result) << c.what;
    EXPECT_EQ(table.Count(), 0);
    // Bytes that are no document at all.
    GatewayDefinition def;
    // Here the bytes go straight to the reader, without a store, and give a different result from
    // a document that merely holds no usable definition.
    EXPECT_EQ(GatewayReadDefinition(std::vector<std::uint8_t>(10, 0), &def), 1050);
}

}  // namespace
}  // namespace tw::mta
