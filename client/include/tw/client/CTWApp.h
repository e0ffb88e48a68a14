// The client's application: the settings file, the connection documents of
// the "TWP" folder (commands 7000 and up), the connection to the server with
// its state machine (opening, login sent, retry wait), the personal server
// started beside the client, the idle work that receives from the server,
// the live server objects and the pending requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/client/CLogin.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/EndOfSession.h"
#include "tw/client/GatewayDisplays.h"
#include "tw/client/LiveObjects.h"
#include "tw/client/PendingRequests.h"
#include "tw/client/SettingsDoc.h"
#include "tw/client/UserIdentity.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/LinkSettings.h"
#include "tw/framework/CApp.h"
#include "tw/toolbar/ToolBarApp.h"

namespace tw::viewers {
class CCXEngine;
}

namespace tw::client {

// The client's INI file in the installation home (window placements, chat settings).
inline constexpr const char* kClientIni = "TWCLIENT.INI";

class CFileTransfer;

// What the application asks of its surroundings; tests replace them.
struct ClientHooks {
    // Builds the link for a connection kind (default: CreateTWPConnection).
    std::function<Result(std::unique_ptr<comm::CTWP>&, int kind, const comm::LinkSettings&)> connect;
    // Starts a program with posix_spawn; 0 or an errno (default: HostExecute).
    std::function<int(const std::string& path)> startProgram;
    // One round of a wait loop: lets the links and the window system run (default: the
    // event loop waits for work up to one tick).
    std::function<void()> pump;
    // The user pressed the cancel key during a wait (default: never).
    std::function<bool()> cancelKey;
};

struct StartOptions {
    std::string programFolder;  // Linux folder of the program: "TWP" and the personal server lie there
    std::string commandLine;    // the settings file, possibly in double quotes; empty: none
    bool withFrame = false;     // make the frame window and menus (the window system must be up)
};

// Copies a command line, dropping the first double quote and stopping at the second, at
// the end or after 255 characters.
std::string StripQuotes(const char* commandLine);

// The result a failed link reports for its last progress code: 10 busy 4006, 11 no answer
// 4008, 12 refused 4007, 13 no carrier 4044, any other 4009.
Result LinkFailureResult(int progressCode);

// One round of a wait loop without windows: dispatches what the event loop holds (the
// links' wake-ups among it), then waits for work up to one tick (not at all while a transfer
// keeps the busy counter up).
void PumpEvents();

// The login reply as the client keeps it (70 bytes, host order).
inline constexpr int kLoginReplySize = 70;

class CLoginWindow;

class CTWApp : public toolbar::ToolBarApp {
public:
    CTWApp();
    ~CTWApp() override;

    // The one application, or null.
    static CTWApp* Get();

    // Start-up: frame (when asked), settings file from the command line (posts log in),
    // the "*.twp" documents as commands 7000 and up, the extension engine, the personal
    // server's presence. 0, or 4108 when a file object cannot be made, or the frame's code.
    Result Initialise(const StartOptions& options);
    // Called after every message: the connection, the receive, the periodic transfer
    // and extension work (idle calls 1, 12, 23, ...), the framework's idle.
    int Idle() override;
    // While the connection is up: the link's round, then what the server sent is received and
    // dispatched (a mouse-tracking loop calls it every round, so a held button starves nothing).
    void IdleReceive() override;
    int DoCommand(std::int32_t command) override;
    void UpdateMenus() override;
    // The command's help as the toolbar application shows it; with no command's help to show,
    // the status bar tells who is logged in (once the server has said it).
    void ShowCommandHelp(std::int32_t command, std::int32_t value) override;
    // A text for the status bar; an empty one, while the session's user is known, gives way to
    // who is logged in, so that the line stays after a window opened or a help was shown.
    void ShowStatusText(ConstStringPtr text, std::int32_t value) override;

