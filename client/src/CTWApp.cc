/*
 * Runs the client's session with its server as a state machine driven from Idle. StartLogin only
 * sets a state; PollConnection then opens the link, sends the login record and watches the
 * deadlines, and LoginReply settles whether the session begins. Disconnect takes an open link
 * down, and Fail builds the retries on top of it. Requests that expect an answer wait in pending_
 * until OfferReply or ExpireRequests takes them, and objects made from server records live in
 * objects_. Callbacks without a context of their own reach the application through gTWApp.
 */
#include "Fields.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ListCommands.h"
#include "tw/client/ChatWindows.h"
#include "tw/client/CFileList.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "tw/client/CFileTransfer.h"
#include "tw/client/CLoginWindow.h"
#include "tw/client/ComposeWindow.h"
#include "tw/client/ConnectionSettings.h"
#include "tw/client/TWPReceive.h"
#include "tw/comm/LoginRecord.h"
#include "tw/comm/Ticks.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/KeywordForm.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CPrint.h"
#include "tw/framework/DeskTop.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/Profile.h"
#include "tw/viewers/CCXEngine.h"

namespace tw::client {

using namespace detail;

namespace {

CTWApp* gTWApp = nullptr;

std::uint32_t Now() { return comm::NowTicks(); }


bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/a/b.twp" gives "/a" and a bare "b.twp" gives ".". A file in the root gives "", which still
// makes a right path once the caller adds "/" and a name.
std::string Folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Text of a string list entry, or "" when it is missing.
std::string ListText(int list, int index) {
    char text[256];
    if (!foundation::GetIndCString(text, list, index, sizeof text)) return {};
    return text;
}

void ShowAlert(Result code, const std::string& text) {
    PString p;
    // A PString keeps its length in byte 0, so longer text is cut at 255 bytes.
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    p[0] = std::uint8_t(n);
    std::memcpy(p + 1, text.data(), n);
    foundation::ShowMessageAlert(code, p);
}

}  // namespace

// Ends at the second quote: "/a b/c.twp" in quotes followed by more words gives just the path
// between the quotes. Without quotes the whole line is taken, spaces included. The result stops at
// 255 bytes, and a null line gives an empty string.
std::string StripQuotes(const char* commandLine) {
    std::string out;
    if (!commandLine) return out;
    const char* p = commandLine;
    bool quoted = false;
    for (; *p && out.size() < 255; ++p) {
        if (*p == '"') {
            if (quoted) break;
            quoted = true;
            continue;
        }
        out.push_back(*p);
    }
    return out;
}

// Does one bounded round and returns, because WaitLoop calls it through hooks_.pump and tests its
// own end condition between rounds.
void PumpEvents() {
    auto& loop = platform::EventLoop::Main();
    platform::Message m;
    // A descriptor with data waiting posts its wake-up again on every poll, so only what
    // is queued now is taken; the data itself is read by the link in the next idle call.
    for (std::size_t n = loop.QueuedCount(); n > 0 && loop.PeekMessage(m, platform::PeekMode::kRemove); --n)
        loop.Dispatch(m);
    // While a transfer keeps the busy counter up the loop polls, as the message loop does.
    loop.WaitForWork(framework::gBusyCount > 0 ? 0 : 16);
}

// The code is the link state PollConnection read when the link gave up. Two of the results,
// kRcLinkBusy and kRcLinkRefused, can also make Fail start the personal server.
Result LinkFailureResult(int code) {
    switch (code) {
        case 10: return kRcLinkBusy;
        case 11: return kRcLinkNoAnswer;
        case 12: return kRcLinkRefused;
        case 13: return kRcLinkNoCarrier;
        default: return kRcLinkFailedOther;
    }
}

CTWApp::CTWApp() : transfer_(std::make_unique<CFileTransfer>()) {
    gTWApp = this;
    hooks_.connect = [](std::unique_ptr<comm::CTWP>& out, int kind, const comm::LinkSettings& s) {
        return comm::CreateTWPConnection(out, kind, s, {}, 0);
    };
    hooks_.startProgram = [](const std::string& path) { return platform::HostExecute(path, "", nullptr); };
    // WaitLoop calls pump without testing it, so it must hold a function; cancelKey is tested
    // first and may be empty.
    hooks_.pump = PumpEvents;
    hooks_.cancelKey = [] { return false; };
}

CTWApp::~CTWApp() {
    // Set first, so that the Disconnect below shows no alerts on the way out.
    quitting_ = true;
    loginWindow_.reset();
    if (link_) Disconnect();
    // These steps are also part of Disconnect, but it is not called without a link and leaves
    // early when the transfer may not stop, so they run here in either case.
    transfer_->Stop(*this);
    objects_.ConnectionGoing();
    pending_.Clear();
    if (engine_) engine_->Dispose();
    engine_ = nullptr;
    if (framework::gCurrentHandler == this) framework::gCurrentHandler = nullptr;
    if (gTWApp == this) gTWApp = nullptr;
}

CTWApp* CTWApp::Get() { return gTWApp; }

Result CTWApp::Initialise(const StartOptions& options) {
    options_ = options;
    if (options.withFrame) {
        // The windows open where they were last time, the frame first.
        framework::LoadWindowPlacements(kClientIni);
        if (int r = IToolBarApp("Tarnwick")) return r;
    } else {
        framework::gCurrentHandler = this;
    }
    if (!options.commandLine.empty()) {
        foundation::DebugPrintf("CmdLine: '%s'\n", options.commandLine.c_str());
        settingsPath_ = StripQuotes(options.commandLine.c_str());
        OpenSettings(false);
        // Posted rather than run, so the login starts from the command loop, after the menus and
        // the engine below have been set up.
        PostCommand(kCmdLogin, 0);
    }
    // The connection documents of the "TWP" folder become commands 7000 and up.
    twpDocs_.clear();
    std::string folder = options.programFolder + "/TWP";
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The length test leaves out a file named just ".twp"; the ending itself matches in
            // either case.
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".twp") == 0 &&
                IsFile(folder + "/" + name))
                twpDocs_.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no order to rely on, and a document's place in this list is its command
    // number: the second name becomes kCmdFirstConnection + 1. DoCommand turns the number back
    // into the same index, so the list must not be reordered once the menu is built.
    std::sort(twpDocs_.begin(), twpDocs_.end());
    if (framework::gMenuBar) {
        for (std::size_t i = 0; i < twpDocs_.size(); ++i) {
            std::string base = twpDocs_[i].substr(0, twpDocs_[i].size() - 4);
            PString text;
            text[0] = std::uint8_t(std::min<std::size_t>(base.size(), 255));
            std::memcpy(text + 1, base.data(), text[0]);
            std::uint32_t id = std::uint32_t(kCmdFirstConnection + int(i));
            // The first document takes over the menu item that already has this id; each later one
            // is appended after the item before it.
            if (i == 0)
                framework::gMenuBar->SetCommandText(id, text);
            else
                framework::gMenuBar->AppendMenuItem(text, id, id - 1);
        }
    }
    if (engine_) engine_->Dispose();
    // When memory fails engine_ is null and the client runs on without extensions, which is why
    // its uses test the pointer.
    engine_ = new (std::nothrow) viewers::CCXEngine();
    if (engine_) {
        // Extensions run the application's idle through CXIdle, and read the server's version
        // whenever they are made, the connection's as it is then.
        engine_->SetIdleHook([]() -> std::int32_t { return gTWApp ? gTWApp->Idle() : 0; });
        // The lambdas capture nothing and go through gTWApp, so once the destructor has cleared it
        // they give 0 instead of reaching an application that is gone.
        engine_->SetServerVersionSource([]() -> std::uint16_t {
            return gTWApp && gTWApp->State() == kStateLoggedIn ? std::uint16_t(gTWApp->ServerVersion()) : 0;
        });
        // a debugging switch: every extension shows the data it took in a window of its own
        if (platform::GetPrivateProfileInt("Extensions", "DumpWindow", 0, "TWCLIENT.INI") != 0)
            engine_->SetInstanceFlags(kCXFlagDump);
        tCXPlatformData platform{};
        platform.moduleInstance = reinterpret_cast<std::uintptr_t>(foundation::ShellArgs().instance);
        if (framework::CMdiFrame* frame = Frame()) {
            platform.mainWindow = std::uintptr_t(frame->Hwnd());
            if (frame->Desk()) platform.frameWindow = std::uintptr_t(frame->Desk()->Hwnd());
        }
        engine_->Start(options.programFolder, platform);
    }
    if (engine_) AddChatKindMenus(*engine_);
    personalPresent_ = IsFile(options.programFolder + "/twspra");
    return 0;
}

