// The server's lists as the client holds them: who has a session and the
// directory (CUserList), the administrators' session list (CSysInfo), a
// container's access list (CAcl) and a message's history (CHistory). Each
// keeps its entries as they came, tells the views when its list is complete,
// and gives one text line per entry for the scripted client and its window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/client/CServerObject.h"

namespace tw::client {

class CTWApp;

// What every list shares: its entries' lines and whether the list is complete.
class CListObject : public CServerObject {
public:
    explicit CListObject(ObjClass cls) : CServerObject(cls) {}
    // A list that goes takes its window with it.
    ~CListObject() override;
    void Reply(int code, const std::uint8_t* body, int length) override;
    // One line per entry, in the order of their index.
    virtual std::vector<std::string> Lines() const = 0;
    // The window's title.
    virtual std::string Title() const = 0;
    bool Complete() const { return complete_; }

protected:
    // An entry reply (code, body of length bytes, head included); false when it is none of this list's.
    virtual bool Take(int code, const std::uint8_t* body, int length) = 0;
    bool complete_ = false;
};

// Names of a search or of the users who have a session (data type 10), or the entries of a
// directory list (data type 11).
class CUserList : public CListObject {
public:
    struct Entry {
        std::uint8_t kind = 0;
        bool online = false;
        std::uint32_t id = 0;
        std::string name, userId, last, first, initials;
        int index = -1;  // its place as the server numbers it
    };
    explicit CUserList(std::string title) : CListObject(ObjClass::kUserList), title_(std::move(title)) {}
    const std::vector<Entry>& Entries() const { return entries_; }
    std::vector<std::string> Lines() const override;
    std::string Title() const override { return title_; }

protected:
    bool Take(int code, const std::uint8_t* body, int length) override;

private:
    std::string title_;
    std::vector<Entry> entries_;
};

// The sessions of the server (data type 26), sent anew every few seconds.
class CSysInfo : public CListObject {
public:
    struct Session {
        int index = 0;
        std::uint8_t status = 0, state = 0;
        int number = 0;
        std::string user;
        std::vector<std::uint8_t> objects;
    };
    CSysInfo() : CListObject(ObjClass::kSysInfo) {}
    const std::vector<Session>& Sessions() const { return shown_; }
    std::vector<std::string> Lines() const override;
    std::string Title() const override { return "Sessions"; }
    void Reply(int code, const std::uint8_t* body, int length) override;

protected:
    bool Take(int code, const std::uint8_t* body, int length) override;

private:
    std::vector<Session> coming_;  // the round being sent
    std::vector<Session> shown_;   // the last complete round
};

// A container's access list: who may use it with which rights (replies 29), then the items
// that link to it (replies 30).
class CAcl : public CListObject {
public:
    struct Record {
        bool backLink = false;
        int index = 0;
        std::uint8_t kind = 0, flags = 0;
        std::uint32_t id = 0, value = 0;
        std::string name;
    };
    CAcl() : CListObject(ObjClass::kAcl) {}
    const std::vector<Record>& Records() const { return records_; }
    std::vector<std::string> Lines() const override;
    std::string Title() const override { return "Access List"; }
    // Adds an entry for the user with the rights word; removes entry index; asks for the list
    // again (its records are then replaced). done hears the server's result. The send's result.
    Result Add(CTWApp& app, const std::string& userId, std::uint32_t rights, std::function<void(Result)> done);
    Result Remove(CTWApp& app, int index, std::function<void(Result)> done);
    Result Reload(CTWApp& app);
    void Notify(int code, const std::uint8_t* body, int length) override;

protected:
    bool Take(int code, const std::uint8_t* body, int length) override;

private:
    std::vector<Record> records_;
    std::function<void(Result)> answer_;
};

// A message's history: who made, changed, read, replied to or forwarded it and when.
class CHistory : public CListObject {
public:
    struct Record {
        int position = 0;
        std::uint8_t kind = 0;
        std::uint32_t date = 0;
        std::string name;
    };
    CHistory() : CListObject(ObjClass::kHistory) {}
    const std::vector<Record>& Records() const { return records_; }
    std::vector<std::string> Lines() const override;
    std::string Title() const override { return "History"; }

protected:
    bool Take(int code, const std::uint8_t* body, int length) override;

private:
    std::vector<Record> records_;
};

// The list objects the factory makes (null for other classes).
std::unique_ptr<CServerObject> MakeListObject(ObjClass cls);

// Requests that open lists: done hears the result and the list made (null on failure). Each
// returns the send's result.
using ListOpened = std::function<void(Result, CServerObject*)>;
// The users who have a session now (59).
Result OpenUsersOnline(CTWApp& app, ListOpened done);
// The directory's entries that a name query finds (30).
Result OpenDirectorySearch(CTWApp& app, const std::string& query, ListOpened done);
// What a directory list holds beyond its query: the kinds (the request's mask; 0 every kind),
// the members of one privilege group (its index; -1 any), and the second form of the request.
struct DirListFilter {
    std::uint16_t kinds = 0;
    std::int16_t group = -1;
    bool secondForm = false;
};
// The directory by name, or its privilege groups (41).
Result OpenDirectoryList(CTWApp& app, bool groups, const std::string& query, ListOpened done,
                         const DirListFilter& filter = {});
// The session list (an administrator's; fixed object 8).
Result OpenSessionList(CTWApp& app, ListOpened done);
// The access list of item index of the open container (55).
Result OpenAccessList(CTWApp& app, std::int16_t container, std::int16_t index, ListOpened done);
// The history of the message at item index of the open container (7 with the history asked for).
Result OpenHistory(CTWApp& app, std::int16_t container, std::int16_t index, ListOpened done);

// The form of entry index (as the server numbered it) of the directory list list (57, action 0):
// a user's or a privilege group's form, which opens in its window.
Result OpenEntryForm(CTWApp& app, std::int16_t list, std::int16_t index);

// The text ("YYYY-MM-DD HH:MM") of a date in server time (local wall-clock seconds from 1904).
std::string DateText(std::uint32_t serverTime);

}  // namespace tw::client
