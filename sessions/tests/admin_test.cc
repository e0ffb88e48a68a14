// The user and administration requests: changing the password, notices to every
// session, the control requests and the user operations, with the rights each needs.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "PeerSessions.h"
#include "SessionFixture.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/Task.h"
#include "tw/directory/FieldTable.h"
#include "tw/directory/ObjectFields.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/AdminRequests.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions::test {
namespace {

// Keeps each new password that reaches the directory, so a case can tell a change that got through
// from one refused earlier. The override does not touch the account itself, so "secret" still logs
// anne in after a case that succeeded.
class PasswordDirectory : public FakeDirectory {
public:
    Result ChangePassword(const LoginAccount& a, ConstStringPtr password) override {
        // The password is a counted string: byte 0 holds its length and the text starts at byte 1.
        // An empty password therefore still adds an entry, an empty one, which differs from no
        // call at all.
        changed.emplace_back(reinterpret_cast<const char*>(password + 1), password[0]);
        return 0;
    }
    std::vector<std::string> changed;
};

class AdminTest : public SessionTest, public PeerSessions {
protected:
    PasswordDirectory pdir;

    void SetUp() override {
        SessionTest::SetUp();
        SetLoginDirectory(&pdir);
        // The privilege sits in anne's account, so each login gives it to her session. A case that
        // needs her without it has to clear the bit after the login.
        pdir.Add("anne", "secret", 1001).rights[0] |= kPrivChangePassword;
        pdir.Add("root", "admin", 1000).administrator = true;
    }
    void TearDown() override {
        // The session is set back to the fixture's own before Reset and the base teardown run. The
        // server flags below are globals that outlive a test: the restart request, for one, leaves
        // serverRunning at 0 and restartRequested at 1, which the next test would otherwise start
        // with.
        kernel::currentSession = &s;
        Reset();
        kernel::serverRunning = 1;
        kernel::restartRequested = 0;
        kernel::serverDisabled = kernel::auditRequested = 0;
        SessionTest::TearDown();
    }
    std::vector<Reply> Control(int selector, std::uint32_t a0 = 0, std::uint32_t a1 = 0) {
        std::uint8_t body[comm::kMaxMessage] = {};
        std::int16_t sel = std::int16_t(selector);
        // The body holds a 16-bit selector at byte 0 and two 32-bit arguments at bytes 2 and 6,
        // copied bytewise because neither argument is aligned. Control(kCtlForceLogoff, 2001) thus
        // puts 2001 into bytes 2 to 5 and leaves the second argument 0.
        std::memcpy(body, &sel, 2);
        std::memcpy(body + 2, &a0, 4);
        std::memcpy(body + 6, &a1, 4);
        return Request(53, body);
    }
};

TEST_F(AdminTest, ChangingThePasswordChecksPrivilegeOldPasswordAndEmptiness) {
    struct Case {
        const char* what;
        bool privilege;
        const char* oldPassword;
        const char* newPassword;
        bool emptyAllowed;
        int result;
    } cases[] = {
        {"without the privilege", false, "secret", "fresh", false, 1030},
        {"a wrong old password", true, "guess", "fresh", false, 1035},
        {"an empty new password", true, "secret", "", false, 1030},
        {"an empty one the profile allows", true, "secret", "", true, 0},
        {"a new password", true, "secret", "fresh", false, 0},
    };
    for (const Case& c : cases) {
        // Every case starts from a new connection and login, so the session's password is "secret"
        // again even after the case that changed it to an empty one.
        Connect();
        Login("anne", "secret");
        ASSERT_EQ(s.state, kernel::kSessLoggedIn) << c.what;
        // The right is taken from the session and not from the account, so the next login brings
        // it back for the cases that need it.
        if (!c.privilege) s.rights[0] &= std::uint8_t(~kPrivChangePassword);
        // Byte 1112 of the profile decides whether an empty password is accepted. It is written in
        // every case, so the 1 of the fourth does not carry over into the fifth.
        Profile()[1112] = c.emptyAllowed;
        pdir.changed.clear();
        std::uint8_t body[comm::kMaxMessage] = {};
        SetPString(body, c.oldPassword);
        // The two counted strings stand in fixed places: the old password has bytes 0 to 12, a
        // length and at most 12 characters, and the new one starts at 13 however short the old one
        // is.
        SetPString(body + 13, c.newPassword);
        std::vector<Reply> r = Request(33, body);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].code, 33);
        EXPECT_EQ(r[0].Word(0), c.result) << c.what;
        // The session keeps its own copy of the password, which has to agree with the directory:
        // replaced when the change succeeds, still "secret" when it is refused.
        std::string now(reinterpret_cast<const char*>(s.password + 1), s.password[0]);
        if (c.result == 0) {
            ASSERT_EQ(pdir.changed.size(), 1u) << c.what;
            EXPECT_EQ(pdir.changed[0], c.newPassword);
            EXPECT_EQ(now, c.newPassword) << c.what;
        } else {
            EXPECT_TRUE(pdir.changed.empty()) << c.what;
            EXPECT_EQ(now, "secret") << c.what;
        }
    }
}

