#include "tw/sessions/DBObjects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"
#include "tw/comm/TransferRecords.h"
#include "tw/directory/DBForms.h"
#include "tw/directory/DBResultStream.h"
#include "tw/directory/OrgDir.h"
#include "tw/platform/Clock.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/SendQueue.h"
#include "ProfileFields.h"
#include "WireFields.h"

namespace tw::sessions {

namespace {

constexpr std::uint8_t kDatabaseRight = 0x80;
constexpr std::uint32_t kDBPackingClient = 2520;

std::uint16_t Big16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// The stream's records go out on the current session's link as data replies.
class SessionSink : public directory::DBReplySink {
public:
    void Record(const std::uint8_t* bytes, std::size_t size) override {
        // u16 8, u32 object id, u16 part id, u16 index, u16 0, u16 length (big-endian), data.
        if (size < directory::kDBReplyHeader) return;
        const std::size_t n = std::min<std::size_t>(size - directory::kDBReplyHeader, kBodySize - kDataHeadSize);
        std::uint8_t body[kBodySize] = {};
        Put16(body, ocb ? ocb->objID : 0);
        Put16(body + 2, Big16(bytes + 6));
        Put16(body + 4, Big16(bytes + 8));
        Put16(body + 6, 0);
        Put16(body + 8, Big16(bytes + 12));
        std::memcpy(body + kDataHeadSize, bytes + directory::kDBReplyHeader, n);
        Result r = SendUnmapped(kReplyData, body, int(kDataHeadSize + n));
        if (r && !sent) sent = r;
    }
    void EndOfData(std::uint32_t) override {}
    // A hit goes to the client as item index of the result, and stays in the result's own list
    // of item records, where reading the result's items finds it.
    void FoundItem(const std::uint8_t* part, std::size_t size, std::uint32_t index) override {
        if (!ocb || size < kernel::kItemRecSize) return;
        std::memcpy(&ocb->itemRec, part, kernel::kItemRecSize);
        Result r = KeepHit(index);
        if (r == 0) r = kernel::SendItemRecs(ocb->objID, std::int32_t(index), *ocb, false);
        if (r && !sent) sent = r;
    }
    // An extension's hit: its item record is kept at its index, where opening or fetching the
    // result's item finds it; the client learns of it from the extension's own parts.
    void HitRecord(std::uint32_t index) override {
        if (!ocb || !stream) return;
        Result r = directory::DBMakeItemRec(stream->HitList(), index, &ocb->itemRec);
        if (r == 0) r = KeepHit(index);
        if (r && !sent) sent = r;
    }
    kernel::OCB* ocb = nullptr;  // the result the records belong to
    const directory::DBResultStream* stream = nullptr;  // the stream that feeds it
    Result sent = 0;             // the first failed send of a round

private:
    // Writes the OCB's item record at index of the result's map (made on the first hit; a gap
    // before it stays zero): 0, or the map's code.
    Result KeepHit(std::uint32_t index) {
        kernel::StorageMap& map = ocb->privateSM;
        if (!kernel::smLoaded(map))
            if (Result r = kernel::smNew(0, 4096, &map)) return r;
        const std::uint64_t at = std::uint64_t(index) * kernel::kItemRecSize;
        if (at + kernel::kItemRecSize > 0x7FFFFFFF) return 1020;
        if (at > map.length)
            if (Result r = kernel::smWrite(&map, std::int32_t(map.length), std::int32_t(at - map.length), 0, nullptr))
                return r;
        const std::int32_t replaced = std::int32_t(std::min<std::uint64_t>(kernel::kItemRecSize, map.length - at));
        return kernel::smWrite(&map, std::int32_t(at), kernel::kItemRecSize, replaced, &ocb->itemRec);
    }
};

struct Running {
    SessionSink sink;
    std::unique_ptr<directory::DBResultStream> stream;
    std::uint32_t transaction = 0;  // the transaction whose result the object shows
    std::uint16_t form = 0;         // the form the result was asked with (0: none)
    // A file result: its download reply goes out before the first block.
    bool announceFile = false;
    directory::DBFileResult file;
};

std::map<const kernel::OCB*, std::unique_ptr<Running>>& Results() {
    static std::map<const kernel::OCB*, std::unique_ptr<Running>> results;
    return results;
}

std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// What the extensions' call-backs tell of the current session: its user's entry as the
// directory holds it, the seconds its time limit leaves, its home folder.
bool CurrentSessionData(directory::DBSessionData* out) {
    const kernel::SessionRecord* s = kernel::currentSession;
    if (!s || (s->state != kernel::kSessLoggedIn && s->state != kernel::kSessLogoutWarn) || s->autoRegister) return false;
    out->userId = s->userId;
    out->userKind = s->userKind;
    out->homeVolume = s->profileVolume ? s->profileVolume : s->homeVolume;
    out->homeFolder = s->profileFile;
    const std::int64_t left = std::int64_t(s->usedTime) - std::int64_t(platform::NowServerTime());
    out->secondsLeft = s->usedTime == 0xFFFFFFFFu ? 0x7FFFFFFF : std::int32_t(std::clamp<std::int64_t>(left, 0, 0x7FFFFFFF));
    directory::ODEntry e;
    int status = 0;
    if (directory::ODIsOpen() && directory::ODFindByUserID(s->userId, &status, &e, 0) == 0 && status != 0) {
        out->userIdText = Text(e.userId);
        out->lastName = Text(e.lastName);
        out->firstName = Text(e.firstName);
        out->initial = Text(e.initials);
        const int groups = std::min<int>(e.attributes[0], directory::kODAttrMax);
        out->groups.assign(e.attributes + 1, e.attributes + 1 + groups);
    } else {
        out->userIdText = Text(s->userName);
    }
    return true;
}

// The link limit of the current session's records, and whether its client unpacks every record.
std::size_t PacketLimit() {
    comm::CTWP* link = kernel::currentSession ? LinkOf(*kernel::currentSession) : nullptr;
    return std::size_t(std::clamp(link ? link->GetPacketSize() : kBodySize, 64, kBodySize));
}

// A client from 2.520 on unpacks records that carry several parts; an older one takes them
// only for the result's first record.
bool ClientPacks() { return kernel::currentSession && kernel::currentSession->clientVersion >= kDBPackingClient; }

// The current session's result object of the extension's transaction, or null.
Running* ResultOf(const directory::DBExtension& ext, std::uint32_t transaction) {
    if (transaction == 0) return nullptr;
    for (auto& [key, run] : Results())
        if (run->transaction == transaction && &run->stream->Extension() == &ext && run->sink.ocb &&
            run->sink.ocb->session == kernel::currentSession)
            return run.get();
    return nullptr;
}

// The result object shows the extension's new transaction: its old one ends, its hits go, and
// it goes back to the send queue under its ObjID to stream the new result.
void ShowNewResult(Running& run, directory::DBExtension& ext, std::uint32_t transaction) {
    kernel::OCB& ocb = *run.sink.ocb;
    run.stream->End();
    run.stream = std::make_unique<directory::DBResultStream>(ext, transaction, 0, run.sink, PacketLimit(), ClientPacks());
    run.sink.stream = run.stream.get();
    run.transaction = transaction;
    if (kernel::smLoaded(ocb.privateSM)) kernel::smDispose(&ocb.privateSM, 1);
    kernel::UnlinkSessionOCB(&ocb);
    kernel::LinkSessionOCB(&ocb, kernel::kUnlinkSendQueue);
}

}  // namespace

void InstallDBSessionData() { directory::DBSetSessionSource(CurrentSessionData); }

namespace {
// Starts streaming the result of transaction on ext into ocb, which becomes a result of type
// 19; a result given as a message, kept by the extension or asking for no reply is dealt with
// here and leaves ocb as it is, and so does one that re-uses the open result reuse. 0 or the
// message's code.
Result StartResult(kernel::OCB& ocb, directory::DBExtension& extension, std::uint32_t transaction,
                   std::uint16_t options, std::uint32_t reuse);
}  // namespace

Result OpenDBForm(kernel::OCB& ocb, kernel::OCB& parent) {
    if (!ocb.ofr || !IsDocumentType(ocb.objType)) return 0;
    const std::uint16_t formId = kernel::DocHeaderOf(ocb.ofr).formId;
    if (!directory::IsDBFormNumber(formId)) return 0;
    directory::DBExtension* ext = nullptr;
    std::uint32_t transaction = 0;
    const kernel::ObjSpec* folder = parent.ofr ? &parent.ofr->spec : nullptr;
    // The database right: bit 7 of the session's rights byte.
    const bool right = kernel::currentSession && (kernel::currentSession->rights[0] & kDatabaseRight);
    // The extension takes the object over: the form's file is let go and the session keeps the
    // form in memory, so that nothing the query does is written back into the stored form.
    const kernel::ObjSpec form = ocb.ofr->spec;
    if (Result r = kernel::OCBDropFile(&ocb)) return r;
    std::uint16_t options = 0;
    std::uint32_t reuse = 0;
    // The search names the folder it starts in as the user sees it: the user's mailbox by its
    // item's name, not by its file's.
    PString folderName = {0};
    std::memcpy(folderName, parent.name, std::size_t(std::min<int>(parent.name[0], 31)) + 1);
    const auto* mailbox = kernel::currentSession ? static_cast<const kernel::OCB*>(kernel::currentSession->mailboxOCB) : nullptr;
    if (mailbox && parent.ofr && mailbox->ofr == parent.ofr) {
        char text[32] = {};
        kernel::LookupMessage(1090, 3, text, sizeof text);
        folderName[0] = std::uint8_t(std::strlen(text));
        std::memcpy(folderName + 1, text, folderName[0]);
    }
    if (Result r = directory::DBRunStoredForm(form, folder, folderName, right, &ext, &transaction, &options, &reuse))
        return r;
    Result r = StartResult(ocb, *ext, transaction, options, reuse);
    if (auto it = Results().find(&ocb); r == 0 && it != Results().end()) it->second->form = formId;
    return r;
}

namespace {

// A new result object of the session without a file of its own (type 19, named name): the
// user's own, read whatever the user's rights elsewhere.
Result NewResultObject(ConstStringPtr name, kernel::OCB** out) {
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = 1;
    std::memcpy(spec.name, name, std::size_t(std::min<int>(name[0], 31)) + 1);
    spec.kind = kernel::kObjSearchResult;
    *out = nullptr;
    if (Result r = kernel::ObjOpen(spec, out, 1, 1, 0)) return r;
    (*out)->rightsWord |= kernel::kOpenRights;
    return 0;
}

// The file result of transaction on ext: its name and information are read at once (1017, the
// transaction ended, when the extension gives no file); a new object of the session, without
// a file of its own, carries it. Its first round sends the download reply that announces it
// (reply 22, type 35, the file's information), then its forks go out as the download's
// blocks and its end of data ends the download.
Result StartFileResult(directory::DBExtension& ext, std::uint32_t transaction) {
    auto running = std::make_unique<Running>();
    if (Result r = directory::DBReadFileParts(ext, transaction, &running->file)) {
        directory::DBEndTransaction(ext, transaction);
        return r;
    }
    kernel::OCB* ocb = nullptr;
    Result r = NewResultObject(running->file.name, &ocb);
    if (r == 0) r = QueueNewOCB(*ocb);
    if (r) {
        if (ocb) kernel::CloseObj(ocb, ocb->list, 0, 0);
        directory::DBEndTransaction(ext, transaction);
        return r;
    }
    if (kernel::DebugLevel() > 2) kernel::ConsolePrintf("DB: File result %ld\n", long(transaction));
    running->sink.ocb = ocb;
    running->stream =
        std::make_unique<directory::DBResultStream>(ext, transaction, 0, running->sink, PacketLimit(), ClientPacks());
    running->stream->CarryFile();
    running->sink.stream = running->stream.get();
    running->transaction = transaction;
    running->announceFile = true;
    Results()[ocb] = std::move(running);
    return 0;
}

// The download reply that announces a file result: the ObjID its blocks carry, type 35, the
// file's information.
Result AnnounceFile(const kernel::OCB& ocb, const directory::DBFileResult& file) {
    comm::DownloadReply reply{};
    reply.objId = std::int16_t(ocb.objID);
    reply.objType = std::uint8_t(kernel::kObjFile35);
    reply.info.fileType = file.fileType;
    reply.info.creator = file.creator;
    reply.info.finderFlags = file.finderFlags;
    std::memcpy(reply.info.name, file.name, sizeof reply.info.name);
    reply.info.dataLength = file.dataLength;
    reply.info.rsrcLength = file.rsrcLength;
    reply.info.createDate = file.createDate;
    reply.info.modDate = file.modDate;
    std::uint8_t body[kBodySize] = {};
    std::memcpy(body, &reply, sizeof reply);
    return SendReplyLength(LinkOf(*kernel::currentSession), comm::kDownload, int(sizeof reply), body);
}

Result StartResult(kernel::OCB& ocb, directory::DBExtension& extension, std::uint32_t transaction,
                   std::uint16_t options, std::uint32_t reuse) {
    directory::DBExtension* ext = &extension;
    // A result that goes out as a message, or that asks for no reply, opens no result object:
    // the form opens as itself.
    if (options & (TWDB_OPT_MESSAGE | TWDB_OPT_NO_REPLY)) {
        Result r = 0;
        if (options & TWDB_OPT_MESSAGE) {
            directory::DBMessage m;
            r = directory::DBReadMessage(*ext, transaction, &m);
            if (r == 0 && kernel::currentSession) {
                r = kernel::MailTransfer().MTASendMessageTo(kernel::currentSession->userId, m.to.c_str(), m.cc.c_str(),
                                                             m.subject.c_str(), m.text.c_str());
                if (r) kernel::ConsolePrintf("DB: Message failed\n");
            }
        }
        directory::DBEndTransaction(*ext, transaction);
        return r;
    }
    // A result the extension keeps on its own list is polled by the server between sessions
    // (the poll task's pass over the kept transactions) and ended there: the form opens as
    // itself.
    if (options & TWDB_OPT_KEEP) {
        ext->kept.push_back(transaction);
        return 0;
    }
    // A result the extension gives as a file goes to the client as a download of its own
    // ObjID; the form opens as itself.
    if (options & TWDB_OPT_FILE) return StartFileResult(*ext, transaction);
    // A result the extension gives in place of an open one of this session: that object shows
    // the new result, sent to the client anew; the form opens as itself.
    if ((options & TWDB_OPT_REUSE) && reuse != transaction)
        if (Running* old = ResultOf(*ext, reuse)) {
            kernel::ConsolePrintf("DB: Re-using Trans %ld -> %ld\n", long(reuse), long(transaction));
            ShowNewResult(*old, *ext, transaction);
            return 0;
        }
    if (kernel::DebugLevel() > 2) kernel::ConsolePrintf("DB: New hit list   %ld\n", long(transaction));
    auto running = std::make_unique<Running>();
    running->sink.ocb = &ocb;
    running->stream =
        std::make_unique<directory::DBResultStream>(*ext, transaction, 0, running->sink, PacketLimit(), ClientPacks());
    running->sink.stream = running->stream.get();
    running->transaction = transaction;
    ocb.objType = kernel::kObjSearchResult;
    Results()[&ocb] = std::move(running);
    return 0;
}

}  // namespace

Result OpenGatewayQuery(kernel::OCB** out) {
    *out = nullptr;
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return 1005;
    // The query is a calling server's, on the extension its gateway's definition names; any
    // other session has no gateway record.
    std::string name;
    const bool gateway = s->clientGateway && kernel::MailTransfer().GatewayDBExtension(s->userId, &name);
    directory::DBExtension* ext = nullptr;
    std::uint32_t transaction = 0;
    TWDBRequest status{};
    if (Result r = directory::DBGatewayQuery(gateway ? &name : nullptr, &ext, &transaction, &status)) return r;
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = 1;
    kernel::SetObjSpecName(spec, "DBGateway");
    spec.kind = kernel::kObjSearchResult;
    if (Result r = kernel::ObjOpen(spec, out, 1, 1, 0)) {
        directory::DBEndTransaction(*ext, transaction);
        return r;
    }
    // The partner reads what its query found: the object is its to read, whatever its user's
    // rights elsewhere.
    (*out)->rightsWord |= kernel::kOpenRights;
    // A result that went as a message, or that is kept apart or asks for no reply, leaves the
    // object empty: its end of data follows at once.
    Result r = StartResult(**out, *ext, transaction, status.u.status.options, 0);
    if (r) {
        CloseDBResult(**out);
        kernel::CloseObj(*out, (*out)->list, 0, 0);
        *out = nullptr;
    }
    return r;
}

bool IsDBResult(const kernel::OCB& ocb) { return Results().count(&ocb) != 0; }

bool DBResultShownOnForm(const kernel::OCB& ocb, std::uint16_t* form) {
    auto it = Results().find(&ocb);
    if (it == Results().end() || it->second->stream->CarriesFile()) return false;
    if (&it->second->stream->Extension() == directory::DBExtensions().At(0)) return false;
    *form = it->second->form;
    return true;
}

bool OpenDBRecord(std::int32_t objId, std::int32_t index, kernel::OCB** out, Result* r) {
    kernel::OCB* result = objId > 0 ? FindOCBByNumber(objId, nullptr) : nullptr;
    auto it = result ? Results().find(result) : Results().end();
    if (it == Results().end() || index < 0) return false;
    Running& run = *it->second;
    const std::vector<std::uint8_t>& uids = run.stream->UniqueIds();
    if (!directory::DBHasUniqueId(uids, std::uint32_t(index))) return false;
    // An index that names a hit opens the hit's object.
    kernel::ItemRec hit;
    if (directory::DBMakeItemRec(run.stream->HitList(), std::uint32_t(index), &hit) == 0) return false;
    *out = nullptr;
    if (run.form == 0 || run.stream->Transaction() == 0) {
        *r = 1014;
        return true;
    }
    directory::DBExtension& ext = run.stream->Extension();
    const std::uint16_t form = run.form;
    std::uint32_t transaction = 0;
    TWDBRequest status{};
    if ((*r = directory::DBFetchRecord(ext, form, uids, std::uint32_t(index), &transaction, &status))) return true;
    static const std::uint8_t kName[] = "\x08" "DBRecord";
    kernel::OCB* ocb = nullptr;
    if ((*r = NewResultObject(kName, &ocb))) {
        directory::DBEndTransaction(ext, transaction);
        return true;
    }
    // The record's result is a result of the same form; one the extension gives otherwise (a
    // message, a file, kept or re-using) leaves the object empty.
    if ((*r = StartResult(*ocb, ext, transaction, status.u.status.options, status.u.status.transaction))) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return true;
    }
    if (auto fetched = Results().find(ocb); fetched != Results().end()) fetched->second->form = form;
    *out = ocb;
    return true;
}

