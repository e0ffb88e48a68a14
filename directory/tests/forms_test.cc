// The directory's forms through the store's close: a user form filled from the
// entry and applied when it closes, a registration form that makes a user
// (and asks for no rights), the privilege-group form that adds, renames and
// sets a group's rights, and a group's removal.
#include "StoreFixture.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/GroupModels.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/Rights.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/UserForms.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {
namespace {

class FormsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        kernel::SetSystemVolume(kVol, Root());
        old = kernel::SetObjectServices(&objects);
    }
    void TearDown() override {
        kernel::SetObjectServices(old);
        StoreTest::TearDown();
    }
    // A new form document of that number in the root container.
    kernel::ObjSpec Form(std::uint16_t formId) {
        OpenObject root;
        std::string missing;
        EXPECT_EQ(OpenStorePath("", &root, nullptr, &missing), 0);
        const long numbers[3] = {0, 0, 0};
        kernel::ObjSpec spec{};
        EXPECT_EQ(CreateStoredObject(*root.ocb, kernel::kObjFormDoc, "Form " + std::to_string(++forms), "", numbers,
                                     &spec, formId),
                  0);
        return spec;
    }
    struct Part {
        const void* record;
        std::size_t size;
        const FieldTableEntry* table;
    };
    // Opens the form, writes the records' fields and closes it, as a client fills a form.
    Result Fill(const kernel::ObjSpec& form, std::initializer_list<Part> parts) {
        kernel::OCB* ocb = nullptr;
        if (Result r = kernel::ObjOpen(form, &ocb, 3, 0, 0)) return r;
        Result r = 0;
        std::size_t length = 0;
        for (const Part& p : parts)
            if (r == 0) r = PutObjectFields(*ocb, p.record, p.size, p.table, &length, kFieldsReplace);
        Result rc = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
        return r ? r : rc;
    }
    Result Fill(const kernel::ObjSpec& form, const void* record, std::size_t size, const FieldTableEntry* table) {
        return Fill(form, {Part{record, size, table}});
    }
    kernel::UserProfile Profile(const ODEntry& e) {
        kernel::UserProfile p{};
        EXPECT_EQ(ReadUserProfile(std::int16_t(e.homeVolume), e.link, &p), 0);
        return p;
    }
    static std::string Text(const void* base, std::size_t at) {
        auto p = static_cast<const unsigned char*>(base) + at;
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    DirectoryObjectServices objects;
    kernel::ObjectServices* old = nullptr;
    int forms = 0;
};