TEST_F(AdminTest, AnAdministratorsNoticeReachesEveryLoggedInSession) {
    Peer& a = AddPeer(2001);
    Peer& b = AddPeer(2002);
    // This peer is connected without a login and has user number 0, so it shows that the notice
    // goes by the state of a session and not merely by its existence.
    Peer& idle = AddPeer(0, "", kernel::kSessConnected);
    std::uint8_t body[comm::kMaxMessage] = {};
    SetPString(body, "Server going down at noon");
    // Another user's notice reaches none.
    Login("anne", "secret");
    // Anne's attempt gets no reply, just as root's later one gets none. What tells them apart is
    // what the peers receive, so all three are run after each attempt.
    EXPECT_TRUE(Request(39, body).empty());
    for (Peer* p : {&a, &b, &idle}) EXPECT_TRUE(RunPeer(*p).empty());
    Connect();
    Login("root", "admin");
    ASSERT_EQ(s.state, kernel::kSessLoggedIn);
    EXPECT_TRUE(Request(39, body).empty()) << "the notice itself is not answered";
    for (Peer* p : {&a, &b}) {
        std::vector<Reply> got = RunPeer(*p);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 39);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].body + 1), got[0].body[0]), "Server going down at noon");
    }
    EXPECT_TRUE(RunPeer(idle).empty()) << "a session before login gets no notice";
}

TEST_F(AdminTest, ForceLogoffEndsTheNamedSessionWithItsLogoutReply) {
    Peer& target = AddPeer(2001);
    Peer& other = AddPeer(2002);
    Login("root", "admin");
    // Root's own reply only says that the request was accepted. The effect on the target is looked
    // at after RunPeer has let that session work: it sends reply 5 and goes idle, while the other
    // peer stays logged in.
    std::vector<Reply> r = Control(kCtlForceLogoff, 2001);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 53);
    EXPECT_EQ(r[0].Word(0), 0);
    std::vector<Reply> got = RunPeer(target);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 5);
    EXPECT_EQ(target.rec->state, kernel::kSessIdle);
    EXPECT_TRUE(RunPeer(other).empty());
    EXPECT_EQ(other.rec->state, kernel::kSessLoggedIn);
    // A user without a session.
    r = Control(kCtlForceLogoff, 4242);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 1051);
}

