// A private chat the session belongs to: its members' names and what they say
// as the server relays it, the lines this user says and the users invited;
// and the invitation to a chat that another user made, which joins it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tw/client/CFormDoc.h"
#include "tw/client/CServerObject.h"

namespace tw::client {

// Requests and data types of chats.
enum : int {
    kMsgChatText = 58,
    kDataChatInvitee = 4,    // an insert of this data type invites the user its name record names
    kDataChatEvent = 22,
    kDataChatMember = 23,
    kDataChatInvitation = 25,
};
// Events of data type 22.
enum : int { kChatSaid = 0, kChatJoined = 1, kChatLeft = 2 };
inline constexpr int kChatTextMax = 231;
inline constexpr std::uint8_t kObjTypeChat = 14;
// An invitation's item kind, and its command that joins the chat.
inline constexpr std::uint8_t kItemKindInvitation = 101;
inline constexpr std::int32_t kCmdAcceptInvitation = 100;

// One event of the chat: who (a member index) did what (kChatSaid with the text, kChatJoined, kChatLeft).
struct ChatLine {
    int event = 0;
    int member = 0;
    std::string text;  // host characters
};

class CChat : public CServerObject {
public:
    explicit CChat(ObjClass cls = ObjClass::kChat) : CServerObject(cls) {}
    // Tells the views that the chat goes.
    ~CChat() override;

    // The chat's kind is the 16-bit value at 6 of the object record.
    Result Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord,
                 int length) override;

    // Member names (data type 23) and events (22); the rest to the base.
    void Reply(int code, const std::uint8_t* body, int length) override;
    // Answers to invitations (10): the result of the last one is kept.
    void Notify(int code, const std::uint8_t* body, int length) override;

    // Says text (at most 231 characters) to every member, this user too: request 58. 0, 1010
    // offline, 1017 for a text too long, or the send's code.
    Result Say(const std::string& text);
    // Invites the user whose user id is name (the server looks it up): an insert of data type 4.
    // 0, 1010 offline, 1017 for an empty name, or the send's code.
    Result Invite(const std::string& name);
    // Invitations sent and not yet answered; the answer to the last.
    int InvitesPending() const { return invitesPending_; }
    Result LastInviteResult() const { return lastInvite_; }

    // A member's name by its index ("?" when unknown).
    std::string Member(int index) const;
    const std::vector<ChatLine>& Lines() const { return lines_; }
    // A line of the transcript as the chat window shows it: "name: text", "name joined" or
    // "name left".
    std::string LineText(const ChatLine& line) const;
    // Leaves the chat: closes it on the server (request 12); the others hear that this user
    // left. 0, 1010 offline, or the send's code.
    Result Leave();
    // The kind of chat: 0 plain text, else the code of the extension that serves it.
    std::uint16_t Kind() const { return kind_; }

protected:
    // Tells the views what changed.
    void Changed();
    std::uint16_t kind_ = 0;

private:
    std::map<int, std::string> members_;
    std::vector<ChatLine> lines_;
    int invitesPending_ = 0;
    Result lastInvite_ = 0;
};

// The invitation to another user's chat: who invites, the chat's name; Accept joins.
// An invitation to a chat: a small form document (the message template's envelope shows who
// invites, field 9, and to which chat, field 5).
class CInviteChat : public CFormDoc {
public:
    static constexpr std::int16_t kInvitationHeight = 150;
    explicit CInviteChat(ObjClass cls = ObjClass::kInviteChat) : CFormDoc(cls) {}
    ~CInviteChat() override;

    // The announcement: the chat's kind is the 32-bit value at 30; a window height of 0 becomes
    // kInvitationHeight. An invitation the program has no form for is refused (-1).
    Result Setup(const std::uint8_t* openRecord, int openLength, const std::uint8_t* objRecord,
                 int length) override;
    // The invitation's details (data type 25); the rest to the form document.
    void Reply(int code, const std::uint8_t* body, int length) override;
    // 100 accepts (joins the chat); the rest to the form document.
    bool DoCommand(std::int32_t command) override;
    const std::string& Inviter() const { return inviter_; }
    const std::string& ChatName() const { return chatName_; }
    bool Known() const { return known_; }
    // The height of the invitation's window, in pixels.
    std::int32_t WindowHeight() const { return open_.rect[2] - open_.rect[0]; }
    // The kind of the chat invited to (0 plain text, else an extension's code).
    std::uint32_t ChatObjectType() const { return chatObjectType_; }
    // Joins the chat: opens it through the invitation (request 7, the chat's kind as index, so
    // that the open reply names it); the chat becomes a live object when the server answers.
    // 0, 1010 offline, or the send's code.
    Result Accept();
    // Closes the invitation on the server (request 12), after Accept or to decline it. 0, 1010
    // offline, or the send's code.
    Result Dismiss();

private:
    std::string inviter_, chatName_;
    std::uint32_t chatObjectType_ = 0;
    bool known_ = false;
};

// Starts a private chat named name (at most 31 characters) of the kind (0 plain text, else the
// code of the extension that serves it): request 13 for an object of type 14 with the kind as
// its form. When the server answers, the chat becomes a live object (a CChat, or a CCXChat for
// a kind) and done gets it, or null and the server's code. 0, 1010 offline, or the send's code.
Result StartChat(const std::string& name, std::uint16_t kind, std::function<void(Result, CServerObject*)> done);

}  // namespace tw::client