TEST_F(FormsTest, UserFormFilledThenClosedUpdatesTheUser) {
    ODEntry bob = User("Builder", "Bob", "bob");
    kernel::UserProfile p{};
    ODSetText(reinterpret_cast<unsigned char*>(&p) + kProfTelephone, 79, "555-1");
    ASSERT_EQ(CreateUser(bob, p, 0), 0);
    ODEntry stored;
    ASSERT_EQ(FindUserEntry(U(P("bob")), &stored), 0);
    const std::string password = Text(&p, kProfPassword);
    ASSERT_FALSE(password.empty());

    kernel::ObjSpec form = Form(0);
    ASSERT_EQ(WriteUserProfileForm(form, stored.cid, false), 0);
    // What the form shows.
    ODEntry shown{};
    kernel::UserProfile shownProfile{};
    int n = 0;
    ASSERT_EQ(GetObjectFields(form, kFormUser, FieldTarget{&shown, sizeof shown, DirRecordFields()},
                              FieldTarget{&shownProfile, sizeof shownProfile, ProfileFields()}, &n),
              0);
    EXPECT_EQ(Text(&shown, 18), "Builder");
    EXPECT_EQ(std::uint32_t{shown.cid}, std::uint32_t{stored.cid});
    EXPECT_EQ(Text(&shownProfile, kProfTelephone), "555-1");
    EXPECT_EQ(Text(&shownProfile, kProfPassword), "") << "the password is shown only when asked";
    // The last login, shown only: "Never" for an account nobody has used.
    auto lastLoginShown = [&] {
        UserFormInfo info{};
        int fields = 0;
        EXPECT_EQ(GetObjectFields(form, kFormUser, FieldTarget{&info, sizeof info, UserFormInfoFields()}, FieldTarget{},
                                  &fields),
                  0);
        return Text(&info, 0);
    };
    EXPECT_EQ(lastLoginShown(), "Never");

    // The administrator changes the last name and the telephone and closes the form.
    ODEntry changed = shown;
    ODSetText(changed.lastName, 23, "Mason");
    kernel::UserProfile changedProfile = shownProfile;
    ODSetText(reinterpret_cast<unsigned char*>(&changedProfile) + kProfTelephone, 79, "555-2");
    ASSERT_EQ(Fill(form, {{&changed, sizeof changed, DirRecordFields()},
                           {&changedProfile, sizeof changedProfile, ProfileFields()}}),
              0);
    ODEntry after;
    ASSERT_EQ(FindUserEntry(U(P("bob")), &after), 0);
    EXPECT_EQ(Text(&after, 18), "Mason");
    EXPECT_EQ(std::uint32_t{after.cid}, std::uint32_t{stored.cid});
    kernel::UserProfile afterProfile = Profile(after);
    EXPECT_EQ(Text(&afterProfile, kProfTelephone), "555-2");
    EXPECT_EQ(Text(&afterProfile, kProfPassword), password) << "a hidden password stays";
    EXPECT_EQ(kernel::RecordGet32(reinterpret_cast<const std::uint8_t*>(&afterProfile), kProfLastLogin), 0u)
        << "the shown last login is not read back";

    // A password the administrator types into the form is kept; the form filled again for a
    // viewer it is not shown to holds none (it does not keep the one typed), for one it is
    // shown to the password kept.
    ODSetText(reinterpret_cast<unsigned char*>(&changedProfile) + kProfPassword, 12, "Typed1");
    ASSERT_EQ(Fill(form, {{&changed, sizeof changed, DirRecordFields()},
                           {&changedProfile, sizeof changedProfile, ProfileFields()}}),
              0);
    const kernel::UserProfile typed = Profile(after);
    EXPECT_EQ(Text(&typed, kProfPassword), "Typed1");
    for (const bool shown : {false, true}) {
        ASSERT_EQ(WriteUserProfileForm(form, stored.cid, shown), 0);
        kernel::UserProfile again{};
        int fields = 0;
        ASSERT_EQ(GetObjectFields(form, kFormUser, FieldTarget{&again, sizeof again, ProfileFields()}, FieldTarget{},
                                  &fields),
                  0);
        EXPECT_EQ(Text(&again, kProfPassword), shown ? "Typed1" : "") << shown;
    }

    // Once the user has logged in, the form filled again shows when (12/15/26 09:31 AM).
    kernel::RecordPut32(reinterpret_cast<std::uint8_t*>(&afterProfile), kProfLastLogin, 3880171860u);
    ASSERT_EQ(WriteUserProfile(std::int16_t(after.homeVolume), after.link, afterProfile), 0);
    ASSERT_EQ(WriteUserProfileForm(form, stored.cid, false), 0);
    EXPECT_EQ(lastLoginShown(), "12/15/26 09:31:00 AM");

    // Without administrator rights the close changes nothing.
    services.level = 0;
    ODSetText(changed.lastName, 23, "Thief");
    EXPECT_EQ(Fill(form, &changed, sizeof changed, DirRecordFields()), 1029);
    ASSERT_EQ(FindUserEntry(U(P("bob")), &after), 0);
    EXPECT_EQ(Text(&after, 18), "Mason");
}