Result CTWApp::OpenSettings(bool quiet) {
    SettingsDoc settings;
    Result r = ReadSettingsFile(settingsPath_, settings);
    if (r == 0 && !settings.connVia.empty()) {
        // The settings name a connection document: beside the settings, else in "TWP".
        SettingsDoc via;
        std::string path = Folder(settingsPath_) + "/" + settings.connVia;
        if (!IsFile(path)) path = options_.programFolder + "/TWP/" + settings.connVia;
        r = ReadSettingsFile(path, via);
        if (r == 0) {
            // The connection document supplies the line, and just these fields of the settings are
            // laid over it. An empty text or a zero counts as not given: settings with 0 retries
            // over a document with 5 still give 5. autoLogin is on when either asks for it. A
            // connVia inside the second document is not followed.
            if (!settings.userId.empty()) via.userId = settings.userId;
            if (!settings.password.empty()) via.password = settings.password;
            if (settings.retries) via.retries = settings.retries;
            if (settings.retryDelay) via.retryDelay = settings.retryDelay;
            via.autoLogin = via.autoLogin || settings.autoLogin;
            settings = via;
        }
    }
    if (r) {
        // On failure doc_ and the login's credentials stay as they were, since SetConnectionDoc
        // has not been reached.
        if (!quiet) ShowAlert(r, settingsPath_);
        return r;
    }
    SetConnectionDoc(settings);
    return 0;
}

void CTWApp::SetConnectionDoc(const SettingsDoc& doc) {
    doc_ = doc;
    login_.SetCredentials(doc.userId, doc.password);
}