    // Opens the settings file named at start-up (or by SetSettingsPath); with quiet no
    // alert is shown. 0 or the reader's code.
    Result OpenSettings(bool quiet);
    // Opens the link the current connection document names; state 2 on success. 0 or the
    // link's code.
    Result OpenConnectionDoc();
    // One step of the connection state machine.
    void PollConnection();
    // Closes the connection: 1, or 0 when file transfer refused to stop.
    int Disconnect();
    // The link failed under the connection (result r): offline until the next connect. A
    // session that was logged in is told on screen as closed by the server; otherwise (or
    // headless) the alert for r waits.
    void LinkLost(Result r);
    // Starts the personal server beside the client; 0, 4105 when it is not there, or the
    // start's code.
    Result StartPersonalServer();
    // Starts logging in with the current document: retries left = RETRIES, state 6 with
    // the deadline now, so that the first attempt runs at the next idle call. 0, or 1010
    // when a connection is already up or under way.
    Result StartLogin();

    // Sends a request (body: a kMaxMessage-byte record in host order, left in wire order;
    // length bytes are sent, or -1 for the type's length) and,
    // when given, queues its reply handler with the deadline now + 6900 ticks. 0, 1010
    // when not logged in, 4121 when the ring is full (nothing sent), or the link's code.
    Result SendRequest(int code, std::uint8_t* body, int length, std::unique_ptr<CSendReply> reply);
    // Tells the server the object whose window the user now works in (request 18 with its
    // ObjID), when it is not the one told last in this session: 0, or SendRequest's code.
    Result AnnounceTopObject(std::int16_t id);
    std::int16_t TopObject() const { return topObject_; }
    // Offers a reply to the oldest pending request; true when it took it.
    bool OfferReply(int code, const std::uint8_t* body, int length);
    // Deletes the pending requests whose deadline has passed, each with its time-out alert.
    void ExpireRequests();

    // Called by the receive dispatch on a login reply (code 4).
    void LoginReply(const std::uint8_t* body, int length);
    // Opens item index of the open container (its ObjID; 0 the desktop): request 7, and on
    // its reply the item's live object. An item whose window is open already has that window
    // brought to the front instead. 0, or SendRequest's code.
    Result OpenItem(std::int16_t container, std::int16_t index);
    // The live object opened from item index of the container (the same kind of item with the
    // same subject), or null.
    CServerObject* OpenedItem(std::int16_t container, std::int16_t index) const;
    // The desktop's ObjID from the login reply (0 before a login).
    std::int16_t DesktopId() const;
    // Called by the receive dispatch on end of session (code 5).
    void EndOfSession(const std::uint8_t* body, int length);
    // The connect times the server reported when the last session ended (known false: none).
    const SessionTimes& LastSessionTimes() const { return sessionTimes_; }
    // Makes the client object for an object the server opened; the object or null.
    CServerObject* CreateServerObject(const std::uint8_t* openRecord, int openLength,
                                      const std::uint8_t* objRecord, int length);

    ClientHooks& Hooks() { return hooks_; }
    void SetSettingsPath(const std::string& path) { settingsPath_ = path; }
    const std::string& SettingsPath() const { return settingsPath_; }
    // Sets the connection document directly (from a settings file's CONNVIA or a menu).
    void SetConnectionDoc(const SettingsDoc& doc);
    const SettingsDoc& ConnectionDoc() const { return doc_; }
    // The connection documents found at start: names in command order from 7000.
    const std::vector<std::string>& ConnectionDocs() const { return twpDocs_; }
    // Opens connection document index (command 7000 + index) and logs in; 0 or a code.
    Result OpenConnectionDocument(int index);