// A user's form lists the user's privilege groups: name list 4 those of the directory record,
// 5 those of the profile. Closing it reads both lists back, the built-in groups and names that
// are no group left out, each group once.
TEST_F(FormsTest, UserFormListsThePrivilegeGroupsAndReadsThemBack) {
    int staff = -1, chat = -1;
    ASSERT_EQ(AddPrivGroup(U(P("Staff")), &staff), 0);
    ASSERT_EQ(AddPrivGroup(U(P("Chat")), &chat), 0);
    const int everyone = BuiltInGroupIndex(kGroupEveryone);
    ASSERT_GE(everyone, 0);
    ODEntry bob = User("Builder", "Bob", "bob");
    bob.attributes[0] = 2;
    bob.attributes[1] = std::uint8_t(staff);
    bob.attributes[2] = std::uint8_t(everyone);
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(bob, p, 0), 0);
    ODEntry stored;
    ASSERT_EQ(FindUserEntry(U(P("bob")), &stored), 0);
    p = Profile(stored);
    std::uint8_t* own = reinterpret_cast<std::uint8_t*>(&p) + kProfGroups;
    own[0] = 1;
    own[1] = std::uint8_t(chat);
    ASSERT_EQ(WriteUserProfile(std::int16_t(stored.homeVolume), stored.link, p), 0);

    kernel::ObjSpec form = Form(0);
    ASSERT_EQ(WriteUserProfileForm(form, stored.cid, false), 0);
    auto listed = [&](int part) {
        std::vector<NameID> names;
        EXPECT_EQ(GetObjectNames(form, part, &names), 0);
        std::vector<std::string> out;
        for (const NameID& n : names) {
            EXPECT_EQ(n.kind, kODKindGroup);
            out.push_back(Text(n.name, 0));
        }
        return out;
    };
    EXPECT_EQ(listed(kUserFormRecordGroups), (std::vector<std::string>{"Staff", "Everyone"}));
    EXPECT_EQ(listed(kUserFormProfileGroups), (std::vector<std::string>{"Chat"}));
    // The volume the user's files are on is shown beside them.
    UserFormInfo info{};
    int fields = 0;
    ASSERT_EQ(GetObjectFields(form, kFormUser, FieldTarget{&info, sizeof info, UserFormInfoFields()}, FieldTarget{},
                              &fields),
              0);
    PString volume;
    kernel::GetVolumeName(1, volume);
    EXPECT_EQ(Text(info.volume, 0), Text(volume, 0));

    // The administrator lists Chat for the record (twice, with Everyone and a user's name) and
    // empties the profile's list; closing the form applies it.
    auto named = [](const char* text, int kind) {
        NameID n{};
        ODSetText(n.name, 39, text);
        n.kind = std::uint8_t(kind);
        return n;
    };
    kernel::OCB* ocb = nullptr;
    ASSERT_EQ(kernel::ObjOpen(form, &ocb, 3, 0, 0), 0);
    ASSERT_EQ(PutObjectNames(*ocb, kUserFormRecordGroups,
                             {named("Chat", kODKindGroup), named("Everyone", kODKindGroup),
                              named("Builder", kODKindUser), named("Chat", kODKindGroup),
                              named("Gone", kODKindGroup)}),
              0);
    ASSERT_EQ(PutObjectNames(*ocb, kUserFormProfileGroups, {}), 0);
    ASSERT_EQ(kernel::CloseObjDefault(ocb, kernel::kUnlinkNone), 0);
    ODEntry after;
    ASSERT_EQ(FindUserEntry(U(P("bob")), &after), 0);
    EXPECT_EQ(after.attributes[0], 1);
    EXPECT_EQ(after.attributes[1], chat);
    const kernel::UserProfile afterProfile = Profile(after);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&afterProfile)[kProfGroups], 0);
}

TEST_F(FormsTest, RegistrationMakesAUserAndAsksForNoRights) {
    ODEntry e{};
    ODSetText(e.lastName, 23, "Walker");
    ODSetText(e.firstName, 23, "Rita");
    e.privileges = 0x80;  // an administrator, asks the form
    e.kind = kODKindGateway;
    std::uint8_t reg[kRegistrationSize] = {};
    ODSetText(reg + kRegAddressLines, 81, "1 Long Road");
    ODSetText(reg + kRegAddressLines + kRegAddressLineSize, 81, "Northtown");
    ODSetText(reg + kRegPhoneLines, 51, "home 555-7");
    ODSetText(reg + kRegTelephone, 79, "555-7");
    kernel::UserProfile wants{};
    ODSetText(reinterpret_cast<unsigned char*>(&wants) + 458, 79, "notes");
    std::uint32_t admin = 0x80000000u;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&wants) + kProfFlags, &admin, 4);
    for (const char* expect : {"RWalker", "RWalker2"}) {
        kernel::ObjSpec form = Form(kFormRegistration);
        ASSERT_EQ(Fill(form, {{&e, sizeof e, DirRecordFields()},
                              {reg, sizeof reg, RegistrationFields()},
                              {&wants, sizeof wants, ProfileFields()}}),
                  0)
            << expect;
        ODEntry made;
        ASSERT_EQ(FindUserEntry(U(P(expect)), &made), 0) << expect;
        EXPECT_EQ(int{made.kind}, int{kODKindUser});
        EXPECT_EQ(made.privileges & 0x80, 0);
        kernel::UserProfile p = Profile(made);
        EXPECT_EQ(Text(&p, kProfAddress), "1 Long Road\rNorthtown\rhome 555-7\r");
        EXPECT_EQ(Text(&p, kProfTelephone), "555-7");
        EXPECT_EQ(Text(&p, 458), "notes");
        EXPECT_FALSE(Text(&p, kProfPassword).empty()) << "a password was made";
        std::uint32_t flags;
        std::memcpy(&flags, reinterpret_cast<std::uint8_t*>(&p) + kProfFlags, 4);
        EXPECT_EQ(flags & 0x80000000u, 0u);
    }
    EXPECT_EQ(UserCountersNow().autoRegistered, 2u);
    // A form of another number is not a registration.
    kernel::ObjSpec other = Form(4242);
    ODSetText(e.lastName, 23, "Other");
    ASSERT_EQ(Fill(other, &e, sizeof e, DirRecordFields()), 0);
    ODEntry none;
    EXPECT_EQ(FindUserEntry(U(P("ROther")), &none), 1003);
}