Result CTWApp::OpenConnectionDocument(int index) {
    // The index counts in the sorted twpDocs_, as DoCommand derives it from the command number.
    if (index < 0 || index >= int(twpDocs_.size())) return 1017;
    SettingsDoc doc;
    if (Result r = ReadSettingsFile(options_.programFolder + "/TWP/" + twpDocs_[std::size_t(index)], doc)) {
        ShowAlert(r, twpDocs_[std::size_t(index)]);
        return r;
    }
    SetConnectionDoc(doc);
    return StartLogin();
}

// Opens nothing itself. It enters the retry wait with a deadline of now, so the first attempt
// takes the same path as a later one: the next PollConnection finds no time left and opens the
// link. A login already under way, or a session, is refused.
Result CTWApp::StartLogin() {
    if (state_ != kStateOffline && state_ != kStateLinkLost) return kRcOffline;
    retries_ = doc_.retries;
    retryDelay_ = doc_.retryDelay;
    retriesLeft_ = retries_;
    lastFailure_ = 0;
    lastSeconds_ = -1;
    state_ = kStateRetryWait;
    retryDeadline_ = Now();
    login_.Open();
    return 0;
}

Result CTWApp::OpenConnectionDoc() {
    if (link_) return kRcOffline;
    int kind = doc_.connType < 0 ? 8 : doc_.connType;
    // Fail and Disconnect look at this flag, to start the personal server when it does not answer
    // and to stop it at log off.
    throughPersonal_ = kind == 15;
    std::string script;
    if (!doc_.script.empty()) {
        // the dial script: a text file of the "scripts" folder beside the program
        char* text = nullptr;
        foundation::CDiskFile programFolder;
        std::string host;
        Result r = platform::HostPathFromLinux(options_.programFolder, host) ? programFolder.SetPathC(host.c_str())
                                                                               : kRcFileNotFound;
        if (r == 0) r = forms::ReadTextFile(&text, doc_.script.c_str(), "scripts", &programFolder);
        // The text is copied before its block is disposed of, and the block is given back before
        // an error returns.
        if (text) script = text;
        foundation::DisposePtr(text);
        if (r) return r;
    }
    comm::LinkSettings settings;
    // These pointers borrow: one from doc_, the other from the local script, which ends with this
    // method.
    settings.keys1 = doc_.text.c_str();
    settings.script = script.empty() ? nullptr : script.c_str();
    Result r = hooks_.connect(link_, kind, settings);
    if (r) {
        link_.reset();
        return r;
    }
    state_ = kStateOpening;
    // No link state has been shown for this link yet, so the first one reported should differ from
    // this value and reach the login display.
    lastProgress_ = -1;
    return 0;
}

void CTWApp::ShowProgressCode(int code) {
    lastProgress_ = code;
    // Entries are taken from one up: state 0 reads entry 1. A missing entry shows as its place
    // instead, such as "STR#200:1".
    std::string text = ListText(200, code + 1);
    if (text.empty()) text = "STR#200:" + std::to_string(code + 1);
    login_.ShowProgress(text);
}

void CTWApp::ShowRetryCountdown() {
    char line[256];
    if (throughPersonal_ && personalStarted_) {
        std::snprintf(line, sizeof line, "%s", ListText(220, 2).c_str());
    } else {
        std::string format = ListText(220, 1);
        if (format.empty()) format = "Retry %d in %ld seconds";
        // A format from the string list replaces the built-in one, so it must take an int and then
        // a long, in that order.
        std::snprintf(line, sizeof line, format.c_str(), int(retriesLeft_), long(lastSeconds_));
    }
    login_.ShowProgress(line);
}

void CTWApp::SendLoginRecord() {
    std::uint8_t body[comm::kMaxMessage] = {};
    comm::FillLoginRecord(*reinterpret_cast<comm::LoginRecord*>(body), login_.UserId(), login_.Password(),
                          kClientVersion, kLoginFlags);
    // Goes straight to the link because SendRequest refuses everything until the session is logged
    // in. A failed send ends in Fail, which drops link_, so the caller must not use the link
    // afterwards.
    if (Result r = link_->Send(kMsgLogin, body, false)) Fail(r, login_.Progress());
}

