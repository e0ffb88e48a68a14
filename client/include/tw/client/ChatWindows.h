// Chats on screen: a chat's window (the transcript above, the line to say
// below, and for a chat an extension serves, the extension's pane beside the
// transcript), the invitation box (who invites to which chat; Join or
// Decline, with sound 132 when it comes), and the menu commands that start a
// chat of each kind and invite to the chat in front.
#pragma once

#include <cstdint>
#include <string>

#include "tw/client/CChat.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CWind.h"

namespace tw::viewers {
class CCXEngine;
}

namespace tw::client {

class CTWApp;
class CCXPane;
class CChatWindow;

// Commands: a plain chat (the entry that chat kinds follow) and an invitation to the chat in front.
enum : std::int32_t { kCmdNewChat = 10000, kCmdInviteToChat = 7620 };
// The dialogs that ask for a new chat's name and for the user to invite (item 3 each).
inline constexpr int kChatNameDialog = 7621;
inline constexpr int kInviteDialog = 7622;
// The sound played when an invitation comes (unless "InviteSound" of [Chat] in TWCLIENT.INI is 0).
inline constexpr int kInviteSound = 132;

// The line to say: Return says it and empties the line.
class CChatEntry : public framework::CEditPane {
public:
    explicit CChatEntry(CChatWindow& window) : window_(window) {}
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;

private:
    CChatWindow& window_;
};

class CChatWindow : public framework::CWind {
public:
    // Makes and opens the window over r: the transcript, the line to say (focused), and the
    // extension's pane for a CCXChat; 0, or -1 when no window could be made.
    int OpenOn(CChat& chat, const framework::Rect& r, const std::string& title);
    // Shows the lines that came since, and draws the extension's pane again.
    void Refresh();
    // Says the entry line's text and empties it; 0, or Say's code (also alerted).
    Result SayEntry();
    // Invite to Chat; the rest to the window.
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // Closing the window leaves the chat.
    int CanClose() override;

    // The chat goes: the window forgets it without leaving.
    void Detach() { chat_ = nullptr; }
    CChat* Chat() const { return chat_; }
    framework::CEditPane* Transcript() const { return transcript_; }
    CChatEntry* Entry() const { return entry_; }
    CCXPane* ExtensionPane() const { return extension_; }

private:
    CChat* chat_ = nullptr;
    framework::CEditPane* transcript_ = nullptr;
    CChatEntry* entry_ = nullptr;
    CCXPane* extension_ = nullptr;
    std::size_t shown_ = 0;
};

// Asks for a user id (dialog 7622) and invites that user into the chat; 0 when cancelled, else
// Invite's code.
Result AskInvitee(CChat& chat);

// Shows the chat or invitation whose data changed: a chat's window (made the first time), or
// the invitation's box (with the invitation sound). False for any other object.
bool ShowChatObject(CServerObject& object);
// Closes the window or box of a chat or invitation that goes; false for any other object.
bool ChatObjectGone(CServerObject& object);
// Closes every chat window and invitation box (the views go).
void CloseChatWindows();
// The window showing the chat, or null.
CChatWindow* ChatWindowOf(const CServerObject& chat);
// The invitation box on screen for the invitation, or 0.
std::uintptr_t InvitationBoxOf(const CServerObject& invitation);

// Plays sound 132 through the program's sound output; 0, or -1 when the sound is missing or
// cannot be played, 1 when the preference turns it off.
int PlayInviteSound();

// Adds an entry for each chat kind an extension serves (its name, its number as command) after
// New Chat in the menu bar.
void AddChatKindMenus(const viewers::CCXEngine& engine);
// New Chat, the chat kinds' entries and Invite to Chat: true when the command was one of them.
bool RunChatCommand(CTWApp& app, std::int32_t command);
// Enables the chat commands while logged in (Invite to Chat only with a chat in front).
void EnableChatCommands(CTWApp& app);

}  // namespace tw::client