TEST_F(FormsTest, PrivilegeGroupFormAddsRenamesAndSetsRights) {
    PrivGroup g{};
    ODSetText(g.name, 23, "Editors");
    g.rights.word0 = 0x1234;
    g.rights.limit10 = 7200;
    kernel::ObjSpec form = Form(kFormPrivGroup);
    ASSERT_EQ(Fill(form, &g, sizeof g, PrivGroupFields()), 0);
    const int index = FindPrivGroup(U(P("Editors")));
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::uint32_t{PrivGroupAt(index)->rights.word0}, 0x1234u);
    EXPECT_EQ(std::int32_t{PrivGroupAt(index)->rights.limit10}, 7200);
    // The same group by its index: a new name and a new limit.
    g.inUse = std::uint32_t(index + 1);
    ODSetText(g.name, 23, "Writers");
    g.rights.limit10 = 60;
    kernel::ObjSpec again = Form(kFormPrivGroupOld);
    ASSERT_EQ(Fill(again, &g, sizeof g, PrivGroupFields()), 0);
    EXPECT_EQ(FindPrivGroup(U(P("Editors"))), -1);
    EXPECT_EQ(FindPrivGroup(U(P("Writers"))), index);
    EXPECT_EQ(std::int32_t{PrivGroupAt(index)->rights.limit10}, 60);
    // The table survives a reload from the directory.
    ASSERT_EQ(PrivGroupTableInit(0), 0);
    ASSERT_EQ(PrivGroupTableLoad(), 0);
    ASSERT_EQ(FindPrivGroup(U(P("Writers"))), index);
    EXPECT_EQ(std::int32_t{PrivGroupAt(index)->rights.limit10}, 60);
    // Removal: a built-in group stays, the new one goes with its directory entry.
    EXPECT_EQ(RemovePrivGroup(BuiltInGroupIndex(kGroupEveryone)), 1030);
    ASSERT_EQ(RemovePrivGroup(index), 0);
    EXPECT_EQ(FindPrivGroup(U(P("Writers"))), -1);
    ASSERT_EQ(PrivGroupTableInit(0), 0);
    ASSERT_EQ(PrivGroupTableLoad(), 0);
    EXPECT_EQ(FindPrivGroup(U(P("Writers"))), -1);
    EXPECT_EQ(RemovePrivGroup(index), 1003);
    // Without administrator rights the form is refused; an empty name too.
    services.level = 0;
    ODSetText(g.name, 23, "Sneaky");
    g.inUse = 0;
    EXPECT_EQ(Fill(Form(kFormPrivGroup), &g, sizeof g, PrivGroupFields()), 1029);
    services.level = 5;
    g.name[0] = 0;
    EXPECT_EQ(Fill(Form(kFormPrivGroup), &g, sizeof g, PrivGroupFields()), 1028);
    EXPECT_EQ(FindPrivGroup(U(P("Sneaky"))), -1);
}

}  // namespace
}  // namespace tw::directory