void CTWApp::PollConnection() {
    std::uint32_t now = Now();
    switch (state_) {
        case kStateOpening: {
            if (!link_) {
                state_ = kStateOffline;
                return;
            }
            if (login_.Cancelled()) {
                Disconnect();
                return;
            }
            // Each Fail or Disconnect in these branches is followed by a return: both reset link_
            // and may change state_, so nothing read before still holds.
            if (Result r = link_->Idle()) {
                Fail(r, login_.Progress());
                return;
            }
            std::int32_t flags = 0;
            comm::LinkStatusRecord rec{};
            if (Result r = link_->Poll(flags, &rec)) {
                Fail(r, login_.Progress());
                return;
            }
            int code = rec.state;
            if (code != lastProgress_) ShowProgressCode(code);
            if (flags & 1) {
                // The state changes before the record goes out. If the send fails, Fail sets the
                // state to the retry wait or offline, and an assignment after it would overwrite
                // that.
                state_ = kStateLoginSent;
                loginStart_ = now;
                SendLoginRecord();
            } else if (flags & 8) {
                Fail(LinkFailureResult(code), ListText(200, code + 1));
            }
            return;
        }
        case kStateLoginSent:
        case kStateLoginDialog:
            if (login_.Cancelled()) {
                Disconnect();
                return;
            }
            // The unsigned difference stays right when the tick counter wraps between the two
            // readings.
            if (now - loginStart_ >= kLoginTimeoutTicks) Fail(kRcLoginTimeout, login_.Progress());
            return;
        case kStateRetryWait: {
            if (login_.Cancelled()) {
                state_ = kStateOffline;
                login_.Close();
                return;
            }
            // The difference is read as signed, so a deadline already passed gives zero or less
            // instead of a huge wait.
            std::int32_t seconds = std::int32_t(retryDeadline_ - now) / std::int32_t(kTicksPerSecond);
            if (seconds != lastSeconds_) {
                lastSeconds_ = seconds;
                if (seconds > 0) ShowRetryCountdown();
            }
            // The division drops fractions, so seconds is already 0 during the last second. The
            // second test keeps the retry from starting up to a second early.
            if (seconds > 0 || std::int32_t(retryDeadline_ - now) > 0) return;
            Result r = OpenConnectionDoc();
            if (r == 0) return;
            // An open that fails at once is counted like any other failure and uses up one retry.
            Fail(r, login_.Progress());
            return;
        }
        default:
            return;
    }
}

// Ends an attempt and decides whether another follows. The result is kept in lastFailure_
// whichever way that goes; an alert is shown when no retry is left, unless the program is
// quitting.
void CTWApp::Fail(Result result, const std::string& progress) {
    bool retry = retries_ > 0;
    if ((result == 1044 || result == kRcLinkBusy || result == kRcLinkRefused) && throughPersonal_) {
        // The first such failure starts the server and replaces the document's retry values with
        // 25 tries, 2 seconds apart, to give it time to come up. personalStarted_ keeps the
        // following failures from starting it again. When the start itself fails, result becomes
        // that reason, so the user sees it instead of the link's.
        if (!personalStarted_) {
            Result r = StartPersonalServer();
            if (r == 0) {
                personalStarted_ = true;
                retriesLeft_ = 25;
                retryDelay_ = 2;
            } else {
                result = r == kRcFileNotFound ? kRcServerNotFound : kRcServerNotStarted;
            }
        }
        retry = retry || personalStarted_;
    }
    lastFailure_ = result;
    // Comes before the retry state is set, because Disconnect leaves the state offline or link
    // lost. It clears personalStarted_ only out of a logged-in session, so the mark lasts through
    // the retries.
    Disconnect();
    // The first attempt is not counted: with 3 retries the count goes 3, 2, 1, 0 over three
    // failures, and the fourth failure ends the login.
    if (retry && retriesLeft_ > 0) {
        --retriesLeft_;
        state_ = kStateRetryWait;
        retryDeadline_ = Now() + std::uint32_t(retryDelay_) * kTicksPerSecond;
        lastSeconds_ = -1;
        return;
    }
    login_.Close();
    if (!quitting_) ShowAlert(result, progress);
}

Result CTWApp::StartPersonalServer() {
    std::string path = options_.programFolder + "/twspra";
    if (!IsFile(path)) return kRcFileNotFound;
    int e = hooks_.startProgram(path);
    if (e == ENOENT) return kRcFileNotFound;
    // Fail tells kRcFileNotFound apart from any other failure, so a missing program gets a result
    // of its own in both tests above.
    return e ? 4113 : 0;
}

// A condition that already holds returns without pumping. The caller is not told whether the
// condition, the time or the cancel key ended the wait, so it must look at the state itself.
// Pumping dispatches events, so other methods of this class can run inside the wait.
void CTWApp::WaitLoop(const std::function<bool()>& done, std::uint32_t ticks) {
    std::uint32_t start = Now();
    while (!done() && Now() - start < ticks) {
        if (hooks_.cancelKey && hooks_.cancelKey()) break;
        hooks_.pump();
    }
}

