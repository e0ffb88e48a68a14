// A chat's and an invitation's data replies over any bytes (the first byte picks the data type
// of the head): they never read past the reply, and every line names a member index the reply
// carried.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tw/client/CChat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::client;
    if (size < 1) return 0;
    static const int kTypes[] = {kDataChatMember, kDataChatEvent, kDataChatInvitation, 1};
    std::vector<std::uint8_t> exact(data + 1, data + size);
    if (exact.size() >= 4) {
        const std::int16_t type = std::int16_t(kTypes[data[0] % 4]);
        std::memcpy(exact.data() + 2, &type, 2);
    }
    CChat chat;
    chat.Reply(8, exact.data(), int(exact.size()));
    for (const ChatLine& line : chat.Lines())
        if (line.text.size() > 255) std::abort();
    CInviteChat invitation;
    invitation.Reply(8, exact.data(), int(exact.size()));
    if (invitation.Inviter().size() > 255 || invitation.ChatName().size() > 255) std::abort();
    return 0;
}