TEST_F(AdminTest, ControlRequestsAreForAdministratorsAndKnowTheirSelectors) {
    Login("anne", "secret");
    std::vector<Reply> r = Control(kCtlDisable);
    ASSERT_EQ(r.size(), 1u);
    // A control request from a user who is no administrator gives 1029, not the 1030 of a missing
    // privilege, and the flag must still be 0 afterwards.
    EXPECT_EQ(r[0].Word(0), 1029);
    EXPECT_EQ(kernel::serverDisabled, 0);
    Connect();
    Login("root", "admin");
    struct Case {
        int selector;
        int result;
    } cases[] = {{kCtlDisable, 0}, {kCtlAudit, 0}, {kCtlGatewayStop, 1082}, {11, 1017}, {-1, 1017}};
    // The selectors run in one session. Disabling the server in the first case does not stop the
    // later ones, since root is already logged in, and both flags are checked after the loop. The
    // last two selectors, 11 and -1, are unknown and give 1017.
    for (const Case& c : cases) {
        r = Control(c.selector);
        ASSERT_EQ(r.size(), 1u) << c.selector;
        EXPECT_EQ(r[0].Word(0), c.result) << c.selector;
    }
    EXPECT_EQ(kernel::serverDisabled, 1);
    EXPECT_EQ(kernel::auditRequested, 1);
    EXPECT_TRUE(Logged("Unknown control request: 11")) << console;
    // While disabled only administrators log in; Enable admits the others again.
    Connect();
    std::vector<Reply> refused = Login("anne", "secret");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Word(0), 1053);
    Connect();
    // An administrator must still get in while the server is disabled, because Enable is itself a
    // control request and needs a logged-in administrator to send it.
    std::vector<Reply> admin = Login("root", "admin");
    ASSERT_FALSE(admin.empty());
    EXPECT_EQ(admin[0].Word(0), 0);
    EXPECT_EQ(Control(kCtlEnable)[0].Word(0), 0);
    EXPECT_EQ(kernel::serverDisabled, 0);
    Connect();
    std::vector<Reply> admitted = Login("anne", "secret");
    ASSERT_FALSE(admitted.empty());
    EXPECT_EQ(admitted[0].Word(0), 0);
    Connect();
    Login("root", "admin");
    // Restart comes last because it clears serverRunning as well as setting restartRequested;
    // TearDown puts both back.
    EXPECT_EQ(Control(kCtlRestart)[0].Word(0), 0);
    EXPECT_EQ(kernel::serverRunning, 0);
    EXPECT_EQ(kernel::restartRequested, 1);
}

TEST_F(AdminTest, UserOperationsNeedTheManageUsersPrivilege) {
    Login("anne", "secret");
    struct Case {
        const char* what;
        int code;
        std::int16_t type;
        bool privilege;
        std::uint32_t user;
        int result;  // -1: no reply
    } cases[] = {
        {"removal without the privilege", 65, 21, false, 2001, 1030},
        {"update without the privilege", 64, 21, false, 2001, 1030},
        {"not a user object", 65, 4, true, 2001, 1017},
        {"no user id", 65, 21, true, 0, 1003},
        {"update of no such user", 64, 21, true, 987654, 1003},
    };
    for (const Case& c : cases) {
        // The whole byte is replaced, so each case has exactly the privilege its row names. The
        // rows without it are otherwise well formed, with type 21 and user 2001, so 1030 can only
        // come from the missing right.
        s.rights[1] = c.privilege ? kPrivManageUsers : 0;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::int16_t tag = 77;
        // The object type is at byte 0, the client's tag at 6 and the user number at 8. A user
        // number of 0 and one that no user has both end in 1003.
        std::memcpy(body, &c.type, 2);
        std::memcpy(body + 6, &tag, 2);
        std::memcpy(body + 8, &c.user, 4);
        std::vector<Reply> r = Request(c.code, body);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].code, c.code) << c.what;
        EXPECT_EQ(r[0].Word(0), c.result) << c.what;
        EXPECT_EQ(r[0].Word(2), 77) << c.what << ": the client tag comes back";
    }
}

// The remote-access service that answers an administrator other than the full one.
class RemoteAccessForm : public kernel::TransferHooks {
public:
    Result RASystemProfileForm() override {
        // Counts the call and sends nothing. With the result 0 the request then ends without any
        // reply, which is the -1 row of the test below.
        ++asked;
        return 0;
    }
    int asked = 0;
};

class SystemProfileTest : public AdminTest {
protected:
    SessionObjectServices services;
    kernel::ObjectServices* savedServices = nullptr;