// Returns 0 when a running transfer may not be stopped, leaving the session as it was, and 1
// otherwise. The order matters: transfers, objects and pending requests let go first, then the log
// off is sent and waited for, and last the link is closed and destroyed.
int CTWApp::Disconnect() {
    // The waits below pump events and receive, which can lead back here. The inner call returns at
    // once and leaves the work to the outer one. EndOfSession also reads guard_ to tell an end
    // asked for here from the server's own.
    if (guard_) return 1;
    guard_ = true;
    if (state_ == kStateLoggedIn && !transfer_->MayStop(*this)) {
        guard_ = false;
        return 0;
    }
    transfer_->Stop(*this);
    objects_.ConnectionGoing();
    gateway_.ConnectionGoing();
    pending_.Clear();
    if (options_.withFrame) framework::SaveWindowPlacements(kClientIni);
    if (state_ == kStateLoggedIn && link_) {
        std::uint8_t body[comm::kMaxMessage] = {};
        // Only a server this client started is told to stop, and that goes out ahead of the log
        // off. The body is cleared afterwards because the log off sends the same buffer.
        if (personalStarted_ && throughPersonal_) {
            std::int16_t stop = 2;
            std::memcpy(body, &stop, 2);
            link_->SendWithLength(kMsgControl, body, 2, false);
            std::memset(body, 0, sizeof body);
            personalStarted_ = false;
        }
        if (link_->Send(kMsgLogoff, body, false) == 0)
            WaitLoop([this] {
                TWPReceive(*this);
                return state_ != kStateLoggedIn;
            }, kLogoffWaitTicks);
    }
    // LinkLost sets its state before calling here, and that state must outlive the call.
    if (state_ != kStateLinkLost) state_ = kStateOffline;
    if (link_) {
        link_->Disconnect();
        // The close may need further rounds of the link, so each turn gives it one. When the time
        // runs out the link is destroyed all the same, with an alert unless the program is
        // quitting.
        WaitLoop([this] {
            link_->Idle();
            return link_->State() == comm::kTWPDisconnected;
        }, kCloseWaitTicks);
        if (link_->State() != comm::kTWPDisconnected && !quitting_) ShowAlert(kRcCloseTimeout, {});
        link_.reset();
    }
    login_.ShowProgress("");
    lastProgress_ = -1;
    // AnnounceTopObject skips an id equal to this one, so without the reset a new session could
    // miss its first announcement.
    topObject_ = 0;
    // the next session may be another user's: what was shown of this one goes
    const bool shown = identity_.known;
    identity_ = UserIdentity{};
    if (shown && !quitting_) ShowIdentity();
    guard_ = false;
    return 1;
}

void CTWApp::ShowIdentity() {
    if (!options_.withFrame) return;
    // Out of a session this is empty, which clears both the print banner and the status line.
    const std::string who = state_ == kStateLoggedIn ? identity_.Shown() : std::string();
    framework::CPrint::SetBannerName(who);
    std::string line;
    if (!who.empty()) {
        std::string format = ListText(162, 1);
        if (format.empty()) format = "Logged in as %s";
        char text[256];
        std::snprintf(text, sizeof text, format.c_str(), who.c_str());
        line = text;
    }
    PString p;
    foundation::CToPStrNCopy(p, line.c_str(), 255);
    // Calls the base method by name: the override below comes back to ShowIdentity for an empty
    // text, and the two would call each other without end.
    ToolBarApp::ShowStatusText(p, 0);
}

void CTWApp::ShowStatusText(ConstStringPtr text, std::int32_t value) {
    // An empty text asks for the resting line, which in a session with a known identity is the
    // user's name.
    if ((!text || text[0] == 0) && identity_.known && state_ == kStateLoggedIn) {
        ShowIdentity();
        return;
    }
    ToolBarApp::ShowStatusText(text, value);
}

void CTWApp::ShowCommandHelp(std::int32_t command, std::int32_t value) {
    ToolBarApp::ShowCommandHelp(command, value);
    if (command == 0 && identity_.known && state_ == kStateLoggedIn) ShowIdentity();
}

int CTWApp::Idle() {
    if (state_ != kStateLoggedIn) PollConnection();
    // The link's own round (acknowledgements, resends, the socket's data) before the receive,
    // so that a peer sending a stream is never held up waiting for its window.
    if (link_ && (state_ == kStateLoggedIn || state_ == kStateLoginSent || state_ == kStateLoginDialog)) {
        // A failed round ends a running session here. During a login it is not acted on; the
        // timeout in PollConnection bounds that wait.
        if (Result r = link_->Idle(); r && state_ == kStateLoggedIn) {
            LinkLost(r);
            return ToolBarApp::Idle();
        }
    }
    TWPReceive(*this);
    if (loginWindow_) loginWindow_->Idle();
    // On screen a queued alert becomes a box, shown from the command loop, one at a time.
    if (options_.withFrame && !alertPosted_ &&
        foundation::TakePendingAlert(&alertKind_, &alertCode_, alertText_)) {
        // Stays set until kCmdShowAlert has shown the box, so a second alert waits in the queue
        // and cannot overwrite alertText_ before the first is read.
        alertPosted_ = true;
        PostCommand(kCmdShowAlert, 0);
    }
    // What was taken is acknowledged before the loop waits for more.
    if (link_ && state_ == kStateLoggedIn) link_->Idle();
    // Runs after the receive, so an answer that has already come in is matched before its request
    // is checked against the deadline.
    ExpireRequests();
    transfer_->Pump(*this);
    // The test reads the count before lowering it: from 10, ten rounds pass with 10 down to 1, and
    // the eleventh finds 0 and runs. The slower work is thus done once in eleven rounds.
    if (idleCountdown_-- < 1) {
        idleCountdown_ = 10;
        ++periodicRuns_;
        transfer_->Idle(*this);
        if (engine_) engine_->Idle();
    }
    return ToolBarApp::Idle();
}

