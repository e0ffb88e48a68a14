// Mail transfer over a store in memory: users with mailboxes, conferences, mail
// lists and messages made as a client would leave them, the server's own texts,
// and services that answer from tables the tests fill.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "obj_doubles.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"
#include "tw/sessions/ItemOps.h"

namespace tw::mta {

using kernel::ItemRec;
using kernel::OCB;
using kernel::ObjSpec;

// An entry's id by value (the packed field binds to no reference).
inline std::uint32_t Id(const NameID& e) { return e.id; }

// The first byte holds the length and the text follows without a terminator: the bytes 3, 'a',
// 'b', 'c' give "abc", and a length of 0 gives an empty string.
inline std::string Str(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Answers are looked up by the entry's id alone, so names don't matter here. Tests fill users and
// denied before sending and read newItems and log afterwards.
class FakeServices : public MTAServices {
public:
    struct User {
        ObjSpec mailbox{};
        bool autoReply = false;
        bool autoForward = false;
        std::string replyText;
        std::vector<NameID> forwards;
        std::vector<std::vector<std::uint8_t>> forwardExtended;  // each forward's extended record
    };
    Result UserMailbox(const NameID& person, MailboxTarget* target) override {
        // Other tasks get their turn before the table is read, so the answer reflects whatever
        // they changed in the meantime.
        if (yieldInLookups) kernel::TaskYield();
        auto it = users.find(Id(person));
        // An id without a user gets the error 4105, and target keeps what the caller had in it.
        if (it == users.end()) return 4105;
        target->container = it->second.mailbox;
        target->autoReply = it->second.autoReply;
        target->autoForward = it->second.autoForward;
        return 0;
    }
    Result MessageFolder(const NameID&, ObjSpec* folder) override {
        *folder = kernel::MakeSpec(1, 252, "", kernel::kObjMessage);
        return 0;
    }
    Result SenderRights(OCB& container, const NameID& sender, std::uint32_t* rights) override {
        if (yieldInLookups) kernel::TaskYield();
        std::uint32_t folder = container.ofr->spec.fileNumber;
        // The key is the file number of the open container. With denied[300] = 7, sender 7 gets
        // rights 0 in folder 300, while everyone else there, and sender 7 elsewhere, gets 8. The
        // map holds one sender per folder, so a second denial for a folder replaces the first.
        auto it = denied.find(folder);
        *rights = it != denied.end() && it->second == sender.id ? 0 : 8;
        return 0;
    }
    void NewItem(const NameID& recipient, OCB& container, const ItemRec& item) override {
        std::uint32_t folder = container.ofr->spec.fileNumber;
        // One entry per call, in call order; a folder that receives two items appears twice.
        newItems.push_back(folder);
    }
    // Indexing the table makes a default user for an id it lacks, so the text is then empty and
    // the result is still 0. ForwardingNames works the same way.
    Result AutoReplyText(const NameID& user, std::string* text) override {
        *text = users[Id(user)].replyText;
        return 0;
    }
    Result ForwardingNames(const NameID& user, std::vector<NameID>* names,
                           std::vector<std::vector<std::uint8_t>>* extended) override {
        *names = users[Id(user)].forwards;
        *extended = users[Id(user)].forwardExtended;
        return 0;
    }
    // Kind 2 with the text "sent" is kept as "2:sent".
    void SessionLog(int kind, const char* text) override { log.push_back(std::to_string(kind) + ":" + text); }

    std::map<std::uint32_t, User> users;
    std::map<std::uint32_t, std::uint32_t> denied;  // container folder -> sender id without send right
    std::vector<std::uint32_t> newItems;
    std::vector<std::string> log;
    bool yieldInLookups = false;
};

// A test usually adds people, builds a message with NewMessage, passes it to Send and then looks
// at the mailboxes through Mail. The helpers check with EXPECT, so a failed store call is recorded
// and the helper carries on.
class MtaTest : public kernel::ObjTest {
protected:
    void SetUp() override {
        ObjTest::SetUp();
        std::ifstream in(TWSPRA_RESOURCES, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        module_ = foundation::LoadResModule(bytes.data(), bytes.size());
        // A failure here leaves SetUp at once and the test body is skipped, but TearDown still
        // runs, with module_ null.
        ASSERT_NE(module_, nullptr) << "the server's resources " << TWSPRA_RESOURCES;
        foundation::SetStringModule(module_);
        // The lookup passes list and index first, while GetIndCString wants the buffer first,
        // hence the reordering.
        kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            foundation::GetIndCString(out, list, index, size);
        });
        SetMTAServices(&services);
        // The queue is not a member of the fixture, so it outlives a single test; it is
        // initialized here and again in TearDown to keep one test's entries from the next.
        ServerQueue().Initialize(100, nullptr);
        SetMailTrace(true);
    }
    // The pointers to the services and the string module are withdrawn before what they point to
    // goes away: the module is freed right after, and services dies with the fixture.
    void TearDown() override {
        SetMailTrace(false);
        ServerQueue().Initialize(100, nullptr);
        SetMTAServices(nullptr);
        foundation::SetStringModule(nullptr);
        foundation::FreeResModule(module_);
        ObjTest::TearDown();
    }

    // A new container of kind in the volume's root; the object specifier of its "ENInfo".
    ObjSpec NewContainer(std::int16_t kind) {
        ObjSpec spec = kernel::MakeSpec(1, 252, "", kind);
        OCB* ocb = nullptr;
        EXPECT_EQ(kernel::ObjCreateNew(spec, nullptr, &ocb, nullptr, false, 0), 0);
        // The specifier is copied while the object is still open, because ocb must not be used
        // after the close. The name passed in was empty, so the file number has to come from the
        // created object.
        ObjSpec made = ocb->ofr->spec;
        made.kind = kind;
        EXPECT_EQ(kernel::CloseObjDefault(ocb, kernel::kUnlinkNone), 0);
        return made;
    }
    // A user with a mailbox; its recipient entry.
    NameID AddUser(const char* name, std::uint32_t id) {
        // The table key and the entry's id must be the same number, since the services find the
        // mailbox by it. Reusing an id gives that user a new mailbox but keeps the other settings.
        services.users[id].mailbox = NewContainer(kernel::kObjFolder);
        NameID e;
        RecipientEntryInit(name, kRcptPerson, e);
        e.id = id;
        e.number = 1;
        return e;
    }
    // Alice, Bob and Carol, with ids from base up.
    void AddPeople(std::uint32_t base) {
        // A base of 100 gives Alice 100, Bob 101 and Carol 102.
        alice = AddUser("Alice", base);
        bob = AddUser("Bob", base + 1);
        carol = AddUser("Carol", base + 2);
    }
    NameID AddConference(const char* name) {
        ObjSpec c = NewContainer(kernel::kObjConference);
        NameID e;
        RecipientEntryInit(name, kRcptConference, e);
        // A conference's id is the file number of its container, so it needs no row in the
        // services' table.
        e.id = c.fileNumber;
        e.number = 1;
        return e;
    }
    // A message in the volume's root from sender to the entries, with link count 0 (as
    // submitted); flags1 and flags2 go into its envelope.
    ObjSpec NewMessage(const NameID& from, const std::vector<NameID>& to, const char* subject,
                       const std::string& body = "Hello there", std::uint8_t flags1 = 0, std::uint8_t flags2 = 0) {
        ObjSpec spec = kernel::MakeSpec(1, 252, "", kernel::kObjMessage);
        kernel::MakeObjFileName(kernel::kObjMessage, spec.name);
        OCB* ocb = nullptr;
        EXPECT_EQ(kernel::ObjCreateNew(spec, nullptr, &ocb, nullptr, false, 0), 0);
        kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
        std::memcpy(h.author, &from, sizeof from);
        // The subject is stored with its length in the first byte, so "Hello" becomes 5 and five
        // characters. It has to fit the header's field and a one-byte length.
        h.subject[0] = std::uint8_t(std::strlen(subject));
        std::memcpy(h.subject + 1, subject, h.subject[0]);
        h.docFlags = flags1;
        h.msgFlags2 = flags2;
        // DataTypeOffset works from this header, so the number of names and the body length are
        // set before either write asks for its position.
        h.count4 = std::uint16_t(to.size());
        h.length6 = std::uint32_t(body.size());
        kernel::SetMsgLinkCount(h, 0);
        // The header was edited directly in memory; the flag marks it as changed before the object
        // is closed.
        ocb->ofr->headerChanged = true;
        if (!to.empty()) {
            EXPECT_EQ(kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 4, true),
                                         std::int32_t(to.size() * sizeof(NameID)), to.data()), 0);
        }
        EXPECT_EQ(kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 6, true), std::int32_t(body.size()),
                                     body.data()), 0);
        ObjSpec made = ocb->ofr->spec;
        EXPECT_EQ(kernel::CloseObjDefault(ocb, kernel::kUnlinkNone), 0);
        return made;
    }
    // A mail list entry whose members are the entries (its object lies in the volume's root).
    NameID NewList(std::uint32_t id, const std::vector<NameID>& members) {
        NameID list;
        RecipientEntryInit(("List " + std::to_string(id)).c_str(), kRcptMailList, list);
        list.id = id;
        list.number = 1;
        SetEntryLink(list, 252);
        ObjSpec spec{};
        // The services derive the object's specifier from the entry, so its id, number and link
        // are filled in first. The list is then created at exactly that specifier.
        EXPECT_EQ(Services().MailListObject(list, &spec), 0);
        ObjSpec at = spec;
        OCB* ocb = nullptr;
        EXPECT_EQ(kernel::ObjCreateNew(at, nullptr, &ocb, nullptr, false, 0), 0);
        kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
        h.count4 = std::uint16_t(members.size());
        ocb->ofr->headerChanged = true;
        EXPECT_EQ(kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, 4, true),
                                     std::int32_t(members.size() * sizeof(NameID)), members.data()), 0);
        EXPECT_EQ(kernel::CloseObjDefault(ocb, kernel::kUnlinkNone), 0);
        return list;
    }
    // Submits and delivers everything queued: the submission's result.
    Result Send(const ObjSpec& message) {
        // The loop runs until MTADeliver reports nothing more, so messages queued during a
        // delivery are handled too. Only the submission's result is returned; what became of the
        // delivery shows in the mailboxes and the log.
        Result r = MTASubmitFile(message, 0, 1000, 0, nullptr, false, 0, 1, 0, false);
        while (MTADeliver()) {
        }
        return r;
    }

    // When the message can't be opened only rec is filled, and the other fields stay empty.
    struct Item {
        ItemRec rec;
        std::string subject;
        std::string body;
        std::vector<NameID> to;             // the message's first name list
        std::vector<std::string> extended;  // the texts of its extended names, in order
    };
    // The items of a container with their messages' subjects and bodies.
    std::vector<Item> Items(const ObjSpec& container) {
        std::vector<Item> out;
        OCB* c = nullptr;
        EXPECT_EQ(kernel::ObjOpen(container, &c, 1, 0, 0), 0);
        if (!c) return out;
        const kernel::DirHeader& dh = kernel::DirHeaderOf(c->ofr);
        // The records of both counts share one index range: with count1 = 3 and count2 = 2 the
        // loop reads 0 to 4.
        for (int i = 0; i < dh.count1 + dh.count2; ++i) {
            Item it;
            std::uint32_t offset;
            EXPECT_EQ(kernel::ReadItemRec(*c->ofr, i, &offset, it.rec), 0);
            // A deleted record still occupies its index, so positions in the result can differ
            // from those in the container: if record 1 of 0 to 2 is deleted, out[1] is record 2.
            if (it.rec.flags & sessions::kItemDeleted) continue;  // not listed
            ObjSpec m{};
            m.volume = it.rec.objVolume;
            m.fileNumber = it.rec.objFile;
            std::memcpy(m.name, it.rec.objName, sizeof m.name);
            m.kind = kernel::kObjMessage;
            OCB* msg = nullptr;
            // A message that fails to open is no test failure; its item is still listed.
            if (kernel::ObjOpen(m, &msg, 1, 0, 0) == 0) {
                const kernel::DocHeader& h = kernel::DocHeaderOf(msg->ofr);
                it.subject = Str(h.subject);
                // The string gets its full size first because the read writes straight into its
                // storage.
                it.body.resize(h.length6);
                if (h.length6) {
                    EXPECT_EQ(kernel::ObjReadData(msg->ofr, kernel::kObjMessage, 6, 0, std::int32_t(h.length6),
                                                  it.body.data()), 0);
                }
                it.to.resize(h.count4);
                if (h.count4) {
                    EXPECT_EQ(kernel::ObjReadData(msg->ofr, kernel::kObjMessage, 4, 0,
                                                  std::int32_t(h.count4 * sizeof(NameID)), it.to.data()), 0);
                }
                // Extended names are fixed-size records read one at a time, record e starting at e
                // times the record size. Each begins with its text in length-first form.
                for (int e = 0; e < h.count28; ++e) {
                    std::uint8_t rec[kernel::kExtndNameSize];
                    EXPECT_EQ(kernel::ObjReadData(msg->ofr, kernel::kObjMessage, 28, e * std::int32_t(sizeof rec),
                                                  sizeof rec, rec), 0);
                    it.extended.push_back(Str(rec));
                }
                kernel::CloseObjDefault(msg, kernel::kUnlinkNone);
            }
            out.push_back(it);
        }
        kernel::CloseObjDefault(c, kernel::kUnlinkNone);
        return out;
    }
    std::vector<Item> Mail(const NameID& user) { return Items(services.users[Id(user)].mailbox); }
    std::int16_t LinkCount(const ObjSpec& message) {
        OCB* m = nullptr;
        // -1 means the message can't be opened, which keeps one that is gone apart from one that
        // exists with a link count of 0.
        if (kernel::ObjOpen(message, &m, 1, 0, 0)) return -1;
        std::int16_t n = kernel::MsgLinkCount(kernel::DocHeaderOf(m->ofr));
        kernel::CloseObjDefault(m, kernel::kUnlinkNone);
        return n;
    }

    FakeServices services;
    // These stay zeroed until a test calls AddPeople; SetUp doesn't do it.
    NameID alice{}, bob{}, carol{};
    foundation::ResModule* module_ = nullptr;
};

}  // namespace tw::mta
