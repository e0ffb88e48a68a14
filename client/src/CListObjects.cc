/*
 * Asks the server for lists (users, sessions, access records, history) and keeps what it sends as
 * live objects. An Open function fills a request body and sends it with a CListOpen, which on the
 * answer makes the list object, sets it up under the ObjID told, adds it to the live objects and
 * calls done. Data for the object then goes through its Reply, which offers it to the class's own
 * Take and passes what is refused to the base. End of data marks the list complete and tells the
 * views, and Lines turns the stored records into text.
 */
#include "tw/client/CListObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Fields.h"
#include "tw/client/CFileList.h"
#include "tw/client/CFormDoc.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/comm/Charset.h"
#include "tw/comm/ObjectWire.h"
#include "tw/client/ListWindows.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CWin.h"
#include "tw/framework/DeskTop.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

using namespace detail;
namespace wire = comm::wire;

namespace {

// Object types of the lists as the server tells them.
[[maybe_unused]] constexpr std::uint8_t kTypeUserList = 9;  // the user list is opened by query, not by type
// OpenSessionList makes its object for this type alone; an open reply that tells another type
// makes none.
constexpr std::uint8_t kTypeSessionList = 16;
constexpr std::int16_t kSessionListObjId = 8;
constexpr int kReplyAccessRecord = kMsgAccessRecord;
// Shares its code with the directory search request. CAcl::Take reads it as a back link, since
// there it comes as data for an access list.
constexpr int kReplyBackLink = kMsgDirectorySearch;

// A counted string of wire text at at of a body of length bytes, at most max characters, never
// past the end, as host text.
std::string Counted(const std::uint8_t* body, int length, int at, int max) {
    // A position outside the body gives an empty string, so a field missing from a short reply
    // reads as empty.
    if (at < 0 || at >= length) return {};
    // The least of the count byte, max and the bytes left behind the count: a count of 30 with max
    // 23 and 10 bytes left gives 10.
    int n = std::min<int>({body[at], max, length - at - 1});
    std::string s;
    for (int i = 1; i <= n; ++i) s.push_back(char(comm::WireToHostChar(body[at + i])));
    return s;
}

// Opens a list: on a reply that names the new object, the list object is made with a record
// of the object type told and added to the live objects.
// Brings the window that shows list to the front of the desk (nothing when none does).
void SelectListWindow(CTWApp& app, const CServerObject* list) {
    framework::CMdiFrame* frame = app.Frame();
    if (!frame || !frame->Desk()) return;
    auto& ws = platform::ui::WindowSystem::Get();
    // Children of other window classes give null in the cast and are passed over.
    for (platform::ui::HWND h : ws.Children(frame->Desk()->Hwnd()))
        if (auto* window = dynamic_cast<CListWindow*>(framework::LookupWindow(h)); window && window->List() == list) {
            window->Select();
            return;
        }
}

// Waits for the answer to a list request. The make function gets the object type and may return
// null to refuse it; done hears the result together with the object, or null when there is none.
class CListOpen : public CSendReply {
public:
    CListOpen(std::initializer_list<int> codes, std::function<std::unique_ptr<CServerObject>(std::uint8_t type)> make,
              int idAt, ListOpened done)
        : CSendReply(codes), make_(std::move(make)), idAt_(idAt), done_(std::move(done)) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        // The base goes first, because the result read below is the one it leaves in replyResult_.
        CSendReply::Reply(app, code, body, length);
        CServerObject* made = nullptr;
        Result r = replyResult_;
        // The list is open already: its window comes to the front.
        if (code == kMsgOpenFailed && length >= 4) {
            // The word at 2 names the object already open. When it is among the live objects, done
            // gets it with result 0, as if it had just been opened; otherwise done gets the told
            // result and no object.
            CServerObject* open = app.Objects().Find(Word(body, 2));
            if (open) SelectListWindow(app, open);
            if (done_) done_(open ? 0 : r, open);
            return true;
        }
        // Both bytes of the ObjID must lie inside the reply before they are copied.
        if (r == 0 && length >= idAt_ + 2) {
            // Setup reads a record in the form of an open reply, so one is built here whatever the
            // request was: type at 2, ObjID at 4, the rest zero.
            std::uint8_t record[kOpenReplySize] = {};
            // The open reply tells the type; the list requests' replies name only the ObjID.
            record[2] = code == kMsgOpen ? body[2] : 0;
            std::memcpy(record + 4, body + idAt_, 2);
            auto object = make_(record[2]);
            if (object && object->Setup(nullptr, 0, record, sizeof record) == 0) {
                // The plain pointer is taken before the move, which empties object. When Add
                // refuses the object, the pointer is cleared so that done is not handed something
                // that was not kept.
                made = object.get();
                if (app.Objects().Add(std::move(object)) != 0) made = nullptr;
            }
            // One result stands for three cases: a type that make_ refused, a Setup that failed
            // and an Add that failed.
            if (!made) r = kRcRingFull;
        }
        if (done_) done_(r, made);
        return true;
    }
    void TimedOut(CTWApp&) override {
        // No object exists yet at a timeout, so done gets null. The base's TimedOut is not called,
        // which leaves telling the user to done.
        if (done_) done_(kRcReplyTimeout, nullptr);
    }

private:
    std::function<std::unique_ptr<CServerObject>(std::uint8_t)> make_;
    // Offset of the new ObjID in the reply: 2 for the directory requests and the users online, 4
    // for an open or an access list.
    int idAt_;
    ListOpened done_;
};