// A short form of Idle that moves link data and nothing else: no login steps, alerts, request
// deadlines or transfers.
void CTWApp::IdleReceive() {
    if (!link_ || state_ != kStateLoggedIn) return;
    // A link that failed is taken down by the next idle round, outside the loop.
    if (link_->Idle()) return;
    TWPReceive(*this);
    // Tested again, since what was received may have ended the session and destroyed the link.
    if (link_ && state_ == kStateLoggedIn) link_->Idle();
}

int CTWApp::DoCommand(std::int32_t command) {
    if (command >= kCmdFirstConnection && command < kCmdFirstConnection + int(twpDocs_.size())) {
        OpenConnectionDocument(command - kCmdFirstConnection);
        return 0;
    }
    switch (command) {
        case kCmdLogin:
            // On screen the dialog asks for what the document does not give, and after a session
            // of this run ended for the password again (the user filled in).
            if (options_.withFrame && (hadSession_ || doc_.userId.empty() || doc_.password.empty())) {
                if (!loginWindow_) loginWindow_ = std::make_unique<CLoginWindow>(*this);
                // When Show returns false, the login goes on with what the document gave.
                if (loginWindow_->Show()) return 0;
            }
            StartLogin();
            return 0;
        case kCmdLogoff:
            // a message being written asks first, as its window's close does
            if (!AskAboutUnsentMessages()) return 0;
            Disconnect();
            return 0;
        case kCmdConnectionSettings:
            if (!settingsPath_.empty()) CConnectionSettings::Open(settingsPath_);
            return 0;
        case kCmdAfterLogin:
            // The windowed client shows who is logged in: the server says it in its own words
            // (the name, initials and last name of the user's directory entry).
            if (options_.withFrame && state_ == kStateLoggedIn) {
                Result r = AskUserIdentity(*this, [this](Result rc) {
                    if (rc != 0) foundation::DebugPrintf("The server did not tell the identity: %d\n", int(rc));
                    ShowIdentity();
                });
                if (r) foundation::DebugPrintf("Identity not asked: %d\n", int(r));
            }
            return 0;
        case kCmdLogoffWarning: {
            char text[64];
            std::snprintf(text, sizeof text, "%d", int(Word(warning_, 4)));
            ShowAlert(kRcLogoffWarning, text);
            return 0;
        }
        case kCmdAdminMenuFailed:
            adminMenu_ = false;
            return 0;
        case kCmdShowAlert: {
            char text[256] = "";
            // Byte 0 is the length, at most 255, and the zero-filled buffer of 256 leaves the
            // closing zero in place.
            std::memcpy(text, alertText_ + 1, alertText_[0]);
            foundation::ShowMessageAlertKind(alertKind_, alertCode_, text);
            alertPosted_ = false;
            return 0;
        }
        case kCmdEndOfSession:
            foundation::ShowMessageBox("Tarnwick", EndOfSessionText(sessionTimes_, endedByServer_),
                                       foundation::BoxButtons::kOk,
                                       foundation::BoxIcon::kInformation);
            return 0;
        case 1:
            // With quitting_ already set, the question about unsent messages is not put a second
            // time.
            if (!quitting_ && !AskAboutUnsentMessages()) return 0;
            // Raised before Disconnect to hold back its alerts, and taken back when a transfer
            // refuses to stop, because the program then goes on running.
            quitting_ = true;
            if (!Disconnect()) {
                quitting_ = false;
                return 0;
            }
            return ToolBarApp::DoCommand(command);
        default:
            // The list and chat commands are tried first; what neither takes goes to the base.
            if (RunListCommand(*this, command) || RunChatCommand(*this, command)) return 0;
            return ToolBarApp::DoCommand(command);
    }
}

void CTWApp::UpdateMenus() {
    if (framework::gMenuBar) {
        if (state_ == kStateOffline || state_ == kStateLinkLost) {
            framework::gMenuBar->EnableCommand(kCmdLogin);
            for (std::size_t i = 0; i < twpDocs_.size(); ++i)
                framework::gMenuBar->EnableCommand(std::uint32_t(kCmdFirstConnection + int(i)));
        } else {
            framework::gMenuBar->EnableCommand(kCmdLogoff);
            EnableListCommands(state_ == kStateLoggedIn);
            EnableChatCommands(*this);
        }
        // the settings document the program was started with
        if (!settingsPath_.empty()) framework::gMenuBar->EnableCommand(kCmdConnectionSettings);
    }
    ToolBarApp::UpdateMenus();
}

// Takes ownership of reply, which is destroyed when the request is refused or the send fails. A
// null reply sends without waiting for an answer. A negative length selects Send, which is given
// no length.
Result CTWApp::SendRequest(int code, std::uint8_t* body, int length, std::unique_ptr<CSendReply> reply) {
    if (state_ != kStateLoggedIn || !link_) return kRcOffline;
    // Checked before sending: otherwise the message would be out and its answer would find no
    // request waiting for it.
    if (reply && pending_.Count() >= kMaxPending) return kRcRingFull;
    Result r = length < 0 ? link_->Send(code, body, false) : link_->SendWithLength(code, body, length, false);
    if (r) return r;
    if (reply) {
        reply->SetDeadline(Now() + kReplyTimeoutTicks);
        return pending_.Push(std::move(reply));
    }
    return 0;
}

