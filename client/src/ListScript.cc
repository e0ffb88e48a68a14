/*
 * Runs one list command of a text script and writes the outcome to out as plain lines. RunListVerb
 * starts a request whose callback fills in local variables, then calls idle until the answer is
 * there and the list is complete. A list that opens becomes current, and later verbs such as
 * acl-add or history act on that current object. Objects can disappear while idle runs, so they
 * are looked up again by id before being used.
 */
#include "tw/client/ListScript.h"

#include <cstdlib>
#include <filesystem>

#include "tw/client/CFileList.h"
#include "tw/client/CListObjects.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/UserIdentity.h"

namespace tw::client {

namespace {

void Print(const CListObject& list, std::FILE* out) {
    std::vector<std::string> lines = list.Lines();
    std::fprintf(out, "list %s %zu\n", list.Title().c_str(), lines.size());
    for (const std::string& l : lines) std::fprintf(out, "line %s\n", l.c_str());
}

// The key of the current container's item named name; -1 when none.
int ItemKey(CServerObject* current, const std::string& name) {
    auto* list = dynamic_cast<CFileList*>(current);
    for (std::size_t i = 0; list && i < list->Items().Count(); ++i)
        if (list->Items().At(i).ServerName() == name) return list->Items().At(i).Key();
    return -1;
}

}  // namespace

// Returns false for a verb it does not know, with nothing printed and *failure at 0, though the
// rest of words has been read by then. A known verb returns true even when it fails; the code is
// then in *failure and in a "failed" line.
bool RunListVerb(CTWApp& app, const std::string& verb, std::istringstream& words, CServerObject*& current,
                 std::int16_t& currentId, std::FILE* out, const std::function<bool()>& idle, Result* failure) {
    *failure = 0;
    std::string rest;
    std::getline(words >> std::ws, rest);
    // current may point to an object that is gone, so it is only compared with what its id finds
    // now and never followed before that.
    auto live = [&]() -> CServerObject* { return current && app.Objects().Find(currentId) == current ? current : nullptr; };
    // Waits for a list to open and be complete, then makes it current and prints it.
    auto opened = [&](Result sent, Result* result, CServerObject** made, bool* answered) {
        // The answer arrives during idle, which is why result, made and answered come in as
        // pointers and are read after the wait. A request that was refused at once skips the wait.
        while (sent == 0 && !*answered)
            if (!idle()) sent = kRcReplyTimeout;
        Result r = sent ? sent : *result;
        auto* list = r == 0 ? dynamic_cast<CListObject*>(*made) : nullptr;
        if (r == 0 && !list) r = 1014;
        // The id is copied while the list surely exists. After each idle the list must still be
        // found under it, and a failed check sets r, which stops the loop before list->Complete()
        // could touch a deleted object.
        std::int16_t id = list ? list->Id() : 0;
        while (r == 0 && !list->Complete())
            if (!idle() || app.Objects().Find(id) != list) r = kRcReplyTimeout;
        if (r) return r;
        current = list;
        currentId = id;
        Print(*list, out);
        return Result(0);
    };
    Result result = 0;
    CServerObject* made = nullptr;
    bool answered = false;
    auto done = [&](Result r, CServerObject* o) {
        result = r;
        made = o;
        answered = true;
    };
    Result r = 0;
    if (verb == "who") {
        r = opened(OpenUsersOnline(app, done), &result, &made, &answered);
    } else if (verb == "search") {
        r = opened(OpenDirectorySearch(app, rest, done), &result, &made, &answered);
    } else if (verb == "directory") {
        std::istringstream args(rest);
        std::string word, query;
        bool groups = false;
        DirListFilter filter;
        // Options count only before the first query word. "groups kinds=1F smith groups" sets
        // groups and kinds 0x1F and leaves the query "smith groups". kinds is read as hexadecimal,
        // group as decimal.
        while (args >> word) {
            if (word == "groups" && query.empty()) {
                groups = true;
            } else if (word.rfind("kinds=", 0) == 0 && query.empty()) {
                filter.kinds = std::uint16_t(std::strtoul(word.c_str() + 6, nullptr, 16));
            } else if (word.rfind("group=", 0) == 0 && query.empty()) {
                filter.group = std::int16_t(std::atoi(word.c_str() + 6));
            } else if (word == "second" && query.empty()) {
                filter.secondForm = true;
            } else {
                query += query.empty() ? word : " " + word;
            }
        }
        r = opened(OpenDirectoryList(app, groups, query, done, filter), &result, &made, &answered);
    } else if (verb == "sessions") {
        r = opened(OpenSessionList(app, done), &result, &made, &answered);
    } else if (verb == "acl" || verb == "history") {
        int key = ItemKey(live(), rest);
        // Covers a name not found as well as a current object that is gone or is not a file list,
        // since ItemKey gives -1 for these.
        if (key < 0) {
            r = 1014;
        } else {
            Result sent = verb == "acl" ? OpenAccessList(app, currentId, std::int16_t(key), done)
                                        : OpenHistory(app, currentId, std::int16_t(key), done);
            r = opened(sent, &result, &made, &answered);
        }
    } else if (verb == "acl-add" || verb == "acl-remove") {
        auto* acl = dynamic_cast<CAcl*>(live());
        auto answer = [&](Result rc) {
            result = rc;
            answered = true;
        };
        if (!acl) {
            r = 1005;
        } else {
            // acl-add takes a one-word user and hexadecimal rights, so "pat 1F" gives 31 and
            // missing rights give 0. acl-remove reads the first word as the decimal index of the
            // record.
            std::istringstream args(rest);
            std::string user, rights;
            args >> user >> rights;
            r = verb == "acl-add" ? acl->Add(app, user, std::uint32_t(std::strtoul(rights.c_str(), nullptr, 16)), answer)
                                  : acl->Remove(app, std::atoi(user.c_str()), answer);
            while (r == 0 && !answered)
                if (!idle()) r = kRcReplyTimeout;
            if (r == 0) r = result;
            // The list as the server now holds it.
            if (r == 0) r = acl->Reload(app);
            // Reload has to complete before printing, or the lines would not show the edit. As
            // above, the list is looked up again after each idle.
            while (r == 0 && !acl->Complete())
                if (!idle() || app.Objects().Find(currentId) != acl) r = kRcReplyTimeout;
            if (r == 0) Print(*acl, out);
        }
    } else if (verb == "identity") {
        // Who the server says the session is.
        r = AskUserIdentity(app, [&](Result rc) {
            result = rc;
            answered = true;
        });
        while (r == 0 && !answered)
            if (!idle()) r = kRcReplyTimeout;
        if (r == 0) r = result;
        // An answer without error can still leave the identity unknown, which is reported as 1017.
        const UserIdentity& id = app.Identity();
        if (r == 0 && !id.known) r = 1017;
        if (r == 0) std::fprintf(out, "identity %s|%s|%s\n", id.name.c_str(), id.initials.c_str(), id.last.c_str());
    } else if (verb == "wait-file") {
        // Paces a script against its caller: idles until the file exists.
        while (!std::filesystem::exists(rest))
            if (!idle()) {
                r = kRcReplyTimeout;
                break;
            }
        if (r == 0) std::fprintf(out, "file %s\n", rest.c_str());
    } else {
        return false;
    }
    if (r) std::fprintf(out, "%s failed %d\n", verb.c_str(), int(r));
    *failure = r;
    return true;
}

}  // namespace tw::client