    void SetUp() override {
        AdminTest::SetUp();
        // The form is an object, so its requests need the object services. The former ones are
        // kept and put back in TearDown.
        savedServices = kernel::SetObjectServices(&services);
        kernel::SetAdministratorCid(0);
        // The account logs in as "root" and still passes for the full administrator under "ROOT",
        // so the case of the letters does not matter here.
        SetAdministrator("ROOT");
    }
    void TearDown() override {
        kernel::SetObjectServices(savedServices);
        // The hooks can point to an object local to a test body, and a failed ASSERT leaves that
        // body early, so they are cleared here as well.
        kernel::SetTransferHooks(nullptr);
        SetAdministrator("");
        AdminTest::TearDown();
    }
    static void SetAdministrator(const std::string& name) {
        PString p;
        SetPString(p, name);
        kernel::SetAdministratorName(p);
    }
    // The form's reply 60 among the replies: its ObjID, or 0.
    static int FormOf(const std::vector<Reply>& r) {
        // Word 10 tells the form, 122, from other objects opened unasked, and word 4 is its ObjID.
        // Returning 0 for none cannot be mistaken for the form, whose ObjID is expected to be 10
        // or more.
        for (const Reply& x : r)
            if (x.code == kReplyUnsolicitedOpen && x.Word(10) == 122) return x.Word(4);
        return 0;
    }
};

// Request 46: a user is refused, an administrator who is not the full administrator gets what the
// remote-access form gives (the stand-in has none: 1029), the full administrator gets form 122
// unasked. Only a refusal is answered by reply 46.
TEST_F(SystemProfileTest, OnlyTheFullAdministratorGetsTheSystemProfile) {
    RemoteAccessForm remote;
    const struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* administrator;
        bool remoteAccess;
        int result;  // 0: the form came, -1: nothing came
    } cases[] = {
        {"a user", "anne", "secret", "ROOT", false, 1030},
        {"another administrator", "root", "admin", "ADMIN", false, 1029},
        {"another administrator, remote access", "root", "admin", "ADMIN", true, -1},
        {"the full administrator", "root", "admin", "ROOT", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAdministrator(c.administrator);
        kernel::SetTransferHooks(c.remoteAccess ? &remote : nullptr);
        remote.asked = 0;
        Connect();
        Login(c.user, c.password);
        ASSERT_EQ(s.state, kernel::kSessLoggedIn);
        s.memoryQuota = 1 << 20;
        std::vector<Reply> r = Request(46);
        int refusals = 0;
        for (const Reply& x : r)
            if (x.code == 46) {
                ++refusals;
                EXPECT_EQ(x.Word(0), c.result);
            }
        // Positive results are refusals: 1030 and 1029 expect one reply 46. For 0 and -1 none may
        // come, and the next check tells those two apart by the form.
        EXPECT_EQ(refusals, c.result > 0 ? 1 : 0);
        EXPECT_EQ(FormOf(r) != 0, c.result == 0);
        EXPECT_EQ(remote.asked, c.remoteAccess ? 1 : 0);
        // A form that came is closed again before the next case. Request 12 carries its ObjID in
        // 16 bits, and exactly one reply 12 must name it in word 2.
        if (std::int16_t form = std::int16_t(FormOf(r))) {
            std::uint8_t body[comm::kMaxMessage] = {};
            std::memcpy(body, &form, 2);
            int closed = 0;
            for (const Reply& x : Request(12, body)) closed += x.code == 12 && x.Word(2) == form;
            EXPECT_EQ(closed, 1);
        }
    }
}