Result CTWApp::AnnounceTopObject(std::int16_t id) {
    if (id <= 0 || id == topObject_) return 0;
    std::uint8_t body[comm::kMaxMessage] = {};
    std::memcpy(body, &id, 2);
    if (Result r = SendRequest(kMsgTopObject, body, 2, nullptr)) return r;
    // Recorded only after the send succeeded, so a failed announcement is tried again at the next
    // call with the same id.
    topObject_ = id;
    return 0;
}

// Only the oldest request is asked, so answers are matched in the order the requests went out.
// False means the oldest did not expect this code, and the message is left to the caller.
bool CTWApp::OfferReply(int code, const std::uint8_t* body, int length) {
    CSendReply* oldest = pending_.Oldest();
    if (!oldest || !oldest->Expects(code)) return false;
    oldest->SetReplied();
    // A Reply that returns false keeps its request at the front of the ring, to take further
    // messages.
    if (oldest->Reply(*this, code, body, length)) pending_.PopOldest();
    return true;
}

// Each request leaves the ring before its TimedOut runs, so the handler works on a request that
// can no longer be matched to a late answer.
void CTWApp::ExpireRequests() {
    while (auto r = pending_.PopExpired(Now())) r->TimedOut(*this);
}

void CTWApp::LoginReply(const std::uint8_t* body, int length) {
    loginTime_ = Now();
    std::memset(loginReply_, 0, sizeof loginReply_);
    // Longer replies are cut and shorter ones are filled with zeros, so the fixed offsets below
    // can be read whatever the length.
    std::memcpy(loginReply_, body, std::size_t(std::min(length, kLoginReplySize)));
    Result rc = Word(loginReply_, 0);
    std::int16_t version = Word(loginReply_, 22);
    if (rc == 0) {
        if (version < 2491) {
            // For these versions the two bits are set here whatever the server sent, so later
            // readers of loginReply_ see them.
            loginReply_[30] |= 0x20;
            loginReply_[29] |= 0x04;
        }
        // This client logs in as a Windows client (platform 3): a server that admitted it
        // reports that connection kind (byte 25) and the admission bit (byte 24).
        int kind = loginReply_[25] >> 3;
        if (version > 2840 && kind != 3)
            rc = kRcPlatform;
        else if (!(loginReply_[24] & 0x40))
            rc = kRcNotAdmitted;
    } else if (rc == kRcNoUser) {
        // A non-zero word here turns the no-user result into a success. The platform and admission
        // tests belong to the branch above, so they do not apply to it.
        if (Word(loginReply_, 18) != 0) {
            rc = 0;
        } else if (loginReply_[24] & 0x10) {
            // Registration is offered: the dialog stays open for it.
            state_ = kStateLoginDialog;
            // The link stays up here, and PollConnection still counts the login timeout from
            // loginStart_, so the dialog does not wait without end.
            lastFailure_ = rc;
            foundation::QueueAlert(rc, nullptr);
            return;
        }
    }
    // A refusal by the server does not go through Fail, so it is told at once and not retried.
    if (rc != 0) {
        lastFailure_ = rc;
        Disconnect();
        login_.Close();
        if (!quitting_) ShowAlert(rc, login_.UserId());
        return;
    }
    // Set before the desktop is opened, because SendRequest and DesktopId both refuse to work in
    // any other state.
    state_ = kStateLoggedIn;
    hadSession_ = true;
    login_.Close();
    adminMenu_ = (loginReply_[28] & 0x80) != 0;
    if (framework::gMenuBar) {
        if (adminMenu_) {
            // A menu that could not be inserted posts a command that lowers adminMenu_ again.
            if (framework::gMenuBar->InsertSubMenu(kAdminMenuId) != 0) PostCommand(kCmdAdminMenuFailed, 0);
        } else
            framework::gMenuBar->RemoveSubMenu();
    }
    serverVersion_ = version;
    OpenDesktop(Word(loginReply_, 2));
    PostCommand(kCmdAfterLogin, 0);
}

void CTWApp::OpenDesktop(std::int16_t id) {
    // The server opened the desktop at login and sends its items unasked: the live object
    // only has to be there to take them.
    if (id <= 0) {
        foundation::DebugPrintf("Login reply names no desktop\n");
        return;
    }
    std::uint8_t record[kOpenReplySize] = {};
    // The record imitates an open reply: type and id stand where ClassForObject and Setup read
    // them, and the rest stays zero.
    record[2] = kObjTypeDesktop;
    Put16(record, 4, id);
    if (!CreateServerObject(nullptr, 0, record, kOpenReplySize)) foundation::QueueAlert(kRcRingFull, nullptr);
}

// The login reply outlives its session, so without the state test an old id would still be given.
std::int16_t CTWApp::DesktopId() const { return state_ == kStateLoggedIn ? Word(loginReply_, 2) : 0; }

