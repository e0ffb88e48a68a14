// Batch administration verbs and the running of a script.
#include "tw/directory/BatchAdmin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tw/directory/MailLists.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/directory/Rights.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/UserObjects.h"
#include "tw/directory/Users.h"
#include "tw/kernel/CommandInterpreter.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"

namespace tw::directory {

using kernel::Cli;

namespace {

// Passed with every verb that Define registers, so the batch verbs share one symbol kind in the
// interpreter.
constexpr std::int32_t kVerbKind = 713;
// Keyword turns a word's position here into the directory kind, so the order is data: "Network" is
// 1, "Telecom" 5, "Remote" 8, "Route" 10. A word inserted in the middle would shift the kind of
// every later one. VerbAdd refuses position 0, the "*".
constexpr const char* kAddKinds = "* Network Conference FAX Gateway Telecom x M Remote Sys Route PG ML Alias DB";
// As with kAddKinds, the position is the value: "DeskTop" is object type 0, "Conference" 1,
// "Folder" 2. VerbNew passes the position straight to CreateStoredObject, so new types belong at
// the end.
constexpr const char* kNewTypes =
    "DeskTop Conference Folder ConfItem Message Text File DL Pr UL MacFolder ACL Form Hist Chat CI SysInfo FormDoc BL "
    "Hit MF User Document WF MailBox PGF GWF MLF DTF Archive ModF PermS TempS DirSync SiteSync TWF";
constexpr std::size_t kPathMax = 255;

// State of one script run, living on the stack of BatchAdminRun. Verbs have no parameter for it
// and reach it through CurrentRun, which is how one line (PW, SGW, XS) changes what later lines
// do.
struct RunState {
    int level = 0;
    std::string reply;
    // Cleared by the REPLY verb. It empties the string that BatchAdminRun returns, while text
    // already given to echo has been seen.
    bool replyFlag = true;
    // Set by a bad password; the line loop tests it before it reads the next line.
    bool stopped = false;
    BatchSender sender;
    std::function<void(const std::string&)> echo;  // sees the reply as it grows
    BatchGateway gateway;       // the current gateway (the sender's, or chosen by SGW or XS)
    bool sync = false;          // a gateway addressed the script to this site
    std::uint32_t syncStart = 0;  // server time of the last synchronisation start
    std::uint32_t syncSite = 0;   // the site the last synchronisation start named
    int verbs = 0;              // lines run by a verb beyond the base ones
};
// The run of each task: a script's verb may wait for a lock or a file and let another task run
// a script of its own (a console BATCH beside a delivered sync), so the state is the task's.
std::map<int, RunState*> gRuns;
// Null when the current task has no script running, so callers test the result before using it.
RunState* CurrentRun() {
    auto it = gRuns.find(kernel::CurrentTask());
    return it == gRuns.end() ? nullptr : it->second;
}
BatchSite gSite;
BatchMultiSite gNoMultiSite;
// Points at a real object at all times: the default stands in until SetBatchMultiSite installs
// services, and again when it is given null. Callers therefore use it without a null test.
BatchMultiSite* gMultiSite = &gNoMultiSite;

// The interpreter's text goes into the reply.
class ReplyTerminal : public kernel::CliTerminal {
public:
    // The interpreter's own output lands here and is interleaved with the verbs' Reply lines in
    // the order produced. Text written when the task has no run is dropped.
    void Write(const char* text) override {
        RunState* run = CurrentRun();
        if (!run) return;
        run->reply += text;
        if (run->echo) run->echo(text);
    }
};

// Adds one line to the reply and shows the same bytes to echo. Lines end in a carriage return,
// which CmdBatch turns into a newline for the console.
void Reply(const std::string& line) {
    RunState* run = CurrentRun();
    if (!run) return;
    run->reply += line + "\r";
    if (run->echo) run->echo(line + "\r");
}

// Converts a length-prefixed string: p[0] is the length and the text starts at p[1], without
// relying on a terminating zero.
std::string Str(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Compares in time that depends on the lengths only; foldCase ignores the case of letters.
bool SameSecret(const std::string& a, const std::string& b, bool foldCase) {
    // Different lengths leave a bit set here, for example 3 ^ 5 = 6, and the |= below can't clear
    // it, so a repeated or shortened secret doesn't match.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        int x = static_cast<unsigned char>(a[i]);
        // The index wraps so that a shorter b is not read past its end; an empty b is handled
        // apart because the remainder by zero is undefined.
        int y = b.empty() ? 0 : static_cast<unsigned char>(b[i % b.size()]);
        if (foldCase) {
            x = std::tolower(x);
            y = std::tolower(y);
        }
        // Differences are gathered instead of returning at the first one, which would make the
        // time depend on how many leading characters match.
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

// A field too long for its place is refused, never cut.
struct FieldTooLong {
    std::string field;
};

// Takes the next word and moves *args past it, so the order of Field calls in a verb is the order
// of its arguments. With cut set, a long word is shortened to max. Otherwise FieldTooLong is
// thrown, and a verb that doesn't catch it itself leaves that to the line loop in BatchAdminRun.
std::string Field(char** args, std::size_t max, bool cut = false) {
    std::string s = kernel::CliNextWord(args);
    if (s.size() > max) {
        if (!cut) throw FieldTooLong{s};
        s.resize(max);
    }
    return s;
}

// Requires a number: an absent word is a failure here, unlike in Number32. The whole word must be
// decimal and within min and max, both included; on failure *out keeps its value.
bool Number(char** args, long min, long max, long* out) {
    std::string s = kernel::CliNextWord(args);
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // *end is nonzero when text follows the digits, so "12x" is refused rather than read as 12.
    if (*end || v < min || v > max) return false;
    *out = v;
    return true;
}

// A number of 32 bits (signed or not) when one is given: false for text that is no such number
// (*out then 0); an absent number is 0.
bool Number32(char** args, long* out) {
    *out = 0;
    std::string s = kernel::CliNextWord(args);
    if (s.empty()) return true;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // The range covers both readings of 32 bits. Callers cast to an unsigned 32-bit value, so "-1"
    // and "4294967295" give the same site or number.
    if (*end || v < -2147483648LL || v > 4294967295LL) return false;
    *out = long(v);
    return true;
}

// The position of word in the blank-separated list, matched without case; -1 when absent.
int Keyword(const std::string& word, const char* list) {
    std::istringstream in(list);
    std::string w;
    for (int i = 0; in >> w; ++i)
        if (SameNoCase(w, word)) return i;
    return -1;
}

void DefineLevel1(Cli& cli);

// ---- the verbs ----

int VerbPW(Cli& cli, char* args, std::int32_t) {
    std::string word = kernel::CliNextWord(&args);
    RunState* run = CurrentRun();
    if (!run) return 0;
    // This word opens the full command set, with case significant. The check is skipped while
    // syncSiteName is empty, otherwise a PW without a word would match it.
    if (!gSite.syncSiteName.empty() && SameSecret(word, gSite.syncSiteName, false)) {
        run->level = kBatchAdmin;
        // The verbs are added to the running interpreter, so the lines after PW can use them.
        BatchAdminRegisterCommands(cli, kBatchAdmin);
        return 0;
    }
    // An empty word passes a gateway only when its own password is empty.
    if (run->sender.gatewayKnown && SameSecret(word, run->sender.gatewayPassword, true) &&
        (word.empty() == run->sender.gatewayPassword.empty())) {
        // The level is raised but not lowered: a script that already runs as administrator keeps
        // its level after giving a gateway password.
        if (run->level < kBatchGateway) run->level = kBatchGateway;
        DefineLevel1(cli);
        return 0;
    }
    kernel::ConsolePrintf("Batch Admin - bad password\n");
    kernel::ErrorLog("Batch Admin - bad password", 0);
    Reply("Batch Admin - bad password");
    // Ends the script after this line. Lines that ran before it keep their effect.
    run->stopped = true;
    return 0;
}

// Works on the raw rest of the line rather than on words, so blanks inside the text survive. One
// pair of matching outer quotes is removed: 'a  b' in single quotes is written as a  b, while a
// lone quote character stays.
int VerbWrite(Cli&, char* args, std::int32_t) {
    while (*args == ' ') ++args;
    std::string text = args;
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) text = text.substr(1, text.size() - 2);
    Reply(text);
    return 0;
}

int VerbReply(Cli&, char*, std::int32_t) {
    RunState* run = CurrentRun();
    if (run) run->replyFlag = false;
    return 0;
}

int VerbGetAdmin(Cli&, char*, std::int32_t) {
    char admin[64] = "";
    kernel::LookupMessage(0, 2703, admin, sizeof admin);
    Reply(admin);
    return 0;
}

// Deletes by user ID. RemoveUser gets id 0 with a name here, and an id with a null name from
// VerbDec.
int VerbDel(Cli&, char* args, std::int32_t) {
    std::string name = Field(&args, kODUserIdMax);
    PString p;
    ODSetText(p, kODUserIdMax, name.c_str());
    Result r = RemoveUser(0, p);
    Reply(r == 0 ? "Del: Deleted '" + name + "'" : "Del: Error " + std::to_string(r) + " deleting '" + name + "'");
    return 0;
}

int VerbDec(Cli&, char* args, std::int32_t) {
    long id = 0;
    if (!Number(&args, 1, 2147483647L, &id)) {
        Reply("Del: Error 1028 deleting " + std::string(args));
        return 0;
    }
    Result r = RemoveUser(std::uint32_t(id), nullptr);
    Reply(r == 0 ? "Del: Deleted " + std::to_string(id) : "Del: Error " + std::to_string(r) + " deleting " + std::to_string(id));
    return 0;
}

void SetProfileText(kernel::UserProfile& p, std::size_t at, int max, const std::string& text) {
    ODSetText(reinterpret_cast<unsigned char*>(&p) + at, max, text.c_str());
}

// Common path of ADD, AN and AR. Words are consumed strictly in order into the entry, the profile
// and, for remote names and routes, the stamp; CreateUser is reached only when all of it was
// accepted, so the early returns leave the directory unwritten. With fromGateway the gateway comes
// from the run's state, not from the line.
void Add(int kind, char* args, bool fromGateway) {
    ODEntry e;
    // Cleared as a whole because attributes[0] is used below as a running count and must start at
    // 0.
    std::memset(&e, 0, sizeof e);
    e.kind = std::uint8_t(kind);
    std::string shown;
    kernel::UserProfile profile{};
    try {
        if (kind == kODKindRoute) {
            // A route has one name, stored both as last name and as user ID.
            std::string name = Field(&args, kODNameMax);
            ODSetText(e.lastName, kODNameMax, name.c_str());
            ODSetText(e.userId, kODUserIdMax, name.c_str());
            shown = name;
        } else {
            // A remote name has no account word; its line starts with the name. For other kinds
            // the account is cut to kLoginNameMax rather than refused.
            std::string account = kind == kODKindRemoteName ? "" : Field(&args, kLoginNameMax, true);
            std::string name = Field(&args, kODNameMax);
            std::string initials = Field(&args, kODInitialsMax);
            std::string first = Field(&args, kODNameMax);
            std::string extra = Field(&args, 49);
            // Without an account the name becomes the user ID, so the entry has one in either
            // case.
            ODSetText(e.userId, kODUserIdMax, account.empty() ? name.c_str() : account.c_str());
            ODSetText(e.lastName, kODNameMax, name.c_str());
            ODSetText(e.initials, kODInitialsMax, initials.c_str());
            ODSetText(e.firstName, kODNameMax, first.c_str());
            ODSetText(e.longText, kODLongMax, extra.c_str());
            shown = account.empty() ? name : account;
        }
        if (ODIsUserKind(kind)) {
            SetProfileText(profile, kProfPassword, kPasswordMax, Field(&args, kPasswordMax));
            SetProfileText(profile, kProfAddress, 249, Field(&args, 249));
            SetProfileText(profile, kProfTelephone, 79, Field(&args, 79));
            SetProfileText(profile, kProfFax, 79, Field(&args, 79));
            long count = 0;
            std::string rest = args;
            while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            // A line may end before the group count, which then stays 0. When something is there
            // it must be a number from 0 to kMaxMembers.
            if (!rest.empty() && !Number(&args, 0, kMaxMembers, &count)) {
                Reply("Add: Error 1028 adding '" + shown + "'");
                return;
            }
            for (long i = 0; i < count; ++i) {
                std::string g = Field(&args, kODNameMax);
                PString pg;
                ODSetText(pg, kODNameMax, g.c_str());
                int index = FindPrivGroup(pg);
                // An unknown group is reported and skipped; the user is still added with the
                // groups that were found.
                if (index < 0) {
                    Reply("Add: Adding " + shown + ", No such PG: " + g);
                    continue;
                }
                bool have = false;
                // A group named twice is stored once. attributes[0] is the count and the indexes
                // follow it, so groups 4 and 7 are stored as 2, 4, 7.
                for (int k = 0; k < e.attributes[0]; ++k) have |= e.attributes[1 + k] == index;
                if (!have && e.attributes[0] < kODAttrMax) e.attributes[1 + e.attributes[0]++] = std::uint8_t(index);
            }
        } else {
            RemoteStamp stamp;
            long number = 0;
            if (kind == kODKindRemoteName) {
                std::string site = Field(&args, kODNameMax);
                if (fromGateway) {
                    // A gateway defined without its partner's site id: the site the sync named,
                    // so that its next sync's DELALL finds the names again.
                    stamp.site = !CurrentRun() ? 0 : CurrentRun()->gateway.site ? CurrentRun()->gateway.site : CurrentRun()->syncSite;
                } else if (!site.empty() && !gMultiSite->FindSite(site, &stamp.site)) {
                    Reply("Add: Site " + site + " not found");
                    return;
                }
                // A gateway's line may leave the site out ("AN" of a directory sync: the names,
                // then the remote number): the number then stands where the site would.
                std::string rest = args;
                // For example, the last word of an AN line is "42" and nothing follows: it was
                // read as the site, so it is parsed again as the number 42. The site itself was
                // already taken from the run above.
                if (fromGateway && rest.find_first_not_of(' ') == std::string::npos && !site.empty()) {
                    // The parser moves the pointer it is given, so it works on a separate pointer
                    // into site.
                    char* word = site.data();
                    Number32(&word, &number);
                } else {
                    Number32(&args, &number);
                }
            } else if (kind == kODKindRoute) {
                long site = 0;
                // A route's line carries its site as a number, not as a name to look up as for a
                // remote name.
                Number32(&args, &site);
                Number32(&args, &number);
                stamp.site = std::uint32_t(site);
            }
            // The gateway: the current one from a gateway, else the one named next (none: no gateway).
            BatchGateway via;
            if (fromGateway) {
                if (CurrentRun()) via = CurrentRun()->gateway;
            } else {
                // This word is read and checked for other non-user kinds too, so an unknown
                // gateway refuses the line, although just remote names and routes store it.
                std::string gateway = Field(&args, kODNameMax);
                if (!gateway.empty() && !gMultiSite->FindGatewayByName(gateway, &via)) {
                    Reply("Add: Gateway " + gateway + " not found");
                    return;
                }
            }
            if (kind == kODKindRemoteName || kind == kODKindRoute) {
                stamp.gatewayId = via.id;
                stamp.gatewayNumber = via.number;
                stamp.number = std::uint32_t(number);
                // The time DELALL +t compares with the start of the last synchronisation to tell
                // renewed entries from old ones.
                stamp.time = Users().Now();
                SetRemoteStamp(e, stamp);
                // A route that may not be taken is not written at all.
                if (kind == kODKindRoute && gMultiSite->RouteRefused(stamp.site, std::int32_t(stamp.number))) {
                    // A refused route gets no reply line, just a debug message.
                    if (kernel::DebugLevel() >= 1) kernel::DBPrint("MS: Route reject: %s\n", shown.c_str());
                    return;
                }
                if (kernel::DebugLevel() >= 1 && kind == kODKindRemoteName)
                    kernel::DBPrint("Batch Admin: Add remote name %s [%ld:%ld]\n", shown.c_str(), long(stamp.site),
                                    long(stamp.number));
            }
        }
    } catch (const FieldTooLong& f) {
        Reply("Add: Error 1028 adding '" + shown + "': field too long: " + f.field.substr(0, 40));
        return;
    }
    Result r = CreateUser(e, profile, Users().BatchLogging() ? 1016 : 0);
    Reply(r == 0 ? "Add: Added '" + shown + "'" : "Add: Error " + std::to_string(r) + " adding '" + shown + "'");
}

int VerbAdd(Cli&, char* args, std::int32_t) {
    std::string word = kernel::CliNextWord(&args);
    int kind = Keyword(word, kAddKinds);
    // Refuses both an unknown word (-1) and "*" (0).
    if (kind <= 0) {
        Reply("Add: Error 1047 adding '" + word + "'");
        return 0;
    }
    Add(kind, args, false);
    return 0;
}

int VerbAN(Cli&, char* args, std::int32_t) {
    Add(kODKindRemoteName, args, true);
    return 0;
}
int VerbAR(Cli&, char* args, std::int32_t) {
    Add(kODKindRoute, args, true);
    return 0;
}

int VerbDN(Cli&, char* args, std::int32_t) {
    std::string name = kernel::CliNextWord(&args);
    // The name is cut here, and the replies below show it as cut.
    if (name.size() > 200) name.resize(200);
    PString p;
    ODSetText(p, kODUserIdMax, name.c_str());
    ODEntry e;
    Result r = FindUserEntry(p, &e);
    // An entry of another kind counts as not found, so DN can't delete a user or a route of the
    // same name.
    if (r == 0 && e.kind != kODKindRemoteName) r = 1003;
    if (r == 0) r = ODDelete(e.cid, nullptr);
    if (r == 0) Reply("DN: Deleted '" + name + "'");
    else if (r == 1003 || r == 1081) Reply("DN: '" + name + "' not found");
    else Reply("DN: '" + name + "' Error " + std::to_string(r));
    // A failed DN returns 1, where the other verbs here return 0 whatever happened.
    return r == 0 ? 0 : 1;
}

int VerbLC(Cli&, char* args, std::int32_t) {
    kernel::LogLine(("Batch Admin: LC " + std::string(args)).c_str());
    return 0;
}

// A field in quotes the interpreter reads back whole.
std::string Quote(const std::string& s) {
    char q = s.find('"') == std::string::npos ? '"' : '\'';
    return std::string(1, q) + s + q;
}

// Shared by PGADD and PGDEL. The group list is edited in the local entry and written once after
// the last word, so one line with many groups makes one update. An add already in the list or a
// removal not in it changes nothing.
int VerbPG(bool add, char* args) {
    const char* tag = add ? "Add" : "Del";
    std::string user = Field(&args, kODUserIdMax);
    PString p;
    ODSetText(p, kODUserIdMax, user.c_str());
    ODEntry e;
    Result r = FindUserEntry(p, &e);
    // Just user kinds hold group indexes in attributes; a remote name or route keeps its stamp in
    // the same bytes.
    if (r == 0 && !ODIsUserKind(e.kind)) r = 1003;
    for (;;) {
        std::string g = kernel::CliNextWord(&args);
        if (g.empty()) break;
        PString pg;
        ODSetText(pg, kODNameMax, g.c_str());
        int index = FindPrivGroup(pg);
        if (index < 0) {
            Reply(std::string("PG") + tag + ": No such group: " + g);
            continue;
        }
        // After a failed user lookup the words are still read, so unknown groups are reported too,
        // but there is no valid entry to edit.
        if (r != 0) continue;
        std::uint8_t* list = e.attributes;
        int at = -1;
        for (int k = 0; k < list[0]; ++k)
            if (list[1 + k] == index) at = k;
        if (add && at < 0 && list[0] < kODAttrMax) list[1 + list[0]++] = std::uint8_t(index);
        if (!add && at >= 0) {
            // Closes the gap: for the list 3, 5, 7, 9 and group 7, at is 1, one byte (9) moves
            // down and the count drops, leaving 2, 5, 9.
            std::memmove(list + 1 + at, list + 2 + at, std::size_t(list[0] - at - 1));
            --list[0];
        }
    }
    if (r == 0) {
        kernel::UserProfile profile{};
        // UpdateUser takes the entry together with a profile, so the stored one is read first;
        // passing the blank profile would replace the user's data.
        r = ReadUserProfile(std::int16_t(e.homeVolume), e.link, &profile);
        if (r == 0) r = UpdateUser(e, profile);
    }
    Reply(r == 0 ? std::string("PG") + tag + ": User '" + user + "' updated."
                 : std::string("PG") + tag + ": Error " + std::to_string(r) + " updating user '" + user + "'");
    return 0;
}
int VerbPGAdd(Cli&, char* args, std::int32_t) { return VerbPG(true, args); }
int VerbPGDel(Cli&, char* args, std::int32_t) { return VerbPG(false, args); }

// Writes the directory as ADD lines whose fields follow the order in which Add reads them. The
// option letters choose which entries are searched and which form is written.
int VerbList(Cli&, char* args, std::int32_t) {
    std::string options = kernel::CliNextWord(&args);
    std::uint32_t mask = 0;
    int form = 0;
    for (char c : options) {
        switch (c) {
        case 'r': mask |= 0x200; break;
        case 'u': mask |= 0x1040; break;
        // Both r and u together, but in form 2 users are written as remote names too. The last
        // letter that sets a form wins: "xa" gives form 2 and "ax" form 1.
        case 'a': mask |= 0x1240; form = 2; break;
        case 'x': form = 1; break;
        default: break;
        }
    }
    // No letter chose entries, as with no options or with "x" alone: users are listed.
    if (mask == 0) mask = 0x1040;
    ODRetrieval s;
    ODInitRetrieval(s);
    int status = 0;
    ODEntry e;
    Result r = ODBeginNameSearch(&status, &e, s, mask | kODFlagHidden | kODFlagExtended);
    while (r == 0 && status != 0) {
        if (e.kind == kODKindRemoteName || form == 2) {
            // A remote name with its own site and number, a user of here with this site and its id.
            std::string site = gSite.siteName;
            std::uint32_t number = e.cid;
            RemoteStamp stamp;
            if (e.kind == kODKindRemoteName && GetRemoteStamp(e, &stamp)) {
                // The stamp holds a site number while ADD expects a name, so a site that can't be
                // named is written as an empty field.
                if (!gMultiSite->SiteName(stamp.site, &site)) site.clear();
                number = stamp.number;
            }
            if (ODIsUserKind(e.kind) || e.kind == kODKindRemoteName)
                Reply("ADD remote " + Quote(Str(e.lastName)) + " " + Quote(Str(e.initials)) + " " + Quote(Str(e.firstName)) +
                      " \"\" " + Quote(site) + " " + std::to_string(number));
        } else if (e.kind == kODKindUser || e.kind == kODKindTelecom) {
            std::string line = std::string("ADD ") + (e.kind == kODKindUser ? "network" : "telecom") + " " +
                               Quote(Str(e.userId)) + " " + Quote(Str(e.lastName)) + " " + Quote(Str(e.initials)) + " " +
                               Quote(Str(e.firstName)) + " " + Quote(Str(e.longText));
            // The long form goes on with the profile fields and the groups, up to the count that
            // Add reads before the group names.
            if (form == 1) {
                kernel::UserProfile p{};
                ReadUserProfile(std::int16_t(e.homeVolume), e.link, &p);
                const unsigned char* b = reinterpret_cast<const unsigned char*>(&p);
                // The password is never listed: ADD gives a new user a new one.
                line += " \"\" " + Quote(Str(b + kProfAddress)) + " " + Quote(Str(b + kProfTelephone)) + " " +
                        Quote(Str(b + kProfFax)) + " " + std::to_string(e.attributes[0]);
                for (int k = 0; k < e.attributes[0]; ++k) {
                    PString name;
                    // Groups are listed by name, since Add looks each one up by name and stores
                    // the index it finds.
                    PrivGroupName(e.attributes[1 + k], name);
                    line += " " + Quote(Str(name));
                }
            }
            Reply(line);
        }
        // Status 1 ends the walk after the entry just handled; status 0 means there was no entry.
        if (status == 1) break;
        r = ODRetrieveNext(s, &status, &e);
    }
    // Reached on the normal end, on an error and for an empty result alike, so the retrieval is
    // closed on each path.
    ODAbortRetrieval(s);
    if (r != 0) Reply("** Error listing directory: " + std::to_string(r));
    return 0;
}

// Chooses the gateway that later AN, AR and DELALL lines of this script work with. It lasts until
// another SGW or XS changes it or the script ends.
int VerbSGW(Cli&, char* args, std::int32_t) {
    long id = 0, number = 0;
    if (!Number(&args, 0, 65535, &id) || !Number32(&args, &number)) {
        Reply("SGW: Error 1028");
        return 0;
    }
    BatchGateway g;
    if (!gMultiSite->FindGateway(std::uint16_t(id), std::uint32_t(number), &g)) {
        // A gateway that isn't known is still accepted from its two numbers, so its entries can be
        // stamped or found by id and number.
        g = BatchGateway{};
        g.id = std::uint16_t(id);
        g.number = std::uint32_t(number);
    }
    if (CurrentRun()) CurrentRun()->gateway = g;
    return 0;
}

int VerbXS(Cli&, char* args, std::int32_t) {
    kernel::ConsolePrintf("Batch Admin: Begin GW Sync\n");
    RunState* run = CurrentRun();
    if (!run) return 0;
    // Set back by 5 so that entries stored just before this line still count as part of this
    // synchronisation. With Now at 1003 the start is 998, and an entry stamped 1000 is not expired
    // for DELALL +t.
    run->syncStart = Users().Now() - 5;
    long site = 0;
    if (!Number32(&args, &site)) {
        Reply("XS: Error 1028");
        return 0;
    }
    // Kept for Add, which uses it as the site of an AN line when the current gateway has no site
    // of its own.
    run->syncSite = std::uint32_t(site);
    // True for a script that a known gateway addressed to this site. Elsewhere, as from the
    // console, XS sets the start time and gateway without starting a synchronisation of our own.
    if (run->sync) {
        BatchGateway via;
        if (!gMultiSite->SiteRoute(std::uint32_t(site), &via)) {
            if (kernel::DebugLevel() >= 1) kernel::DBPrint("XS: Site %ld, No Route\n", site);
        } else {
            gMultiSite->StartGatewaySync(std::uint32_t(site), via);
        }
    }
    // The gateway name is optional; without one, or with one that isn't found, the current gateway
    // stays as it was. A long name is cut, so this verb doesn't throw.
    std::string name = Field(&args, kODNameMax, true);
    if (!name.empty()) {
        BatchGateway g;
        if (gMultiSite->FindGatewayByName(name, &g)) {
            run->gateway = g;
            if (kernel::DebugLevel() >= 1) kernel::DBPrint("XS: Site %ld, Route via GW %s\n", site, name.c_str());
        } else {
            Reply("XS: Gateway " + name + " not found");
        }
    }
    return 0;
}

// DELALL Remote|Route site [-t|+t]: the remote names (or routes) of the site (0 with Route: of
// every site) that came through the current gateway; with +t only those stored before the last
// synchronisation started.
int VerbDelAll(Cli&, char* args, std::int32_t) {
    std::string what = kernel::CliNextWord(&args);
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("Batch Admin: DELALL %s\n", what.c_str());
    const bool remote = SameNoCase(what, "Remote");
    long site = 0;
    if ((!remote && !SameNoCase(what, "Route")) || !Number32(&args, &site)) {
        Reply("DELALL: Error 1028");
        return 0;
    }
    // Just "+t" has an effect. "-t", no option or any other word deletes regardless of age.
    std::string option = kernel::CliNextWord(&args);
    const bool expiredOnly = option == "+t";
    const std::uint32_t syncStart = CurrentRun() ? CurrentRun()->syncStart : 0;
    const BatchGateway current = CurrentRun() ? CurrentRun()->gateway : BatchGateway{};
    struct Doomed {
        std::uint32_t cid;
        std::string name;
        bool expired;
    };
    std::vector<Doomed> doomed;
    ODRetrieval s;
    ODInitRetrieval(s);
    int status = 0;
    ODEntry e;
    Result r = ODBeginNameSearch(&status, &e, s, (remote ? kODFlagKind8 : kODFlagKind10) | kODFlagHidden | kODFlagExtended);
    while (r == 0 && status != 0) {
        RemoteStamp stamp;
        GetRemoteStamp(e, &stamp);
        bool kindFits = e.kind == (remote ? kODKindRemoteName : kODKindRoute);
        // Site 0 is a wildcard for routes alone; for remote names it matches just entries stamped
        // with site 0.
        bool siteFits = stamp.site == std::uint32_t(site) || (!remote && site == 0);
        // Earlier builds stamped a gateway's entries with its mailbox volume and no number.
        bool viaFits = stamp.gatewayId == current.id &&
                       (stamp.gatewayNumber == current.number || stamp.gatewayNumber == 0);
        // With no XS earlier in the script syncStart is 0, so nothing is expired and +t deletes
        // nothing.
        bool expired = stamp.time < syncStart;
        if (kindFits && siteFits && viaFits && (!expiredOnly || expired)) doomed.push_back({e.cid, Str(e.lastName), expired});
        if (status == 1) break;
        r = ODRetrieveNext(s, &status, &e);
    }
    ODAbortRetrieval(s);
    if (r != 0) Reply("DELALL: Error " + std::to_string(r));
    // Deleted after the walk: the walk never sees the directory change under it.
    bool routesGone = false;
    for (const Doomed& d : doomed) {
        if (Result rd = ODDelete(d.cid, nullptr)) {
            // One entry that can't be deleted is logged and the rest are still tried.
            kernel::ErrorLog(("Batch Admin: Could not delete: " + d.name).c_str(), rd);
            continue;
        }
        // Set after a successful deletion, so the mail transfer is told once, after the loop, and
        // just when a route really went.
        routesGone = !remote;
        if (kernel::DebugLevel() >= 1)
            kernel::DBPrint("Batch Admin: Delete %s %s%s\n", remote ? "Remote" : "Route", d.name.c_str(),
                            d.expired ? " (Expired)" : "");
    }
    if (routesGone) kernel::MailTransfer().MSRoutesChanged();
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("Batch Admin: DELALL done\n");
    return 0;
}

// Arguments are the container path, name, text, type word and up to three numbers. From the first
// failure on, r keeps the later steps from running, so nothing is created after a refused
// argument.
int VerbNew(Cli&, char* args, std::int32_t) {
    long numbers[3] = {0, 0, 0};
    std::string path, name, text, typeWord;
    try {
        path = Field(&args, kPathMax);
        name = Field(&args, kODNameMax);
        text = Field(&args, 29);
        typeWord = kernel::CliNextWord(&args);
    } catch (const FieldTooLong& f) {
        Reply("New '" + f.field.substr(0, 40) + "' failed. Error = 1028");
        return 0;
    }
    // No type word means a folder; an unknown word gives -1 and error 1014.
    int type = typeWord.empty() ? kernel::kObjFolder : Keyword(typeWord, kNewTypes);
    Result r = type < 0 ? 1014 : 0;
    for (long& n : numbers)
        if (r == 0) {
            std::string word = kernel::CliNextWord(&args);
            char* end = nullptr;
            // A missing number is 0; a given one must be whole and from -32767 to 32767.
            long v = word.empty() ? 0 : std::strtol(word.c_str(), &end, 10);
            if (!word.empty() && (*end || v < -32767 || v > 32767)) r = 1028;
            n = v;
        }
    if (r == 0 && name.empty()) r = 1028;
    // A conference or mail list is named in the directory: a name in use there is refused.
    PString pname;
    ODSetText(pname, kODNameMax, name.c_str());
    // There is no type word for a mail list: it is asked for as FormDoc with kMailListResource as
    // the first number.
    const bool mailList = type == kernel::kObjFormDoc && numbers[0] == kMailListResource;
    if (r == 0 && (type == kernel::kObjConference || mailList)) {
        // Checked before the container is opened and anything is created, so a name in use leaves
        // no object behind.
        r = DirectoryNameFree(pname);
        if (r == 1080) r = 1031;
    }
    OpenObject container;
    std::string missing;
    if (r == 0) r = OpenStorePath(path, &container, nullptr, &missing);
    // This line names the path part that wasn't found; the general failure line with the number
    // follows it.
    if (r == 1081) Reply("Could not find '" + missing + "'");
    kernel::ObjSpec made{};
    if (r == 0 && mailList) {
        kernel::ItemRec item;
        r = CreateMailList(*container.ocb, pname, &made, &item);
        // The object exists by now, so a failure to enter it in the directory is logged apart, and
        // the reply reports it as well.
        if (r == 0 && (r = NameMailList(made, pname)))
            kernel::ErrorLog(("New mail list " + name + ": no directory entry").c_str(), r);
    } else if (r == 0) {
        r = CreateStoredObject(*container.ocb, type, name, text, numbers, &made);
        if (r == 0 && type == kernel::kObjConference && (r = WriteConferenceEntry(pname, made)))
            kernel::ErrorLog(("New conference " + name + ": no directory entry").c_str(), r);
    }
    if (r) Reply("New '" + name + "' failed. Error = " + std::to_string(r));
    return 0;
}

// A LINK target that begins with it names a user's mailbox by the user's login name.
constexpr char kMailboxOf = '~';

// "User" puts the item on the desktop of the user named by where, "Path" into the container at
// that path. The destination is opened first, then the target is resolved to an item, and LinkItem
// joins them.
int VerbLink(Cli&, char* args, std::int32_t) {
    Result r = 0;
    std::string how, where, target;
    try {
        how = kernel::CliNextWord(&args);
        where = Field(&args, kPathMax);
        target = Field(&args, kPathMax);
    } catch (const FieldTooLong&) {
        r = 1028;
    }
    OpenObject into;
    std::string missing;
    // Filled by the "User" form alone. A nonzero e.cid later tells that the destination is a
    // user's desktop, which decides about the back link and the notice to sessions.
    ODEntry e{};
    if (r == 0 && SameNoCase(how, "User")) {
        PString p;
        ODSetText(p, kODUserIdMax, where.c_str());
        r = FindUserEntry(p, &e);
        if (r == 0 && !ODIsUserKind(e.kind)) r = 1003;
        if (r == 0) r = OpenUserDesktop(std::int16_t(e.homeVolume), e.link, &into);
    } else if (r == 0 && SameNoCase(how, "Path")) {
        r = OpenStorePath(where, &into, nullptr, &missing);
    } else if (r == 0) {
        r = 1028;
    }
    kernel::ItemRec item;
    OpenObject parent;
    // "~name": the mailbox of the user of that login name, named as the user. Without such a
    // user it is a path as any other.
    ODEntry owner{};
    // The length tests come first: "~" alone is a path, and so is a name longer than a user ID,
    // which would not fit the lookup.
    const bool mailbox = r == 0 && target.size() > 1 && target[0] == kMailboxOf &&
                         target.size() - 1 <= std::size_t(kODUserIdMax) && [&] {
                             PString p;
                             ODSetText(p, kODUserIdMax, target.c_str() + 1);
                             return FindUserEntry(p, &owner) == 0 && ODIsUserKind(owner.kind);
                         }();
    if (mailbox) r = MailboxItemOf(*into.ocb, std::int16_t(owner.homeVolume), owner.link, owner.userId, &item);
    else if (r == 0) r = OpenStorePath(target, &parent, &item, &missing);
    if (r == 1081) Reply("Could not find '" + missing + "'");
    // LinkItem sets this to the item's position; the back link and the session notice both need
    // it, so they come after it and depend on r == 0.
    std::int32_t placed = -1;
    if (r == 0) r = LinkItem(*into.ocb, item, &placed);
    // A conference on a user's desktop is listed among the conference's back links.
    if (r == 0 && e.cid && item.kind == kernel::kObjConference) {
        BackLinkEntry link{};
        link.id = e.cid;
        link.itemIndex = std::uint32_t(placed);
        // The item is already linked here, so a failed back link is logged without turning the
        // verb into a failure.
        if (Result b = OpenBackLinkObj(ItemObjSpec(item), link, kEntryInsert)) kernel::ErrorLog("Link: back link", b);
    }
    // The user's sessions see the new item; a gateway's account starts at a conference's present.
    if (r == 0 && e.cid) kernel::SessionSetup().DesktopItemLinked(e.cid, *into.ocb, placed);
    if (r) Reply("Link failed. Error = " + std::to_string(r));
    return 0;
}

int VerbNothing(Cli&, char*, std::int32_t) { return 0; }

// Defining goes into the given interpreter, which BatchAdminRun creates anew for each script, so
// verbs gained by one script don't carry over.
void Define(Cli& cli, const char* name, kernel::CliHandler h) { kernel::CliDefineSymbol(cli, name, h, "", kVerbKind); }

// The verbs a gateway may use. An administrator gets them too, through BatchAdminRegisterCommands.
void DefineLevel1(Cli& cli) {
    Define(cli, "AR", VerbAR);
    Define(cli, "AN", VerbAN);
    Define(cli, "DN", VerbDN);
    Define(cli, "LC", VerbLC);
    Define(cli, "DELALL", VerbDelAll);
    Define(cli, "XS", VerbXS);
}

// The console command runs a file with full rights. The returned reply is ignored because echo has
// printed each part already, so REPLY in the script doesn't silence the console.
int CmdBatch(Cli& cli, char* args, std::int32_t) {
    std::string path = kernel::CliNextWord(&args);
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        kernel::CliPrintf(cli, "BATCH <file>: cannot read '%s'\n", path.c_str());
        return 0;
    }
    std::stringstream text;
    text << in.rdbuf();
    BatchSender console;
    console.authorIsAdministrator = console.submittedHere = true;
    // The reply goes to the console line by line as the script runs.
    BatchAdminRun(text.str(), kBatchAdmin, console, nullptr, [](const std::string& part) {
        std::string shown = part;
        for (char& c : shown)
            if (c == '\r') c = '\n';
        kernel::ConsoleWrite(shown.c_str());
    });
    kernel::CliPrintf(cli, "Batch Admin: Done.\n");
    return 0;
}

}  // namespace

void SetBatchSite(const BatchSite& site) { gSite = site; }

BatchMultiSite& BatchMultiSites() { return *gMultiSite; }

// Returns the services installed before, or null when the default was in place, so a caller can
// hand the result back later to restore it. The object stays the caller's and must outlive its use
// here.
BatchMultiSite* SetBatchMultiSite(BatchMultiSite* services) {
    BatchMultiSite* old = gMultiSite == &gNoMultiSite ? nullptr : gMultiSite;
    gMultiSite = services ? services : &gNoMultiSite;
    return old;
}

// Packs the stamp into fields that mean something else for users: homeVolume holds the gateway id,
// link the site, and attributes a length of 12 followed by gateway number, number and time of 4
// bytes each. GetRemoteStamp must use the same layout.
void SetRemoteStamp(ODEntry& entry, const RemoteStamp& stamp) {
    entry.homeVolume = stamp.gatewayId;
    entry.link = stamp.site;
    entry.flags |= kODExtended;
    entry.attributes[0] = 12;
    std::memcpy(entry.attributes + 1, &stamp.gatewayNumber, 4);
    std::memcpy(entry.attributes + 5, &stamp.number, 4);
    std::memcpy(entry.attributes + 9, &stamp.time, 4);
}

bool GetRemoteStamp(const ODEntry& entry, RemoteStamp* stamp) {
    *stamp = RemoteStamp{};
    // The length is the one mark of a stamp, and a user with exactly 12 groups has it too, so
    // callers must also check the entry's kind, as LIST and DELALL do.
    if (entry.attributes[0] != 12) return false;
    stamp->gatewayId = entry.homeVolume;
    stamp->site = entry.link;
    std::memcpy(&stamp->gatewayNumber, entry.attributes + 1, 4);
    std::memcpy(&stamp->number, entry.attributes + 5, 4);
    std::memcpy(&stamp->time, entry.attributes + 9, 4);
    return true;
}

// Level at which a mailed script starts; PW can raise it during the run. The administrator test
// comes first, so a sender who meets both gets the higher level.
int BatchAccessLevel(const BatchSender& sender) {
    // The author field counts only for mail submitted here: a remote site can write any author.
    if (sender.authorIsAdministrator && sender.submittedHere) return kBatchAdmin;
    if (sender.gatewayKnown && sender.addressedToSite) return kBatchGateway;
    return kBatchNone;
}

// Verbs available without a password. The empty name and RUN do nothing, but being known they
// don't trigger the stop for scripts without a password and aren't counted in RunState's verbs.
void BatchAdminRegisterBase(Cli& cli) {
    Define(cli, "", VerbNothing);
    Define(cli, "RUN", VerbNothing);
    Define(cli, "PW", VerbPW);
}

// Called when a run starts and again when PW opens the administrator set. kBatchNone adds nothing,
// which leaves the base verbs.
void BatchAdminRegisterCommands(Cli& cli, int level) {
    if (level == kBatchAdmin) {
        Define(cli, "DEL", VerbDel);
        Define(cli, "DEC", VerbDec);
        Define(cli, "WRITE", VerbWrite);
        Define(cli, "LIST", VerbList);
        Define(cli, "REPLY", VerbReply);
        Define(cli, "ADD", VerbAdd);
        Define(cli, "PGADD", VerbPGAdd);
        Define(cli, "PGDEL", VerbPGDel);
        Define(cli, "GETADMIN", VerbGetAdmin);
        Define(cli, "NEW", VerbNew);
        Define(cli, "LINK", VerbLink);
        Define(cli, "SGW", VerbSGW);
        DefineLevel1(cli);
    } else if (level == kBatchGateway) {
        DefineLevel1(cli);
    }
}

// Runs a script line by line in an interpreter of its own and returns the collected reply, empty
// after REPLY. The level decides the verbs at the start. A refused line doesn't end the script; a
// bad password, a first unknown verb without a password, or the interpreter's stop flag does. The
// optional info receives the level reached, not the one passed in.
std::string BatchAdminRun(const std::string& script, int level, const BatchSender& sender, bool* ran,
                          const std::function<void(const std::string&)>& echo, BatchRunInfo* info) {
    RunState run;
    run.level = level;
    run.sender = sender;
    run.echo = echo;
    run.gateway.id = sender.gatewayId;
    run.gateway.number = sender.gatewayNumber;
    run.gateway.site = sender.gatewaySite;
    run.sync = sender.gatewayKnown && sender.addressedToSite;
    const int task = kernel::CurrentTask();
    // A run may already be active in this task, as when a script's verb starts another script. It
    // is put back at the end so its remaining lines find their own state.
    RunState* outer = CurrentRun();
    // The map holds the address of a local, so the entry must be replaced or erased before this
    // function returns.
    gRuns[task] = &run;
    {
        ReplyTerminal terminal;
        Cli cli(&terminal);
        BatchAdminRegisterBase(cli);
        BatchAdminRegisterCommands(cli, level);
        std::istringstream in(script);
        std::string line;
        while (!run.stopped && std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            // An overlong line is skipped whole, since a cut one could run with a wrong argument.
            if (line.size() > kernel::kCliMaxLine) {
                Reply("** Line too long");
                continue;
            }
            std::int32_t kind = 0;
            kernel::CliHandler handler = nullptr;
            // Looks the verb up without running it, so the password rule and the count can be
            // applied first.
            const bool known = kernel::CliLookup(cli, line.c_str(), false, &kind, nullptr, &handler) >= 0;
            // Without a level, the first line that isn't a base verb ends the script. Ordinary
            // mail text thus stops at its first line of prose, and PW must come before any real
            // command.
            if (!known && run.level == kBatchNone) {
                kernel::ConsolePrintf("Batch processing stopped (No password).\n");
                Reply("Batch processing stopped (No password).");
                break;
            }
            // Counted before it runs, so a line whose verb reports an error counts too.
            if (known && handler != VerbNothing && handler != VerbPW) ++run.verbs;
            try {
                kernel::CliExecuteLine(cli, line.c_str());
            } catch (const FieldTooLong& f) {
                // Catches what verbs such as DEL, PGADD and ADD's relatives leave uncaught; the
                // script goes on with the next line.
                Reply("** Field too long: " + f.field.substr(0, 40));
            }
            if (cli.stop) break;
        }
    }
    // An erased entry makes CurrentRun return null again once the outermost script has ended.
    if (outer)
        gRuns[task] = outer;
    else
        gRuns.erase(task);
    if (ran) *ran = true;
    if (info) *info = BatchRunInfo{run.level, run.verbs};
    return run.replyFlag ? run.reply : std::string();
}

// Entry for a mailed script. Mail from neither a local administrator nor a known gateway is left
// alone unless the site is multi-site; then it runs without a level and needs PW. *ran tells the
// caller which happened.
std::string BatchAdminProcessMessage(const std::string& body, const BatchSender& sender, bool* ran) {
    int level = BatchAccessLevel(sender);
    if (level == kBatchNone && !sender.gatewayKnown) {
        if (!gSite.multiSite) {
            if (ran) *ran = false;
            return std::string();
        }
        kernel::ConsolePrintf("Batch Admin message from %s\n", sender.author.c_str());
    }
    std::string reply = BatchAdminRun(body, level, sender, ran);
    kernel::ConsolePrintf("Batch Admin: Done.\n");
    // The same condition that sets sync in the run, so the notice comes after each script in which
    // XS could start a synchronisation, whether or not it did.
    if (sender.gatewayKnown && sender.addressedToSite) gMultiSite->SyncScriptEnded();
    return reply;
}

// Adds BATCH to a console interpreter; the interpreters made for scripts don't get it from the
// registration calls here.
void InstallBatchConsole(Cli& cli) {
    kernel::CliDefineSymbol(cli, "BATCH", CmdBatch, "<file> Runs a batch administration script", kernel::kCliKindListed);
}

}  // namespace tw::directory
