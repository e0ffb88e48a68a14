// The flag bits of item records and directory name entries as each client
// version gets them: the unread bit of mail and of a mailbox, a running chat,
// the own mailbox's type, bit 10; a name entry's online and mail-only bits and
// the extra text of gateways and routes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tw/comm/ObjectWire.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/WireItemFlags.h"

namespace tw::sessions::test {
namespace {

void SetP(std::uint8_t* p, const std::string& text) {
    p[0] = std::uint8_t(text.size());
    std::memcpy(p + 1, text.data(), text.size());
}

std::string Text(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(WireItemFlags, EachKindOfItemGetsItsBitsByVersionAndReader) {
    constexpr std::uint32_t kMe = 1001, kOther = 1002;
    struct Case {
        const char* what;
        std::uint8_t kind;
        std::uint16_t flags;      // the stored item's flags
        std::uint32_t author;
        WireItemFacts facts;
        std::uint16_t wireFlags;  // the wire record's flags the caller's test left (unread bit)
        std::uint8_t wantKind;
        std::uint16_t want;
    } cases[] = {
        // A message: unread from the test, bit 10 unless the item keeps its low bit 2.
        {"unread message", kernel::kObjMessage, 0, kOther, {2200, kMe, false, false, 1}, 0x8000, 4, 0x8400},
        {"read message", kernel::kObjMessage, 0, kOther, {2200, kMe, false, false, 0}, 0, 4, 0x0400},
        {"kept message", kernel::kObjMessage, 0x0004, kOther, {2200, kMe, false, false, 0}, 0, 4, 0x0004},
        // The writer's own item once read loses bit 10.
        {"own read message", kernel::kObjMessage, 0x0100, kMe, {2200, kMe, false, false, 0}, 0, 4, 0x0100},
        {"own unread message", kernel::kObjMessage, 0, kMe, {2200, kMe, false, false, 0}, 0, 4, 0x0400},
        {"other's read message", kernel::kObjMessage, 0x0100, kOther, {2200, kMe, false, false, 0}, 0, 4,
         0x0500},
        // A test that cannot tell: a calling server takes the item as unread, a client as read.
        {"unknown, gateway", kernel::kObjMessage, 0, kOther, {2200, kMe, true, false, -1}, 0, 4, 0x8400},
        {"unknown, client", kernel::kObjMessage, 0, kOther, {2200, kMe, false, false, -1}, 0, 4, 0x0400},
        // A chat shows whether it is running, whatever the caller's test said.
        {"running chat", kernel::kObjChat, 0, 0, {2200, kMe, false, true, 0}, 0, 14, 0x8400},
        {"quiet chat", kernel::kObjChat, 0, 0, {2200, kMe, false, false, 1}, 0x8000, 14, 0x0400},
        // The own mailbox goes as the mailbox's type from 1675 on; another's mailbox keeps kind 1.
        {"own mailbox 1675", kernel::kObjConference, 0x0004, 0, {1675, kMe, false, false, 1, true}, 0x8000, 24,
         0x8004},
        {"own mailbox 1674", kernel::kObjConference, 0x0004, 0, {1674, kMe, false, false, 0, true}, 0, 1, 0x0004},
        {"other's mailbox", kernel::kObjConference, 0x0004, 0, {3500, kMe, false, false, 0}, 0, 1, 0x0004},
        {"conference", kernel::kObjConference, 0, 0, {3500, kMe, false, false, 1}, 0x8000, 1, 0x8400},
        // A folder is no mail: the caller's bit stays.
        {"folder", kernel::kObjFolder, 0, 0, {3500, kMe, false, false, 0}, 0, 2, 0x0400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel::ItemRec item{};
        item.kind = c.kind;
        item.flags = c.flags;
        item.author = c.author;
        item.id = 77;
        SetP(item.name, "item");
        kernel::WireItemRec wire{};
        kernel::ItemRecToWire(item, wire);
        wire.flags = std::uint16_t(wire.flags | c.wireFlags);
        FillWireItemRec(item, c.facts, wire);
        // The record is packed: its fields are copied before they are compared.
        const std::uint8_t kind = wire.kind;
        const std::uint16_t flags = wire.flags;
        EXPECT_EQ(kind, c.wantKind);
        EXPECT_EQ(flags, c.want);
        EXPECT_EQ(Text(wire.name), "item");
    }
}

TEST(NameEntries, OnlineAndMailOnlyBitsFromVersion1487) {
    struct Case {
        int state;
        int session;
        std::uint32_t version;
        std::uint8_t want;
    } cases[] = {
        {1, kUserOffline, 3500, 0x01},   {2, kUserOnline, 3500, 0x82},  {1, kUserMailOnly, 3500, 0xC1},
        {2, kUserOnline, 1487, 0x82},    {2, kUserOnline, 1486, 0x02},  {1, kUserMailOnly, 1486, 0x01},
        {0, kUserOffline, 3500, 0x00},   {0x1F, kUserOffline, 3500, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(NameEntryFlags(c.state, c.session, c.version), c.want);
    }
}

TEST(NameEntries, GatewaysAndRoutesTakeTheSearchsExtraText) {
    struct Case {
        int kind;
        std::string name, extra, want;
    } cases[] = {
        {4, "Internet", "bob@example.org", "Internet,bob@example.org"},
        {10, "SiteB", "carol", "SiteB,carol"},
        {1, "anne", "carol", "anne"},
        {2, "Projects", "x", "Projects"},
        {4, "Internet", "", "Internet"},
        // At most 39 characters.
        {4, "Internet", std::string(50, 'a'), "Internet," + std::string(30, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        std::uint8_t name[256] = {}, extra[256] = {}, out[256] = {};
        SetP(name, c.name);
        SetP(extra, c.extra);
        NameEntryText(c.kind, name, extra, out);
        EXPECT_EQ(Text(out), c.want);
        EXPECT_LE(out[0], comm::wire::kNameEntryNameMax);
    }
}

// A directory list's entry passes the request's kind mask (0: every kind) and, unless the mask
// has bit 2, its group filter: the group's index must be in the entry's group list.
TEST(DirectoryList, EntriesPassByKindMaskAndGroup) {
    namespace w = comm::wire;
    const std::uint8_t none[1] = {0};
    const std::uint8_t twoGroups[3] = {2, 0, 5};
    const struct Case {
        const char* what;
        int kind;
        const std::uint8_t* groups;
        std::uint16_t mask;
        int group;
        bool passes;
    } cases[] = {
        {"no mask: a user", 1, none, 0, -1, true},
        {"no mask: anything, whatever the group", 11, none, 0, 5, true},
        {"users: a user", 1, none, w::kDirKindUser, -1, true},
        {"users: a telecom user", 5, none, w::kDirKindUser, -1, false},
        {"telecom: a telecom user", 5, none, w::kDirKindTelecom, -1, true},
        {"conferences: a conference", 2, none, w::kDirKindConference, -1, true},
        {"conferences: a user", 1, none, w::kDirKindConference, -1, false},
        {"gateways: a gateway", 4, none, w::kDirKindGateway, -1, true},
        {"gateways: a route", 10, none, w::kDirKindGateway, -1, true},
        {"remote names: one", 8, none, w::kDirKindRemote, -1, true},
        {"remote names: a route", 10, none, w::kDirKindRemote, -1, false},
        {"others: a list", 3, none, w::kDirKindOther, -1, true},
        {"others: a group", 11, none, w::kDirKindOther, -1, true},
        {"others: a user", 1, none, w::kDirKindOther, -1, false},
        {"group 5: a member", 1, twoGroups, w::kDirKindUser, 5, true},
        {"group 0: a member", 1, twoGroups, w::kDirKindUser, 0, true},
        {"group 3: not a member", 1, twoGroups, w::kDirKindUser, 3, false},
        {"group 3: no groups", 1, none, w::kDirKindUser, 3, false},
        {"group 3 with bit 2: any group", 1, none, w::kDirKindUser | w::kDirAnyGroup, 3, true},
    };
    for (const Case& c : cases) EXPECT_EQ(DirListEntryPasses(c.kind, c.groups, c.mask, c.group), c.passes) << c.what;
}

}  // namespace
}  // namespace tw::sessions::test