CServerObject* CTWApp::OpenedItem(std::int16_t container, std::int16_t index) const {
    auto* list = dynamic_cast<CFileList*>(objects_.Find(container));
    const int at = list ? list->Items().Find(std::uint16_t(index)) : -1;
    CServerObject* found = nullptr;
    objects_.ForEach([&](CServerObject& o) {
        // The walk visits every object, so the first match is kept by skipping the rest. Objects
        // already going do not count as open.
        if (found || o.Going() || o.ParentId() != container || o.ItemIndex() != index) return;
        // a slot the server gave to another item since is another item
        if (at >= 0) {
            const std::uint8_t* shown = list->Items().At(std::size_t(at)).bytes;
            // Where the list knows the slot, byte 0 and the 30 bytes from 40 on must match as
            // well. Without a list entry, container and index alone decide.
            if (o.ItemInfo()[0] != shown[0] || std::memcmp(o.ItemInfo() + 40, shown + 40, 30) != 0) return;
        }
        found = &o;
    });
    return found;
}

Result CTWApp::OpenItem(std::int16_t container, std::int16_t index) {
    // An item already open is brought up by its view and no request is sent. When no view can show
    // it, the open goes to the server as usual.
    if (CServerObject* open = OpenedItem(container, index))
        if (ObjectViews* views = CurrentObjectViews(); views && views->Show(*open)) return 0;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, container);
    Put16(body, 2, index);
    std::uint8_t info[kItemInfoSize] = {};
    // the item's head as the list keeps it (names where documents read them), else as it came
    CServerObject* c = objects_.Find(container);
    auto* list = dynamic_cast<CFileList*>(c);
    const int at = list ? list->Items().Find(std::uint16_t(index)) : -1;
    if (at >= 0) std::memcpy(info, list->Items().At(std::size_t(at)).bytes, kItemInfoSize);
    else if (c) c->ItemRecord(index, info);
    // The reply copies info, so the local buffer may end with this call. If neither source knew
    // the item, it holds zeros.
    auto reply = std::make_unique<COpenSendReply>(info);
    // COpenSendReply passes these to the object it makes, and OpenedItem later finds the object by
    // them.
    reply->SetOpenedFrom(container, index);
    return SendRequest(kMsgOpen, body, 4, std::move(reply));
}

void CTWApp::EndOfSession(const std::uint8_t* body, int length) {
    foundation::DebugPrintf("End of session: %d\n", int(Word(body, 0)));
    // the line that closes right after the end's reply ends nothing more: the times stay
    if (state_ == kStateOffline || state_ == kStateLinkLost) return;
    sessionTimes_ = ReadSessionTimes(body, length);
    // An end nobody here asked for (no log off waits for it) is the server's: a console's QUIT,
    // a restart, a time limit. On screen a box tells it and the connect times, once the wait
    // for the end is over.
    endedByServer_ = !guard_;
    if (options_.withFrame && !quitting_ && (sessionTimes_.known || endedByServer_))
        framework::CApp::PostCommand(kCmdEndOfSession, 0);
    // With the state already offline, Disconnect asks no transfer for leave and sends no log off.
    // If Disconnect is itself waiting for this end, the call below returns at once and the changed
    // state ends its wait.
    state_ = kStateOffline;
    Disconnect();
}

void CTWApp::LinkLost(Result r) {
    // Read before the state changes. A link lost while Disconnect is running does not count as a
    // broken session.
    const bool session = state_ == kStateLoggedIn && !guard_;
    // Set first, so that Disconnect sends no log off down a dead link and leaves this state
    // standing.
    SetState(kStateLinkLost);
    Disconnect();
    if (!session || !options_.withFrame) {
        foundation::QueueAlert(r, nullptr);
        return;
    }
    foundation::DebugPrintf("The link failed under the session: %d\n", int(r));
    // No end message came to give the times, so those of an earlier session must not show in the
    // box.
    sessionTimes_ = SessionTimes{};
    endedByServer_ = true;
    if (!quitting_) framework::CApp::PostCommand(kCmdEndOfSession, 0);
}

// Returns null when the type is unknown, when Setup refuses the record, or when objects_ does not
// take the object. Otherwise objects_ owns it and the caller gets a borrowed pointer.
CServerObject* CTWApp::CreateServerObject(const std::uint8_t* openRecord, int openLength,
                                          const std::uint8_t* objRecord, int length) {
    ObjClass cls = ClassForObject(objRecord, length);
    if (cls == ObjClass::kNone) {
        foundation::DebugPrintf("Unimplemented ObjType %d\n", length > 2 ? int(objRecord[2]) : -1);
        return nullptr;
    }
    auto object = MakeServerObject(cls);
    if (object->Setup(openRecord, openLength, objRecord, length) != 0) return nullptr;
    CServerObject* made = object.get();
    if (objects_.Add(std::move(object)) != 0) return nullptr;
    return made;
}

void CTWApp::KeepLocate(const std::uint8_t* body, int length) {
    std::memset(locate_, 0, sizeof locate_);
    std::memcpy(locate_, body, std::size_t(std::min<int>(length, sizeof locate_)));
}

// Keeps a zero-padded copy, because kCmdLogoffWarning reads the word at 4 from it when the command
// runs.
void CTWApp::KeepWarning(const std::uint8_t* body, int length) {
    std::memset(warning_, 0, sizeof warning_);
    std::memcpy(warning_, body, std::size_t(std::min<int>(length, sizeof warning_)));
}

}  // namespace tw::client