// The reply object may be null, as in CAcl, where the answers to added and removed entries come
// back through Notify.
Result Send(CTWApp& app, int code, std::uint8_t* body, int length, std::unique_ptr<CSendReply> reply) {
    return app.SendRequest(code, body, length, std::move(reply));
}

// One class serves all the user lists; the title is what tells them apart.
std::unique_ptr<CServerObject> MakeUsers(const char* title) { return std::make_unique<CUserList>(title); }

// Host text put as a counted string of wire text.
void PutCounted(std::uint8_t* body, int at, const std::string& text, int max) {
    // Longer text is cut to max and the count byte holds the cut length. The body needs max + 1
    // bytes from at onward.
    int n = std::min<int>(int(text.size()), max);
    body[at] = std::uint8_t(n);
    for (int i = 0; i < n; ++i) body[at + 1 + i] = comm::HostToWireChar(std::uint8_t(text[std::size_t(i)]));
}

}  // namespace

std::string DateText(std::uint32_t serverTime) {
    // Server time counts seconds from 1904 (modulo 2^32): from 1970 on as far as 2106.
    constexpr std::uint32_t kFrom1904To1970 = 2082844800u;
    // The subtraction is unsigned and wraps: 2082844800 gives 0, the start of 1970, while a server
    // time of 0 gives 2212122496, a date in February 2040.
    std::time_t t = std::time_t(std::uint32_t(serverTime - kFrom1904To1970));
    std::tm fields{};
    // The fields are in UTC, so the text is the same whatever the machine's time zone.
    gmtime_r(&t, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields);
    return text;
}

CListObject::~CListObject() {
    // The views drop the list before it goes. The derived part is already destroyed here, so a
    // view told of this must not count on the derived class's Lines.
    if (ObjectViews* views = CurrentObjectViews()) views->Gone(*this);
}

void CListObject::Reply(int code, const std::uint8_t* body, int length) {
    if (code == kMsgEndOfData) {
        // The base hears of the end once. A list sent again ends again, and then just the steps
        // below run.
        if (!DataEnded()) CServerObject::Reply(code, body, length);
        complete_ = true;
        // Told after complete_ is set, so that a view looking at the list now finds it complete.
        if (ObjectViews* views = CurrentObjectViews()) views->Completed(*this);
        return;
    }
    // Entries are kept by the list itself: a list sent again does not grow the events.
    if (!Take(code, body, length)) CServerObject::Reply(code, body, length);
}

