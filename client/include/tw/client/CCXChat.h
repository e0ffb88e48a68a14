// A chat of a kind that a viewer extension serves (the chat's kind is the
// extension's code): the members and their lines as in every chat, and each
// message of the chat handed to the extension instance (a data part, then the
// end of data), which draws the chat's own view. What the instance sends goes
// to every member as a message; it may ask to invite someone and to change its
// size.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/client/CChat.h"
#include "tw/viewers/CCXOwner.h"

namespace tw::client {

class CCXChat : public CChat, public viewers::CCXOwner {
public:
    explicit CCXChat(ObjClass cls = ObjClass::kCXChat) : CChat(cls) {}
    ~CCXChat() override;

    // The base's set-up, then an instance of the extension whose code is the chat's kind; 0, or
    // 5008 when no extension serves the kind (or the instance's failure): alert 5008, and the
    // chat is closed on the server again.
    Result Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord,
                 int length) override;
    // Messages (data replies of data types 1000 and up) go to the instance: the message's bytes
    // as a data part (the data type less 1000 as the second word, the sender's index as the
    // flag), then the end of data. The rest to the base.
    void Reply(int code, const std::uint8_t* body, int length) override;

    // The instance's data of its kind (0 to 31767) to every member: an insert of data type
    // 1000 + kind, index second. 0, 5005 for a kind out of range, 1017 for more than 520 bytes,
    // 1010 offline, or the send's code.
    Result SendData(std::int16_t kind, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t second,
                    std::int32_t flag) override;
    // Asks the user whom to invite (the invitation asker); 5005 when nobody asks.
    Result InviteChat() override;
    // Keeps the size the instance asks for and tells the views; 0.
    Result SetBounds(std::int16_t width, std::int16_t height) override;
    // The instance goes, and with it the chat: this user leaves.
    void KillInstance() override;

    // Messages handed to the instance; the size it asked for (0 x 0 none).
    int MessagesIn() const { return messagesIn_; }
    std::int16_t Width() const { return width_; }
    std::int16_t Height() const { return height_; }

    // Who asks the user whom to invite into an extension's chat (the windowed client);
    // its answer is InviteChat's.
    static void SetInvitationAsker(std::function<Result(CCXChat&)> asker);

private:
    int messagesIn_ = 0;
    std::int16_t width_ = 0, height_ = 0;
};

}  // namespace tw::client