namespace tw::directory {
namespace {

// A group's model: its items are linked onto the desktops of the group's users, one user a
// step; a second run links nothing twice; users outside the group get nothing.
TEST_F(FormsTest, ApplyingAModelLinksItsItemsOncePerUser) {
    int staff = -1;
    ASSERT_EQ(AddPrivGroup(U(P("Staff")), &staff), 0);
    kernel::ObjSpec model{};
    ASSERT_EQ(CreateGroupModel(staff, &model), 0);
    kernel::ObjSpec again{};
    ASSERT_EQ(CreateGroupModel(staff, &again), 0);
    EXPECT_EQ(std::uint32_t{again.fileNumber}, std::uint32_t{model.fileNumber}) << "a group keeps its model";
    // The model survives a reload of the table.
    ASSERT_EQ(PrivGroupTableInit(0), 0);
    ASSERT_EQ(PrivGroupTableLoad(), 0);
    OpenObject folder;
    std::string missing;
    ASSERT_EQ(OpenStorePath("Model " + std::to_string(staff), &folder, nullptr, &missing), 0);
    const long numbers[3] = {0, 0, 0};
    kernel::ObjSpec doc{};
    for (const char* name : {"Handbook", "Rota"})
        ASSERT_EQ(CreateStoredObject(*folder.ocb, kernel::kObjDocument, name, "", numbers, &doc), 0);
    folder.Close();
    std::vector<ODEntry> users;
    for (const char* id : {"ann", "ben", "cy"}) {
        ODEntry e = User(id, "", id);
        if (std::string(id) != "cy") {
            e.attributes[0] = 1;
            e.attributes[1] = std::uint8_t(staff);
        }
        kernel::UserProfile p{};
        ASSERT_EQ(CreateUser(e, p, 0), 0);
        ASSERT_EQ(FindUserEntry(U(P(id)), &e), 0);
        users.push_back(e);
    }
    for (int run = 0; run < 2; ++run) {
        ModelApplication apply;
        ASSERT_EQ(apply.Start(staff), 0);
        int steps = 0;
        while (apply.Step()) ++steps;
        EXPECT_EQ(steps, 1) << "two users, one step each";
        EXPECT_EQ(apply.Percent(), 100);
    }
    for (const ODEntry& e : users) {
        // Every desktop lists the mailbox the account was made with; a member's the model's
        // two documents too.
        std::string listing = Python("container " + HostPath(e.link, "ENInfo"));
        if (Text(&e, 70) == "cy") {
            EXPECT_NE(listing.find("documents=1"), std::string::npos) << "cy is no member: " << listing;
            EXPECT_EQ(listing.find("\nHandbook 22 "), std::string::npos) << listing;
            continue;
        }
        EXPECT_NE(listing.find("documents=3"), std::string::npos) << listing;
        EXPECT_NE(listing.find("\nHandbook 22 "), std::string::npos) << listing;
        EXPECT_NE(listing.find("\nRota 22 "), std::string::npos) << listing;
    }
    // The last document made counts its own reference and two links.
    EXPECT_EQ(CountOf(doc.volume, doc.fileNumber, std::string(reinterpret_cast<char*>(doc.name + 1), doc.name[0]).c_str()), 3);
    EXPECT_NE(Printed().find("Linking user 'ann' to model 'Staff'"), std::string::npos);
    ModelApplication none;
    EXPECT_EQ(none.Start(BuiltInGroupIndex(kGroupTelecom)), 1048);
}

// The subscriptions a model gave go when the model no longer holds the conference: the link on
// the desktop and its back link. An item the user took off is only forgotten, and a link the
// user made of their own stays.
TEST_F(FormsTest, AModelTakesBackOnlyTheSubscriptionsItGave) {
    int staff = -1;
    ASSERT_EQ(AddPrivGroup(U(P("Crew")), &staff), 0);
    kernel::ObjSpec model{};
    ASSERT_EQ(CreateGroupModel(staff, &model), 0);
    OpenObject folder;
    std::string missing;
    ASSERT_EQ(OpenStorePath("Model " + std::to_string(staff), &folder, nullptr, &missing), 0);
    const long numbers[3] = {0, 0, 0};
    kernel::ObjSpec lounge{};
    kernel::ItemRec loungeItem{};
    ASSERT_EQ(CreateStoredObject(*folder.ocb, kernel::kObjConference, "Lounge", "", numbers, &lounge, 0, nullptr,
                                 &loungeItem),
              0);
    folder.Close();
    std::vector<ODEntry> users;
    for (const char* id : {"dee", "eli"}) {
        ODEntry e = User(id, "", id);
        e.attributes[0] = 1;
        e.attributes[1] = std::uint8_t(staff);
        kernel::UserProfile p{};
        ASSERT_EQ(CreateUser(e, p, 0), 0);
        ASSERT_EQ(FindUserEntry(U(P(id)), &e), 0);
        users.push_back(e);
    }
    const auto apply = [&] {
        ModelApplication run;
        ASSERT_EQ(run.Start(staff), 0);
        while (run.Step()) {
        }
    };
    // The live items of a desktop that link Lounge: their indexes.
    const auto links = [&](const ODEntry& e) {
        OpenObject desk;
        std::vector<std::int32_t> at;
        EXPECT_EQ(OpenUserDesktop(std::int16_t(e.homeVolume), e.link, &desk), 0);
        const kernel::DirHeader& h = kernel::DirHeaderOf(desk.ocb->ofr);
        for (std::int32_t i = 0; i < std::int32_t(h.count1) + h.count2; ++i) {
            kernel::ItemRec rec;
            std::uint32_t offset = 0;
            EXPECT_EQ(kernel::ReadItemRec(*desk.ocb->ofr, i, &offset, rec), 0);
            if (!(rec.flags & 0x1011) && rec.objFile == lounge.fileNumber) at.push_back(i);
        }
        return at;
    };
    apply();
    ASSERT_EQ(links(users[0]).size(), 1u);
    ASSERT_EQ(links(users[1]).size(), 1u);
    // dee takes the model's Lounge off and links it again herself.
    {
        OpenObject desk;
        ASSERT_EQ(OpenUserDesktop(std::int16_t(users[0].homeVolume), users[0].link, &desk), 0);
        kernel::ItemRec rec;
        std::uint32_t offset = 0;
        ASSERT_EQ(kernel::ReadItemRec(*desk.ocb->ofr, links(users[0])[0], &offset, rec), 0);
        rec.flags = std::uint16_t(rec.flags | 0x1000);
        ASSERT_EQ(kernel::WriteItemRec(*desk.ocb->ofr, offset, rec), 0);
        ASSERT_EQ(LinkItem(*desk.ocb, loungeItem), 0);
    }
    const std::vector<std::int32_t> own = links(users[0]);
    ASSERT_EQ(own.size(), 1u);
    // The model loses Lounge: eli's subscription goes, dee's own link stays.
    ASSERT_EQ(OpenStorePath("Model " + std::to_string(staff), &folder, nullptr, &missing), 0);
    kernel::ItemRec rec;
    std::uint32_t offset = 0;
    ASSERT_EQ(kernel::ReadItemRec(*folder.ocb->ofr, 0, &offset, rec), 0);
    rec.flags = std::uint16_t(rec.flags | 0x1000);
    ASSERT_EQ(kernel::WriteItemRec(*folder.ocb->ofr, offset, rec), 0);
    folder.Close();
    apply();
    EXPECT_EQ(links(users[0]), own);
    EXPECT_TRUE(links(users[1]).empty());
    // Lounge's back links name eli no more (dee's stays: she took her link off behind the
    // server's back, which a check of the list clears).
    {
        kernel::ObjSpec spec = lounge;
        spec.name[0] = 8;
        std::memcpy(spec.name + 1, "BackLink", 8);
        spec.kind = kernel::kObjType18;
        OpenObject back;
        ASSERT_EQ(kernel::ObjOpen(spec, &back.ocb, 3, 0, 0), 0);
        std::vector<std::uint32_t> ids;
        BackLinkEntry e{};
        for (std::int32_t i = 0; InsertBackLink(back.ocb->ofr, &i, &e, kEntryRead) == 0; ++i) ids.push_back(e.id);
        EXPECT_EQ(ids, std::vector<std::uint32_t>{std::uint32_t{users[0].cid}});
    }
    EXPECT_NE(Printed().find("Model: Remove subscription 'eli' Item 'Lounge'"), std::string::npos) << Printed();
    EXPECT_EQ(Printed().find("Model: Remove subscription 'dee'"), std::string::npos) << Printed();
    // Nothing is left to take back: a third run changes nothing.
    apply();
    EXPECT_EQ(links(users[0]), own);
}

}  // namespace
}  // namespace tw::directory