// Takes two shapes of entry: the short name entry with its online flag, and the directory entry
// with ID, user ID and name parts. Other types and replies too short are refused, and
// CListObject::Reply passes them to the base.
bool CUserList::Take(int code, const std::uint8_t* body, int length) {
    if (code != kMsgData || length < wire::kHeadSize + 2) return false;
    int type = Word(body, wire::kHeadType);
    Entry e;
    if (type == wire::kNameEntry) {
        // An entry without any state bit adds nothing but still counts as taken, so the base does
        // not see it.
        std::uint8_t flags = body[wire::kNameEntryFlags];
        // A search that found nothing says so with an empty name.
        if ((flags & wire::kNameEntryStateMask) == 0) return true;
        // The kind byte may be missing at the end of the reply; the kind is then 0.
        e.kind = length > wire::kNameEntryKind ? body[wire::kNameEntryKind] : 0;
        e.online = (flags & wire::kNameEntryOnline) != 0;
        e.name = Counted(body, length, wire::kNameEntryName, wire::kNameEntryNameMax);
    } else if ((type == wire::kDirectoryEntry || type == wire::kDirectoryEntry2) && length >= wire::kDirEntrySize) {
        e.kind = std::uint8_t(Word(body, wire::kDirEntryKind));
        e.id = Long(body, wire::kDirEntryId);
        e.userId = Counted(body, length, wire::kDirEntryUserId, 15);
        e.last = Counted(body, length, wire::kDirEntryLast, 20);
        e.first = Counted(body, length, wire::kDirEntryFirst, 20);
        e.initials = Counted(body, length, wire::kDirEntryInitials, 3);
        // Without a first name the last name stands alone, with no space in front of it.
        e.name = e.first.empty() ? e.last : e.first + " " + e.last;
    } else {
        return false;
    }
    // After the end of the list, an entry sent again at a place the list holds (the server saw
    // it change) replaces it; a new place adds an entry.
    e.index = Word(body, wire::kHeadIndex);
    // Entries are matched by the index the server gave, not by their place in the vector. While
    // the list first comes in, the match is ignored and each entry is appended.
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.index == e.index; });
    if (Complete() && same != entries_.end())
        *same = std::move(e);
    else
        entries_.push_back(std::move(e));
    return true;
}

std::vector<std::string> CUserList::Lines() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) {
        // Both prefixes are two characters wide, so the names line up whether or not the user is
        // online.
        std::string line = e.online ? "* " : "  ";
        line += e.name;
        if (!e.userId.empty()) line += "  (" + e.userId + ")";
        // Kind 11 is a group here as in CAcl::Lines.
        if (e.kind == 11) line += "  group";
        out.push_back(line);
    }
    return out;
}

// Sessions gather in coming_, while Lines reads shown_, so a round half received is not displayed.
bool CSysInfo::Take(int code, const std::uint8_t* body, int length) {
    if (code != kMsgData || length < wire::kSessionObjectCount + 1 || Word(body, wire::kHeadType) != wire::kSessionList)
        return false;
    Session s;
    s.index = Word(body, wire::kHeadIndex);
    s.status = body[8];
    s.state = body[9];
    s.number = Word(body, 10);
    s.user = Counted(body, length, 18, 23);
    // The count is cut to the bytes that follow it: a count of 20 with 5 bytes behind it gives 5
    // objects.
    int count = std::min<int>(body[wire::kSessionObjectCount], length - wire::kSessionObjectCount - 1);
    s.objects.assign(body + wire::kSessionObjectCount + 1, body + wire::kSessionObjectCount + 1 + std::max(count, 0));
    coming_.push_back(std::move(s));
    return true;
}

void CSysInfo::Reply(int code, const std::uint8_t* body, int length) {
    // Each round of the list replaces the last one once it is whole.
    if (code == kMsgEndOfData) shown_ = std::exchange(coming_, {});
    CListObject::Reply(code, body, length);
}