Result SendDBStep(kernel::OCB& ocb) {
    auto it = Results().find(&ocb);
    if (it == Results().end()) return SessOCBDone(ocb, true);
    Running& run = *it->second;
    if (run.announceFile) {
        run.announceFile = false;
        if (Result r = AnnounceFile(ocb, run.file)) return r;
        return 0;
    }
    run.sink.sent = 0;
    const directory::DBResultStream::Step step = run.stream->Pump();
    Result r = run.sink.sent;
    if (step == directory::DBResultStream::Step::More && r == 0) return 0;
    // The stream is over (or the link failed): the client is told. The transaction lives on
    // with the object (names and parts the client puts in still reach the extension) and ends
    // when the object closes or the session ends.
    Result done = SessOCBDone(ocb, true);
    return r ? r : done;
}

Result DBBackgroundReady(kernel::OCB& ocb, bool* ready) {
    auto it = Results().find(&ocb);
    if (it == Results().end()) return 1014;
    Running& run = *it->second;
    *ready = run.announceFile || run.stream->Ready();
    return 0;
}

Result DBHitLocation(kernel::OCB& ocb, std::int32_t index, StringPtr path) {
    auto it = Results().find(&ocb);
    if (it == Results().end() || it->second->stream->Transaction() == 0) return 1014;
    if (index < 0) return 1020;
    directory::DBResultStream& stream = *it->second->stream;
    return directory::DBReadObjData(stream.Extension(), stream.Transaction(), stream.HitList(), std::uint32_t(index),
                                    path);
}