    std::int32_t State() const { return state_; }
    void SetState(std::int32_t s) { state_ = s; }
    comm::CTWP* Link() const { return link_.get(); }
    LiveObjects& Objects() { return objects_; }
    PendingRequests& Pending() { return pending_; }
    CLogin& Login() { return login_; }
    // The login dialog on screen, or null when none was asked for.
    CLoginWindow* LoginWindow() const { return loginWindow_.get(); }
    CFileTransfer& Transfer() { return *transfer_; }
    // The gateway runs' status and progress displays the server shows this session.
    GatewayDisplays& Gateway() { return gateway_; }
    int IdleCountdown() const { return idleCountdown_; }
    // How many times the periodic transfer and extension work has run.
    int PeriodicRuns() const { return periodicRuns_; }
    bool PersonalServerPresent() const { return personalPresent_; }
    bool PersonalServerStarted() const { return personalStarted_; }
    bool ThroughPersonalServer() const { return throughPersonal_; }
    std::int16_t RetriesLeft() const { return retriesLeft_; }
    std::uint32_t RetryDeadline() const { return retryDeadline_; }
    bool Disconnecting() const { return guard_; }
    bool Quitting() const { return quitting_; }
    void SetQuitting(bool q) { quitting_ = q; }
    const std::uint8_t* LoginReplyRecord() const { return loginReply_; }
    std::int16_t ServerVersion() const { return serverVersion_; }
    bool AdminMenu() const { return adminMenu_; }
    // The last result the connection failed with (0 none).
    Result LastFailure() const { return lastFailure_; }
    viewers::CCXEngine* Extensions() const { return engine_; }
    // The 532-byte record of the last locate reply (19), the 6 bytes of the logoff warning (38).
    const std::uint8_t* LocateRecord() const { return locate_; }
    const std::uint8_t* LogoffWarning() const { return warning_; }
    void KeepLocate(const std::uint8_t* body, int length);
    // New-mail notices (54) heard this session.
    void NoteNewMail() { ++newMail_; }
    int NewMailCount() const { return newMail_; }
    void KeepWarning(const std::uint8_t* body, int length);
    // Who the session is logged in as, once the server has told it (AskUserIdentity).
    UserIdentity& Identity() { return identity_; }
    // Shows the identity where the windowed client shows who is logged in: the status bar's
    // line when no help is shown ("Logged in as ...") and the banner of printed pages; with
    // no identity known, neither.
    void ShowIdentity();

private:
    void Fail(Result result, const std::string& progress);
    void ShowProgressCode(int code);
    void ShowRetryCountdown();
    void SendLoginRecord();
    void OpenDesktop(std::int16_t id);
    void WaitLoop(const std::function<bool()>& done, std::uint32_t ticks);

    ClientHooks hooks_;
    StartOptions options_;
    std::string settingsPath_;
    SettingsDoc doc_;
    std::vector<std::string> twpDocs_;
    std::int32_t state_ = kStateOffline;
    std::unique_ptr<comm::CTWP> link_;
    LiveObjects objects_;
    PendingRequests pending_;
    CLogin login_;
    std::unique_ptr<CLoginWindow> loginWindow_;
    std::unique_ptr<CFileTransfer> transfer_;
    GatewayDisplays gateway_;
    viewers::CCXEngine* engine_ = nullptr;
    int idleCountdown_ = 0;
    int periodicRuns_ = 0;
    std::uint32_t loginStart_ = 0;
    std::uint32_t retryDeadline_ = 0;
    std::int32_t lastSeconds_ = -1;
    std::int16_t retries_ = 0;
    std::int16_t retryDelay_ = 0;
    std::int16_t retriesLeft_ = 0;
    std::int32_t lastProgress_ = -1;
    std::int16_t topObject_ = 0;
    bool guard_ = false;
    bool throughPersonal_ = false;
    bool personalStarted_ = false;
    bool personalPresent_ = false;
    bool quitting_ = false;
    bool adminMenu_ = false;
    Result lastFailure_ = 0;
    std::uint8_t loginReply_[kLoginReplySize] = {};
    std::int16_t serverVersion_ = 0;
    std::uint32_t loginTime_ = 0;
    std::uint8_t locate_[532] = {};
    UserIdentity identity_;
    int newMail_ = 0;
    SessionTimes sessionTimes_;
    bool endedByServer_ = false;  // the end-of-session box says the server closed the connection
    bool hadSession_ = false;     // a session of this run was logged in: Log In asks again
    std::uint8_t warning_[6] = {};
    // The queued alert taken for showing on screen (kind, code, parameter).
    int alertKind_ = 0;
    Result alertCode_ = 0;
    PString alertText_ = {0};
    bool alertPosted_ = false;
};

}  // namespace tw::client