std::vector<std::string> CSysInfo::Lines() const {
    // The status byte: 0 the server's console, 1 a line (or an idle session), 2 the pipe or a
    // gateway, 3 AppleTalk, 4 a toolbox line, 5 IPX, 6 TCP/IP.
    static const char* const kLines[] = {"console", "line", "pipe", "AppleTalk", "toolbox", "IPX", "TCP/IP"};
    std::vector<std::string> out;
    for (const Session& s : shown_) {
        char text[96];
        // A status beyond the table shows as "?" instead of reading past its end.
        const char* line = s.status < std::size(kLines) ? kLines[s.status] : "?";
        // A session without a user shows by its state: 2 or more is "(connected)", less is
        // "(idle)". The string made by to_string lives until the end of this statement, so its
        // c_str may be used here but not kept.
        std::snprintf(text, sizeof text, "%2d  %-9s %-24s %s", s.number, line,
                      s.user.empty() ? (s.state >= 2 ? "(connected)" : "(idle)") : s.user.c_str(),
                      s.objects.empty() ? "" : (std::to_string(s.objects.size()) + " open").c_str());
        out.push_back(text);
    }
    return out;
}

bool CAcl::Take(int code, const std::uint8_t* body, int length) {
    // The length test makes sure the name's count byte is there; Counted then copes with a name
    // that is cut short.
    if ((code != kReplyAccessRecord && code != kReplyBackLink) || length < wire::kListRecName + 1) return false;
    Record r;
    // Access records and back links share one vector, and this flag is what tells them apart.
    r.backLink = code == kReplyBackLink;
    r.index = Word(body, wire::kListRecIndex);
    r.kind = body[wire::kListRecKind];
    r.flags = body[wire::kListRecFlags];
    r.id = Long(body, wire::kListRecId);
    // Holds the rights in an access record and an item number in a back link, as Lines prints
    // them.
    r.value = Long(body, wire::kListRecValue);
    r.name = Counted(body, length, wire::kListRecName, 23);
    // An index sent again replaces its record (the list was asked for anew).
    auto same = [&](const Record& o) { return o.backLink == r.backLink && o.index == r.index; };
    // An index counts within its own kind, so access record 0 and back link 0 are both kept. A
    // replaced record stays at its place in the order.
    auto it = std::find_if(records_.begin(), records_.end(), same);
    if (it != records_.end()) *it = r;
    else records_.push_back(r);
    return true;
}

std::vector<std::string> CAcl::Lines() const {
    std::vector<std::string> out;
    for (const Record& r : records_) {
        char text[96];
        // Links show the value as a decimal item number, access records as eight hex digits:
        // rights of 31 print as 0000001F. A record whose name came empty is shown as "(gone)".
        if (r.backLink)
            std::snprintf(text, sizeof text, "link  %s  item %u", r.name.c_str(), unsigned(r.value));
        else
            std::snprintf(text, sizeof text, "%s%s  rights %08X", r.kind == 11 ? "group " : "", r.name.empty() ? "(gone)" : r.name.c_str(),
                          unsigned(r.value));
        out.push_back(text);
    }
    return out;
}

Result CAcl::Add(CTWApp& app, const std::string& userId, std::uint32_t rights, std::function<void(Result)> done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, id_);
    Put16(body, 2, wire::kAccessEntry);
    // The new entry goes behind those held: with three records the index is 3.
    Put16(body, 4, std::int16_t(records_.size()));
    Put32(body, wire::kAccessInsertRights, rights);
    PutCounted(body, wire::kAccessInsertName, userId, 23);
    // Size of the counted name with its count byte: a user ID of 5 characters gives 6. It reads
    // the count that PutCounted wrote, so it must follow that call.
    Put16(body, 10, body[wire::kAccessInsertName] + 1);
    // One callback is kept at a time, and a second request before the answer would replace it;
    // callers wait for done before asking again.
    answer_ = std::move(done);
    return Send(app, kMsgInsertData, body, wire::kAccessInsertName + 1 + body[wire::kAccessInsertName], nullptr);
}

// Sends the request and leaves records_ as it is; the list shows the change once it is loaded
// anew, as by Reload.
Result CAcl::Remove(CTWApp& app, int index, std::function<void(Result)> done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, id_);
    Put16(body, 2, wire::kAccessEntry);
    Put16(body, 4, index);
    answer_ = std::move(done);
    return Send(app, kMsgDelete, body, 6, nullptr);
}