// The form is announced by the 36-byte open reply: the kind as the client's version is told a
// form, the tag of no request, the form, the length of its fields and the write right.
TEST_F(SystemProfileTest, TheFormIsAnnouncedAsAFormByTheClientsVersion) {
    const struct Case {
        std::uint32_t version;
        int told;
    } cases[] = {{1500, 12}, {1671, 12}, {1672, 17}, {3500, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Connect();
        Login("root", "admin");
        ASSERT_EQ(s.state, kernel::kSessLoggedIn);
        s.memoryQuota = 1 << 20;
        s.clientVersion = c.version;
        std::vector<Reply> r = Request(46);
        const Reply* open = nullptr;
        for (const Reply& x : r)
            if (x.code == kReplyUnsolicitedOpen) open = &x;
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->length, 36);
        EXPECT_EQ(open->Word(0), 0);
        EXPECT_EQ(open->body[2], c.told);
        EXPECT_GE(open->Word(4), 10);
        EXPECT_EQ(open->Word(6), -1);
        EXPECT_EQ(open->Word(10), 122);
        // The announced length is compared with that of the stored object, found by the ObjID in
        // the reply, so the test does not depend on how many fields the form has.
        kernel::OCB* ocb = FindOCBByNumber(open->Word(4), nullptr);
        ASSERT_NE(ocb, nullptr);
        std::int32_t length = 0, header = 0;
        ASSERT_EQ(kernel::ObjDataLength(ocb->ofr, &length, &header), 0);
        EXPECT_GT(length, 0);
        EXPECT_EQ(open->Long(12), std::uint32_t(length));
        EXPECT_EQ(open->Long(30), kernel::kRightWriteData);
        EXPECT_EQ(open->body[34] | open->body[35], 0);
        std::uint8_t close[comm::kMaxMessage] = {};
        std::memcpy(close, open->body + 4, 2);
        Request(12, close);
    }
}

// Closing the form takes its fields into the running profile: the closed flag, the time warning
// of 270 as 271, the options; option bit 2 stays as it was for a session that is no longer the
// full administrator. The profile cannot be written without a store: the close says so and logs
// "Writing system profile".
TEST_F(SystemProfileTest, ClosingTheFormAppliesItAndKeepsTheGuardedOption) {
    Login("root", "admin");
    s.memoryQuota = 1 << 20;
    // The profile starts with 0x04 and the edit sends 0x22. Bit 0x04 is cleared and 0x20 set as
    // the client asks, but 0x02 was clear before and stays clear without the full administrator,
    // which leaves 0x20.
    Profile()[1108] = 0x04;
    const int form = FormOf(Request(46));
    ASSERT_NE(form, 0);
    kernel::OCB* ocb = FindOCBByNumber(form, nullptr);
    ASSERT_NE(ocb, nullptr);
    ASSERT_EQ(ocb->objType, kernel::kObjMemoryForm);
    // The client's edits: the time warning, the first option byte and the closed flag.
    struct TW_PACKED Edits {
        std::uint8_t options;
        std::uint16_t warning;
        std::uint16_t closed;
    } edits{0x02 | 0x20, 270, 1};
    // The fourth column is the offset in Edits: 0, 1 and 3, which holds only because the struct is
    // packed. The row of zeros ends the table, as no row count is passed.
    const directory::FieldTableEntry table[] = {
        {1510, directory::kFieldByte, directory::kWireShort, 0, 0},
        {1506, directory::kField16, directory::kWireShort, 1, 0},
        {1543, directory::kField16, directory::kWireShort, 3, 0},
        {0, 0, 0, 0, 0},
    };
    ASSERT_EQ(directory::PutObjectFields(*ocb, &edits, sizeof edits, table, nullptr, directory::kFieldsReplace), 0);
    // The name changes after the form was opened and edited, so the same session is no longer the
    // full administrator at the moment of the close.
    SetAdministrator("ADMIN");
    Result closed = kernel::CloseObj(ocb, ocb->list, 1, 0);
    EXPECT_NE(closed, 0) << "no store to write to";
    EXPECT_EQ(Profile()[1108], 0x20) << "option bit 2 is the full administrator's";
    EXPECT_EQ(kernel::RecordGet16(Profile(), 996), 271);
    EXPECT_EQ(Profile()[1111], 1);
    EXPECT_TRUE(Logged("Writing system profile")) << console;
    // The failed write does not keep the form open: its ObjID is gone although the close returned
    // an error.
    EXPECT_EQ(FindOCBByNumber(form, nullptr), nullptr);
}

}  // namespace
}  // namespace tw::sessions::test