Result PutResultPart(kernel::OCB& ocb, int partId, const void* data, std::int32_t n, std::int32_t index, bool end) {
    auto it = Results().find(&ocb);
    if (it == Results().end() || it->second->stream->Transaction() == 0) return 1014;
    if (partId < 1000 || partId > 0xFFFF) return 1017;
    directory::DBResultStream& stream = *it->second->stream;
    return directory::DBPutPart(stream.Extension(), stream.Transaction(), std::uint16_t(partId), data, n,
                                std::uint16_t(index), end);
}

Result RemoveResultName(kernel::OCB& ocb, std::int32_t index) {
    auto it = Results().find(&ocb);
    if (it == Results().end() || it->second->stream->Transaction() == 0) return 1014;
    if (index < 0 || index > 0xFFFF) return 1020;
    directory::DBResultStream& stream = *it->second->stream;
    return directory::DBPutName(stream.Extension(), stream.Transaction(), std::uint16_t(index), directory::NameID{},
                                nullptr, 0, directory::DBNameChange::kDelete);
}

Result PutResultName(kernel::OCB& ocb, const std::uint8_t* data, std::int32_t n, std::int32_t index, bool replace) {
    auto it = Results().find(&ocb);
    if (it == Results().end() || it->second->stream->Transaction() == 0) return 1014;
    if (n != std::int32_t(sizeof(directory::NameID)) || index < 0 || index > 0xFFFF) return 1020;
    directory::NameID entry;
    std::memcpy(&entry, data, sizeof entry);
    // A record without a name names nobody.
    if (entry.name[0] == 0) return 1020;
    // The client writes the name in wire text; the extension reads host text.
    PString text = {std::uint8_t(std::min<int>(entry.name[0], int(sizeof entry.name) - 1))};
    std::memcpy(text + 1, entry.name + 1, text[0]);
    comm::TranslatePStrIn(text);
    entry.name[0] = text[0];
    std::memcpy(entry.name + 1, text + 1, text[0]);
    directory::DBResultStream& stream = *it->second->stream;
    return directory::DBPutName(stream.Extension(), stream.Transaction(), std::uint16_t(index), entry, nullptr,
                                kernel::RecordGet32(ProfileBytes(), kProfSiteId),
                                replace ? directory::DBNameChange::kReplace : directory::DBNameChange::kInsert);
}

void CloseDBResult(kernel::OCB& ocb) {
    auto it = Results().find(&ocb);
    if (it == Results().end()) return;
    it->second->stream->End();
    Results().erase(it);
}

void DBSessionEnds(kernel::SessionRecord& session) {
    for (void* head : {session.openList, session.sendQueue})
        for (auto* o = static_cast<kernel::OCB*>(head); o; o = o->next) CloseDBResult(*o);
}

}  // namespace tw::sessions