void CAcl::Notify(int code, const std::uint8_t* body, int length) {
    // The answers to an added or removed entry: result, ObjID, index.
    if ((code == kMsgInsertData || code == kMsgDelete) && answer_) {
        // The callback is moved out before it runs, so that done may start another Add or Remove,
        // which sets answer_ again.
        auto done = std::exchange(answer_, nullptr);
        done(Word(body, 0));
        return;
    }
    // Other codes, and an answer nobody waits for, go the usual way.
    CListObject::Notify(code, body, length);
}

Result CAcl::Reload(CTWApp& app) {
    // The old records go before the server is asked, and the list counts as incomplete until the
    // next end of data. Until records arrive, Lines gives nothing.
    records_.clear();
    complete_ = false;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, id_);
    Put16(body, 2, 1);  // from the open list back to the send queue
    return Send(app, kMsgMoveObject, body, 4, nullptr);
}

bool CHistory::Take(int code, const std::uint8_t* body, int length) {
    if (code != kMsgData || length < wire::kHistoryName + 1) return false;
    // Only the history records count (a message opened whole sends its other parts first).
    if (Word(body, wire::kHeadType) != wire::kHistory) return true;
    Record r;
    r.position = Word(body, wire::kHeadIndex);
    r.kind = body[wire::kHistoryKind];
    // Kept as raw server time; DateText converts it when the lines are made.
    r.date = Long(body, wire::kHistoryDate);
    r.name = Counted(body, length, wire::kHistoryName, 23);
    records_.push_back(std::move(r));
    return true;
}

std::vector<std::string> CHistory::Lines() const {
    // Indexed by the kind byte. An empty string marks a kind without a word of its own.
    static const char* const kKinds[] = {"created", "changed", "read", "receipt", "replied", "forwarded",
                                         "", "downloaded", "delivered", "read",
                                         "", "", "unsent", "forwarded", "sent"};
    std::vector<std::string> out;
    for (const Record& r : records_) {
        // The size test comes first and guards the table. Kind 7 gives "downloaded", while kind 6
        // (empty) and kind 20 (past the end) give "event 6" and "event 20".
        std::string what = r.kind < std::size(kKinds) && kKinds[r.kind][0] ? kKinds[r.kind] : "event " + std::to_string(r.kind);
        out.push_back(DateText(r.date) + "  " + what + "  " + r.name);
    }
    return out;
}

std::unique_ptr<CServerObject> MakeListObject(ObjClass cls) {
    switch (cls) {
        case ObjClass::kAcl: return std::make_unique<CAcl>();
        case ObjClass::kSysInfo: return std::make_unique<CSysInfo>();
        case ObjClass::kHistory: return std::make_unique<CHistory>();
        // The class does not say which user list is meant, so the general title is used.
        case ObjClass::kUserList: return MakeUsers("Directory");
        // Null tells the caller that the class is none of these lists.
        default: return nullptr;
    }
}

Result OpenUsersOnline(CTWApp& app, ListOpened done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    // The zeroed body holds a query count of 0, and the request ends right after that byte.
    return Send(app, kMsgWhosOnline, body, wire::kSearchQuery + 1,
                std::make_unique<CListOpen>(std::initializer_list<int>{kMsgWhosOnline},
                                            [](std::uint8_t) { return MakeUsers("Users Online"); }, 2, std::move(done)));
}

Result OpenDirectorySearch(CTWApp& app, const std::string& query, ListOpened done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    PutCounted(body, wire::kSearchQuery, query, 41);
    // The length follows the count after cutting: a query of 3 characters ends at kSearchQuery +
    // 4, one of 60 is sent as 41.
    return Send(app, kMsgDirectorySearch, body, wire::kSearchQuery + 1 + body[wire::kSearchQuery],
                std::make_unique<CListOpen>(std::initializer_list<int>{kMsgDirectorySearch},
                                            [](std::uint8_t) { return MakeUsers("Directory Search"); }, 2,
                                            std::move(done)));
}

