#include "tw/sessions/UserIdentity.h"

#include <cstring>

#include "WireFields.h"
#include "tw/comm/Charset.h"
#include "tw/comm/ObjectWire.h"
#include "tw/directory/FieldTable.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/LineSessions.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

namespace {

constexpr std::uint32_t kIdentityVersion = 3400;

struct TW_PACKED Identity {
    unsigned char name[24];
    unsigned char initials[4];
    unsigned char last[24];
};

constexpr directory::FieldTableEntry kIdentityFields[] = {
    {kIdentityName, directory::kFieldText, directory::kWireText, offsetof(Identity, name), 23},
    {kIdentityInitials, directory::kFieldText, directory::kWireText, offsetof(Identity, initials), 3},
    {kIdentityLast, directory::kFieldText, directory::kWireText, offsetof(Identity, last), 23},
    {},
};

// A host text cut to max characters into a Pascal field, as the wire carries it.
void WireText(unsigned char* field, ConstStringPtr text, int max) {
    const int n = text[0] < max ? text[0] : max;
    field[0] = std::uint8_t(n);
    for (int i = 1; i <= n; ++i) field[i] = comm::HostToWireChar(text[i]);
}

}  // namespace

Result PackUserIdentity(std::uint8_t* out, std::size_t* length) {
    *length = 0;
    const kernel::SessionRecord* s = kernel::currentSession;
    if (!s || s->state < kernel::kSessLoggedIn || s->userId == 0) return 1005;
    Identity id{};
    WireText(id.name, s->userName, 23);
    // The directory's entry brings the rest; a user it no longer finds keeps its name alone.
    directory::ODEntry e{};
    int status = 0;
    if (directory::ODIsOpen() && directory::ODFindByUserID(s->userId, &status, &e, 0) == 0 && status != 0) {
        WireText(id.initials, e.initials, 3);
        WireText(id.last, e.lastName, 23);
    }
    return directory::PackFieldList(out, &id, sizeof id, kIdentityFields, length, kIdentityMax);
}

Result SendUserIdentity() {
    const kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return comm::kLinkFailed;
    if (s->connType == kConnSerial && s->clientVersion < kIdentityVersion) return 1005;
    std::uint8_t body[kBodySize] = {};
    std::size_t length = 0;
    if (Result r = PackUserIdentity(body + kDataHeadSize, &length)) return r;
    Put16(body, kIdentityObjID);
    Put16(body + 2, kIdentityPart);
    Put16(body + 4, 0);
    Put16(body + 6, 0);
    Put16(body + 8, std::int32_t(length) | comm::wire::kLastBlock);
    return SendUnmapped(kReplyData, body, kDataHeadSize + int(length));
}

Result OpenUserIdentity(int replyCode, std::int16_t index) {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return comm::kLinkFailed;
    Result r = index == kIdentityPart ? SendUserIdentity() : 1005;
    if (r == comm::kLinkFailed) return r;
    std::uint8_t reply[kBodySize] = {};
    Put16(reply, r);
    Put16(reply + 4, kIdentityObjID);
    Put16(reply + 6, index);
    return SendReplyLength(LinkOf(*s), replyCode, kOpenReplySize, reply);
}

}  // namespace tw::sessions