Result OpenDirectoryList(CTWApp& app, bool groups, const std::string& query, ListOpened done,
                         const DirListFilter& filter) {
    std::uint8_t body[comm::kMaxMessage] = {};
    body[wire::kDirListForm] = groups ? 1 : 0;
    // An empty query goes out as "*".
    PutCounted(body, wire::kDirListQuery, query.empty() ? "*" : query, 41);
    // Both titles are string literals, so the pointer captured below is still good when the reply
    // comes, long after this function has returned.
    const char* title = groups ? "Privilege Groups" : "Directory";
    // A plain list ends at its query, as every client has sent it; a filtered one carries the rest.
    int length = wire::kDirListQuery + 1 + body[wire::kDirListQuery];
    // A negative group means no group filter. Once any filter is set, the words stand at fixed
    // places, so the length runs to the end of the group word however short the query is.
    if (filter.kinds || filter.group >= 0 || filter.secondForm) {
        body[wire::kDirListOptions] = filter.secondForm ? wire::kDirListSecondForm : 0;
        Put16(body, wire::kDirListKinds, std::int16_t(filter.kinds));
        Put16(body, wire::kDirListGroup, filter.group);
        length = wire::kDirListGroup + 2;
    }
    return Send(app, kMsgDirectoryList, body, length,
                std::make_unique<CListOpen>(std::initializer_list<int>{kMsgDirectoryList},
                                            [title](std::uint8_t) { return MakeUsers(title); }, 2, std::move(done)));
}

namespace {
// The answer to an entry's form: the form opens in its window and is closed with it.
class CEntryFormOpen : public COpenSendReply {
public:
    CEntryFormOpen() : COpenSendReply(nullptr, {kMsgFormTarget}) {}
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        // The base goes first, since it makes the object that Made returns.
        const bool done = COpenSendReply::Reply(app, code, body, length);
        // When no form was made, or the object is of another class, the cast gives null and
        // nothing is set.
        if (auto* doc = dynamic_cast<CFormDoc*>(Made())) doc->SetClosesWithWindow(true);
        return done;
    }
};
}  // namespace

// The list and index name the entry whose form is wanted. The caller hears just whether the
// request went out, as there is no callback.
Result OpenEntryForm(CTWApp& app, std::int16_t list, std::int16_t index) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, list);
    Put16(body, 2, index);
    body[4] = 0;  // the form itself
    return Send(app, kMsgFormTarget, body, 5, std::make_unique<CEntryFormOpen>());
}

Result OpenSessionList(CTWApp& app, ListOpened done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, kSessionListObjId);
    return Send(app, kMsgOpen, body, 6,
                std::make_unique<CListOpen>(std::initializer_list<int>{kMsgOpen},
                                            [](std::uint8_t type) -> std::unique_ptr<CServerObject> {
                                                // Null makes CListOpen report a failure rather than
                                                // read another kind of object as a session list.
                                                if (type != kTypeSessionList) return nullptr;
                                                return std::make_unique<CSysInfo>();
                                            },
                                            4, std::move(done)));
}

Result OpenAccessList(CTWApp& app, std::int16_t container, std::int16_t index, ListOpened done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, container);
    Put16(body, 2, index);
    // Waits for kMsgOpenFailed too, which brings an access list already open to the front through
    // CListOpen instead of opening it twice.
    return Send(app, kMsgAccessList, body, 4,
                std::make_unique<CListOpen>(std::initializer_list<int>{kMsgOpen, kMsgAccessList, kMsgOpenFailed},
                                            [](std::uint8_t) { return std::make_unique<CAcl>(); }, 4, std::move(done)));
}

Result OpenHistory(CTWApp& app, std::int16_t container, std::int16_t index, ListOpened done) {
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, container);
    Put16(body, 2, index);
    // Asks for the history records alone; CHistory::Take still skips other parts if they come.
    Put16(body, wire::kOpenFlags, wire::kOpenHistoryOnly);
    return Send(app, kMsgOpen, body, 6,
                std::make_unique<CListOpen>(std::initializer_list<int>{kMsgOpen},
                                            [](std::uint8_t) { return std::make_unique<CHistory>(); }, 4,
                                            std::move(done)));
}

}  // namespace tw::client
