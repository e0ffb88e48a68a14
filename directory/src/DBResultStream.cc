/*
 * Drives database extensions by filling a TWDBRequest for each step and passing it to
 * DBExtensionTable::Call. A query goes through begin, prepare, parts, run and status; after that
 * the open transaction is polled and its ready parts are fetched, either by the message and file
 * readers or by DBResultStream, which forwards them to a sink. While forwarding, the stream stores
 * hits and unique ids in lists of fixed-size slots, in the layout that DBMakeItemRec and
 * DBFetchRecord read. A transaction handed out on success stays open until it is ended explicitly.
 */
#include "tw/directory/DBResultStream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tw/kernel/ItemRec.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/Task.h"

namespace tw::directory {

namespace {

// A longer query field is cut to this when sent; the reader still steps over its whole length.
constexpr std::size_t kFieldDataMax = 402;
constexpr std::size_t kFoundItemSize = kernel::kItemRecSize + 10;  // flags, path index, kind

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

// Clears the whole request, since callers reuse one r for a chain of calls and leftovers would
// show up in the next message. What an answer held, such as a new transaction id, has to be saved
// before the next call of this.
void Request(TWDBRequest& r, std::uint32_t transaction, std::uint16_t message) {
    std::memset(&r, 0, sizeof r);
    r.transactionId = transaction;
    r.message = message;
}

// Runs the transaction's query and asks its status into r; the extension's result, 0 on success.
Result RunAndAskStatus(DBExtension& ext, std::uint32_t t, TWDBRequest& r) {
    Request(r, t, TWDB_RUN);
    if (Result res = DBExtensionTable::Call(ext, r)) return res;
    // The run's answer is wiped here; the caller gets the status in r, whose transactionId may
    // differ from t.
    Request(r, t, TWDB_STATUS);
    r.u.status.transaction = t;
    return DBExtensionTable::Call(ext, r);
}

void EndTransaction(DBExtension& ext, std::uint32_t transaction) {
    TWDBRequest r;
    Request(r, transaction, TWDB_END);
    DBExtensionTable::Call(ext, r);
}

}  // namespace

void DBEndTransaction(DBExtension& ext, std::uint32_t transaction) { EndTransaction(ext, transaction); }

namespace {

// Hit index of the list, or null when the list has none there.
const std::uint8_t* HitAt(const std::vector<std::uint8_t>& hits, std::uint32_t index) {
    const std::uint64_t at = std::uint64_t(index) * kDBHitRecordSize;
    if (at + kDBHitRecordSize > hits.size()) return nullptr;
    const std::uint8_t* hit = hits.data() + at;
    // A slot between hits that the extension never filled names no object.
    const bool empty = std::all_of(hit, hit + 40, [](std::uint8_t b) { return b == 0; });
    return empty ? nullptr : hit;
}

}  // namespace

// Bytes 40 to 43 hold the size word of a hit part or the object flags of a found item, depending
// on which part Pump stored there.
Result DBReadHeaderWord(const std::vector<std::uint8_t>& hits, std::uint32_t index, std::uint32_t* value) {
    const std::uint8_t* hit = HitAt(hits, index);
    if (!hit) return 1020;
    std::memcpy(value, hit + 40, 4);
    return 0;
}

// Appends the record text to the Pascal string already in text, so text[0] must be valid on entry.
// The record number comes from bytes 44 to 47 of the hit. The transaction must still be open; the
// built-in search answers 7005 otherwise.
Result DBReadObjData(DBExtension& ext, std::uint32_t transaction, const std::vector<std::uint8_t>& hits,
                     std::uint32_t index, StringPtr text) {
    const std::uint8_t* hit = HitAt(hits, index);
    if (!hit) return 1020;
    TWDBRequest r;
    Request(r, transaction, TWDB_RECORD_TEXT);
    std::memcpy(&r.u.recordText.record, hit + 44, 4);
    if (Result res = DBExtensionTable::Call(ext, r)) return res;
    // The last limit keeps the length byte from overflowing: with 250 characters already in text,
    // at most 5 are added.
    const std::size_t n = std::min<std::size_t>({r.u.recordText.text[0], TWDB_RECORD_TEXT_MAX, std::size_t(255 - text[0])});
    std::memcpy(text + 1 + text[0], r.u.recordText.text + 1, n);
    text[0] = std::uint8_t(text[0] + n);
    return 0;
}

// Rebuilds an item record from a stored hit: volume at 0, file number at 2, Pascal name at 6, kind
// at 38. out is written at the end, so it keeps its old value on 1020.
Result DBMakeItemRec(const std::vector<std::uint8_t>& hits, std::uint32_t index, kernel::ItemRec* out) {
    const std::uint8_t* hit = HitAt(hits, index);
    if (!hit) return 1020;
    kernel::ItemRec rec;
    std::memset(&rec, 0, sizeof rec);
    std::uint16_t kind = 0, volume = 0;
    std::uint32_t file = 0, size = 0;
    std::memcpy(&volume, hit, 2);
    std::memcpy(&file, hit + 2, 4);
    std::memcpy(&kind, hit + 38, 2);
    // The size word the extension gave (part 801) becomes the item's size.
    if (Result r = DBReadHeaderWord(hits, index, &size)) return r;
    rec.kind = std::uint8_t(kind);
    rec.typeHigh = std::uint8_t(kind >> 8);
    const std::size_t n = std::min<std::size_t>(hit[6], 31);
    rec.name[0] = std::uint8_t(n);
    std::memcpy(rec.name + 1, hit + 7, n);
    std::memcpy(rec.objName, rec.name, n + 1);
    rec.objVolume = std::int16_t(volume);
    rec.objFile = file;
    // Rounded up to units of 1024 bytes and capped at 32767 for the signed field: 1 and 1024 give
    // 1, 1025 gives 2. In 32 bits the addition would wrap for sizes near 4 GB.
    rec.size = std::int16_t(std::min<std::uint64_t>((std::uint64_t(size) + 1023) / 1024, 0x7FFF));
    *out = rec;
    return 0;
}

// Collects a message from the parts of a running transaction until a text part carries the end
// flag or the extension reports done. Text pieces are joined, while a repeated To, Cc or Subject
// replaces the earlier one. The transaction is left open, and after a failure out holds what had
// arrived.
Result DBReadMessage(DBExtension& ext, std::uint32_t transaction, DBMessage* out) {
    *out = DBMessage{};
    constexpr int kIdlePolls = 10000;
    constexpr std::int32_t kTextPart = 511;
    Result result = 0;
    bool done = false;
    for (int idle = 0; !done && result == 0;) {
        TWDBRequest r;
        Request(r, transaction, TWDB_POLL);
        if ((result = DBExtensionTable::Call(ext, r))) break;
        if (r.u.poll.state == TWDB_STATE_DONE) break;
        if (r.u.poll.state != TWDB_STATE_PART_READY) {
            // Counts polls in a row without a part, as idle goes back to 0 when one arrives; the
            // 10000th gives up with 1019.
            if (++idle >= kIdlePolls) result = 1019;
            else kernel::TaskYield();
            continue;
        }
        idle = 0;
        char buffer[kTextPart + 1] = {};
        Request(r, transaction, TWDB_GET_PART);
        r.u.part.partId = TWDB_PART_NONE;
        r.u.part.data = buffer;
        r.u.part.length = kTextPart;
        if ((result = DBExtensionTable::Call(ext, r))) break;
        const std::size_t n = std::size_t(std::clamp<std::int32_t>(r.u.part.length, 0, kTextPart));
        const std::string value(buffer, n);
        switch (r.u.part.partId) {
        case TWDB_PART_MSG_TO: out->to = value; break;
        case TWDB_PART_MSG_CC: out->cc = value; break;
        case TWDB_PART_MSG_SUBJECT: out->subject = value.substr(0, 81); break;
        case TWDB_PART_MSG_TEXT:
            // The recipient has to come before the text. This break leaves the switch, and the
            // loop then stops on result.
            if (out->to.empty()) {
                result = 1017;
                break;
            }
            out->text += value;
            done = r.u.part.endFlag != 0;
            break;
        default: result = 1017;
        }
    }
    // Covers a transaction that is done before it named a recipient. A recipient without text
    // passes.
    if (result == 0 && out->to.empty()) result = 1017;
    if (result) kernel::ConsolePrintf("DB: Message failed\n");
    return result;
}

namespace {

std::uint32_t Big32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// Reads the name part and then the info part of a file result and stops there, leaving the
// transaction open for what follows. A second name, an info part of another size or a part out of
// order gives 1017.
Result DBReadFileParts(DBExtension& ext, std::uint32_t transaction, DBFileResult* out) {
    *out = DBFileResult{};
    constexpr int kIdlePolls = 10000;
    Result result = 0;
    bool named = false, described = false;
    for (int idle = 0; result == 0 && !(named && described);) {
        TWDBRequest r;
        Request(r, transaction, TWDB_POLL);
        if ((result = DBExtensionTable::Call(ext, r))) return result;
        if (r.u.poll.state != TWDB_STATE_PART_READY) {
            // The result ends, or goes as a message, before the file was named.
            if (r.u.poll.state != TWDB_STATE_NOTHING && r.u.poll.state != TWDB_STATE_NEW_LIST) {
                result = 1017;
                break;
            }
            if (++idle >= kIdlePolls) return 1019;
            kernel::TaskYield();
            continue;
        }
        idle = 0;
        std::uint8_t buffer[512] = {};
        Request(r, transaction, TWDB_GET_PART);
        r.u.part.partId = TWDB_PART_NONE;
        r.u.part.data = buffer;
        r.u.part.length = ext.V2() ? 512 : 232;
        if ((result = DBExtensionTable::Call(ext, r))) return result;
        const std::int32_t n = r.u.part.length;
        if (!named && r.u.part.partId == TWDB_PART_FILE_NAME && n >= 1 && n <= 31) {
            out->name[0] = std::uint8_t(n);
            std::memcpy(out->name + 1, buffer, std::size_t(n));
            named = true;
        } else if (named && r.u.part.partId == TWDB_PART_FILE_INFO && n == std::int32_t(kDBFileInfoSize)) {
            out->fileType = Big32(buffer);
            out->creator = Big32(buffer + 4);
            out->dataLength = Big32(buffer + 8);
            out->finderFlags = std::uint16_t(buffer[12] << 8 | buffer[13]);
            out->rsrcLength = Big32(buffer + 14);
            out->createDate = Big32(buffer + 18);
            out->modDate = Big32(buffer + 22);
            described = true;
        } else {
            result = 1017;
        }
    }
    if (result == 1017) kernel::ConsolePrintf("DB: Bad file parts\n");
    return result;
}

namespace {

// Hands one part to the extension's transaction: the extension's answer.
Result SendPart(DBExtension& ext, std::uint32_t transaction, std::uint16_t partId, const void* data,
                std::int32_t length, std::uint16_t index, bool end) {
    TWDBRequest r;
    Request(r, transaction, TWDB_PUT_PART);
    r.u.part.partId = partId;
    r.u.part.data = const_cast<void*>(data);
    r.u.part.length = length;
    r.u.part.endFlag = end;
    r.u.part.index = index;
    return DBExtensionTable::Call(ext, r);
}

}  // namespace

// Ids below 1000 are refused here, which is why DBRunStoredForm leaves them out of the query.
// DBGWPutPart calls SendPart directly and has no such limit.
Result DBPutPart(DBExtension& ext, std::uint32_t transaction, std::uint16_t partId, const void* data,
                 std::int32_t length, std::uint16_t index, bool end) {
    if (partId < 1000) return 1017;
    if (kernel::DebugLevel() > 2)
        kernel::ConsolePrintf("DB: < Part %d, Len=%ld Index=%d eof=%d\n", partId, long(length), index, int(end));
    return SendPart(ext, transaction, partId, data, length, index, end);
}

// Sends the extension a name, its replacement or its deletion. A deletion is identified by its
// index and carries no data; the others send a fixed-size record with the Pascal name first and
// the id, volume and kind at set offsets.
Result DBPutName(DBExtension& ext, std::uint32_t transaction, std::uint16_t index, const NameID& entry,
                 ConstStringPtr prefix, std::uint32_t serverId, DBNameChange change) {
    std::uint8_t record[TWDB_NAME_RECORD_SIZE] = {};
    TWDBRequest r;
    if (change == DBNameChange::kDelete) {
        if (kernel::DebugLevel() > 2) kernel::ConsolePrintf("DB: < Name delete Index=%d\n", int(index));
        Request(r, transaction, TWDB_PUT_PART);
        r.u.part.partId = TWDB_PART_NAME_DELETE;
        r.u.part.data = record;
        r.u.part.length = 0;
        r.u.part.endFlag = 1;
        r.u.part.index = index;
        return DBExtensionTable::Call(ext, r);
    }
    std::string name(reinterpret_cast<const char*>(entry.name + 1), std::min<std::size_t>(entry.name[0], 39));
    // A prefix of 250 and a name of 39 make 290 characters with the comma, which the next line
    // cuts to the 255 a length byte can hold.
    if (prefix && prefix[0]) name = std::string(reinterpret_cast<const char*>(prefix + 1), prefix[0]) + "," + name;
    if (name.size() > 255) name.resize(255);
    record[0] = std::uint8_t(name.size());
    std::memcpy(record + 1, name.data(), name.size());
    const std::uint32_t id = entry.id ? std::uint32_t(entry.id) : serverId;
    const std::int16_t volume = std::int16_t(entry.number);
    std::memcpy(record + TWDB_NAME_ID_AT, &id, 4);
    std::memcpy(record + TWDB_NAME_VOLUME_AT, &volume, 2);
    record[TWDB_NAME_KIND_AT] = entry.kind;
    if (kernel::DebugLevel() > 2)
        kernel::ConsolePrintf("DB: < Name %s Index=%d CID=%ld%s\n", name.c_str(), int(index), long(id),
                              change == DBNameChange::kReplace ? " (replace)" : "");
    Request(r, transaction, TWDB_PUT_PART);
    r.u.part.partId = change == DBNameChange::kReplace ? int(TWDB_PART_NAME_REPLACE) : int(TWDB_PART_NAME);
    r.u.part.data = record;
    r.u.part.length = TWDB_NAME_RECORD_SIZE;
    r.u.part.endFlag = 1;
    r.u.part.index = index;
    return DBExtensionTable::Call(ext, r);
}

// Begins a transaction, prepares it, puts the fields as parts, runs it and asks the status. If a
// step after the begin fails, the transaction is ended here and neither output is written.
Result DBRunQuery(DBExtension& ext, std::uint16_t form, const std::uint8_t* fields, std::size_t size,
                  bool databaseRight, std::uint32_t* transaction, TWDBRequest* status, const std::uint8_t* folder,
                  const std::uint8_t* folderName) {
    if (!databaseRight) return 1030;
    TWDBRequest r;
    Request(r, 0, TWDB_BEGIN);
    r.u.begin.code = form;
    if (Result res = DBExtensionTable::Call(ext, r)) return res;
    std::uint32_t t = r.transactionId;
    Result res = 0;
    Request(r, t, TWDB_PREPARE);
    r.u.prepare.form = form;
    res = DBExtensionTable::Call(ext, r);
    std::size_t at = 0;
    while (res == 0 && at < size) {
        // at stays within size, so the subtraction cannot wrap. A remainder of 1 to 3 bytes is no
        // entry and fails with 1017.
        if (size - at < 4) {
            res = 1017;
            break;
        }
        std::uint16_t id = std::uint16_t(fields[at] << 8 | fields[at + 1]);
        std::size_t length = std::size_t(fields[at + 2] << 8 | fields[at + 3]);
        at += 4;
        if (length > size - at) {
            res = 1017;
            break;
        }
        res = DBPutPart(ext, t, id, fields + at, std::int32_t(std::min(length, kFieldDataMax)), 0, false);
        at += length;
    }
    // The start folder goes in before the run, since the built-in search takes its start from it
    // when TWDB_RUN arrives. Without a name, 32 zero bytes stand for an empty Pascal string.
    if (res == 0 && form == TWDB_PART_FORM && folder) {
        const std::uint8_t noName[32] = {};
        const struct {
            std::uint16_t id;
            const std::uint8_t* data;
            std::int32_t length;
        } parts[] = {{TWDB_PART_START_FOLDER, folder, 40}, {TWDB_PART_FOLDER_NAME, folderName ? folderName : noName, 32}};
        for (const auto& p : parts) {
            Request(r, t, TWDB_PUT_PART);
            r.u.part.partId = p.id;
            r.u.part.data = const_cast<std::uint8_t*>(p.data);
            r.u.part.length = p.length;
            if ((res = DBExtensionTable::Call(ext, r))) break;
        }
    }
    if (res == 0) {
        res = RunAndAskStatus(ext, t, r);
        if (res == 0) {
            if (r.u.status.availability != 1) kernel::ConsolePrintf("DB: Warning - Bad DBGetStatus AvailCode\n");
            // The status may name another transaction id, which is then the one handed out; zero
            // keeps the old id.
            if (r.transactionId) t = r.transactionId;
            if (status) *status = r;
        }
    }
    if (res) {
        EndTransaction(ext, t);
        return res;
    }
    *transaction = t;
    return 0;
}

// The transaction is begun with the first part. If that fails, transaction_ stays 0 and the next
// part tries again. A refused part is logged but leaves the transaction open.
Result DBGatewayIntake::DBGWPutPart(std::uint16_t partId, const void* data, std::int32_t length, std::uint16_t index,
                                bool end) {
    if (!transaction_) {
        ext_ = extension_.empty() ? nullptr : DBExtensions().Find(extension_);
        TWDBRequest r;
        Request(r, 0, TWDB_BEGIN);
        r.u.begin.code = TWDB_CODE_GATEWAY;
        if (!ext_ || DBExtensionTable::Call(*ext_, r) != 0 || r.transactionId == 0) {
            kernel::ConsolePrintf("DB/GW: No transaction\n");
            ext_ = nullptr;
            return 1069;
        }
        transaction_ = r.transactionId;
    }
    Result res = SendPart(*ext_, transaction_, partId, data, length, index, end);
    if (res) kernel::ConsolePrintf("DB/GW: Part error %d\n", int(res));
    return res;
}

// Runs what was put in and ends the transaction whether or not the run worked; the result is the
// run's. With transaction_ back at 0, a second End returns 0 and a further part starts a new
// transaction.
Result DBGatewayIntake::End() {
    if (!transaction_ || !ext_) return 0;
    TWDBRequest r;
    Request(r, transaction_, TWDB_RUN);
    Result res = DBExtensionTable::Call(*ext_, r);
    EndTransaction(*ext_, transaction_);
    transaction_ = 0;
    return res;
}

// The first two bytes of a slot are its size, so a slot left at zero by PutRecord has no id.
bool DBHasUniqueId(const std::vector<std::uint8_t>& uids, std::uint32_t index) {
    const std::uint64_t at = std::uint64_t(index) * TWDB_UNIQUE_ID_MAX;
    return at + TWDB_UNIQUE_ID_MAX <= uids.size() && (uids[at] | uids[at + 1]) != 0;
}

// Sends the unique id stored at index as the sole part of a new transaction. As in DBRunQuery, a
// failure after the begin ends the transaction and leaves the outputs alone.
Result DBFetchRecord(DBExtension& ext, std::uint16_t form, const std::vector<std::uint8_t>& uids,
                     std::uint32_t index, std::uint32_t* transaction, TWDBRequest* status) {
    if (!DBHasUniqueId(uids, index)) return 1020;
    const std::uint8_t* rec = uids.data() + std::size_t(index) * TWDB_UNIQUE_ID_MAX;
    // The size is little-endian and counts its own two bytes: 0A 00 means 10 bytes in total, 8 of
    // them after the size. The clamp keeps the read within the slot.
    const std::int32_t size = std::clamp<std::int32_t>(rec[0] | rec[1] << 8, 2, TWDB_UNIQUE_ID_MAX);
    TWDBRequest r;
    Request(r, 0, TWDB_BEGIN);
    r.u.begin.code = form;
    if (Result res = DBExtensionTable::Call(ext, r)) return res;
    std::uint32_t t = r.transactionId;
    Request(r, t, TWDB_PREPARE);
    r.u.prepare.form = form;
    Result res = DBExtensionTable::Call(ext, r);
    if (res == 0) {
        Request(r, t, TWDB_PUT_PART);
        r.u.part.partId = TWDB_PART_UNIQUE_ID;
        r.u.part.data = const_cast<std::uint8_t*>(rec);
        r.u.part.length = size;
        r.u.part.endFlag = 1;
        r.u.part.index = std::uint16_t(index);
        res = DBExtensionTable::Call(ext, r);
    }
    if (res == 0) res = RunAndAskStatus(ext, t, r);
    if (res) {
        EndTransaction(ext, t);
        return res;
    }
    if (r.u.status.availability != 1) kernel::ConsolePrintf("DB: Warning - Bad DBGetStatus AvailCode\n");
    if (r.transactionId) t = r.transactionId;
    *transaction = t;
    if (status) *status = r;
    return 0;
}

// Opens a gateway transaction with begin, run and status, without preparing it or putting parts. A
// null name gives 1081, an unknown one 1069.
Result DBGatewayQuery(const std::string* extension, DBExtension** ext, std::uint32_t* transaction,
                      TWDBRequest* status) {
    if (!extension) return 1081;
    DBExtension* e = DBExtensions().Find(*extension);
    if (!e) return 1069;
    TWDBRequest r;
    Request(r, 0, TWDB_BEGIN);
    r.u.begin.code = TWDB_CODE_GATEWAY;
    if (Result res = DBExtensionTable::Call(*e, r)) return res;
    std::uint32_t t = r.transactionId;
    Request(r, t, TWDB_RUN);
    Result res = DBExtensionTable::Call(*e, r);
    if (res == 0) {
        Request(r, t, TWDB_STATUS);
        r.u.status.transaction = t;
        res = DBExtensionTable::Call(*e, r);
    }
    if (res) {
        EndTransaction(*e, t);
        return res;
    }
    if (r.u.status.availability != 1) kernel::ConsolePrintf("DB: Warning - Bad DBGetStatus AvailCode\n");
    if (r.transactionId) t = r.transactionId;
    // Added to the status handed out, whatever options the extension answered.
    r.u.status.options = std::uint16_t(r.u.status.options | TWDB_OPT_REUSE);
    *ext = e;
    *transaction = t;
    if (status) *status = r;
    return 0;
}

// The pack limit is what a packet leaves after the reply header, at most the pack buffer. The
// floor of 8 keeps a tiny packetLimit from wrapping the subtraction and leaves room for an entry
// of 4 head and 4 data bytes.
DBResultStream::DBResultStream(DBExtension& ext, std::uint32_t transaction, std::uint32_t objectId,
                               DBReplySink& sink, std::size_t packetLimit, bool clientPacks)
    : ext_(ext), transaction_(transaction), objectId_(objectId), sink_(sink),
      packLimit_(std::min(kDBPackBuffer, packetLimit > kDBReplyHeader + 8 ? packetLimit - kDBReplyHeader : 8)),
      clientPacks_(clientPacks) {}

// Clearing transaction_ lets this be called twice. Pump leaves the transaction open when the data
// is done, so record texts can still be asked for until this is called.
void DBResultStream::End() {
    if (transaction_) EndTransaction(ext_, transaction_);
    transaction_ = 0;
}

// Sends what was packed and closes the reply before the transaction ends, so the sink gets its end
// of data after a bad part too. Later calls of Pump return Finished.
DBResultStream::Step DBResultStream::Fail(int code) {
    kernel::ConsolePrintf("DB: Extension %s returned bad part (%d).\n", ext_.name.c_str(), code);
    Flush(true);
    sink_.EndOfData(objectId_);
    End();
    finished_ = true;
    return Step::Failed;
}

// Writes one record with a header of big-endian words: 8, the object id in two halves, part,
// index, 0 and the length. The top bit of the length word is the end mark, so 5 bytes with end
// give 0x8005. A part over the limit is dropped with a log line and the stream goes on.
void DBResultStream::SendPart(std::uint16_t partId, std::uint16_t index, const std::uint8_t* data, std::size_t length,
                              bool end) {
    if (length > kDBMaxSentPart) {
        kernel::ConsolePrintf("DB: Part too large\n");
        return;
    }
    std::uint8_t rec[kDBReplyHeader + kDBMaxSentPart];
    Put16(rec, 8);
    Put16(rec + 2, std::uint16_t(objectId_ >> 16));
    Put16(rec + 4, std::uint16_t(objectId_));
    Put16(rec + 6, partId);
    Put16(rec + 8, index);
    Put16(rec + 10, 0);
    Put16(rec + 12, std::uint16_t(length | (end ? 0x8000 : 0)));
    if (length) std::memcpy(rec + kDBReplyHeader, data, length);
    sink_.Record(rec, kDBReplyHeader + length);
}

void DBResultStream::Flush(bool last) {
    // A last flush sends a packed record even when it is empty, as it carries the end mark. File
    // streams skip the empty one.
    if (fill_ == 0 && (!last || file_)) return;
    SendPart(kDBPackedPart, fill_ ? std::uint16_t(packIndex_) : 0, pack_, fill_, last);
    fill_ = 0;
}

// A packed record carries the parts of one index (the reply's index) as entries the client's
// field-data reader takes: each part's id and length (big-endian words), then its data.
void DBResultStream::Pack(std::uint16_t partId, const std::uint8_t* data, std::size_t length) {
    // An entry costs 4 bytes plus its data: with a limit of 100 and 90 filled, 6 bytes still fit
    // and 7 send the record first. Waiting entries also leave before an oversized part goes on its
    // own, which keeps the order.
    if (fill_ && (packIndex_ != index_ || fill_ + 4 + length > packLimit_)) Flush(false);
    if (4 + length > packLimit_) {  // never fits a packet: goes on its own
        SendPart(partId, std::uint16_t(index_), data, length, false);
        return;
    }
    packIndex_ = index_;
    pack_[fill_] = std::uint8_t(partId >> 8);
    pack_[fill_ + 1] = std::uint8_t(partId);
    pack_[fill_ + 2] = std::uint8_t(length >> 8);
    pack_[fill_ + 3] = std::uint8_t(length);
    if (length) std::memcpy(pack_ + fill_ + 4, data, length);
    fill_ += 4 + length;
}

// Stores a record at its index, growing the list with zeros. Index 3 in an empty list makes four
// slots, and HitAt and DBHasUniqueId take the blank ones as missing. A second record for an index
// replaces the first.
void DBResultStream::PutRecord(std::vector<std::uint8_t>& list, std::size_t slot, std::uint32_t index,
                               const std::uint8_t* rec, std::size_t size) {
    std::size_t at = std::size_t(index) * slot;
    if (list.size() < at + slot) list.resize(at + slot);
    std::memset(list.data() + at, 0, slot);
    std::memcpy(list.data() + at, rec, std::min(size, slot));
}

// Polls at most once and keeps the state for Pump. Polling again in between could lose data, since
// a poll can move the extension on: the built-in search would walk past its waiting hit.
bool DBResultStream::Ready() {
    if (finished_ || polled_) return true;
    TWDBRequest r;
    Request(r, transaction_, TWDB_POLL);
    if (Result res = DBExtensionTable::Call(ext_, r)) {
        // The failure is Pump's to tell.
        state_ = 0x80000000u | std::uint32_t(res);
        polled_ = true;
        return true;
    }
    if (r.u.poll.state == TWDB_STATE_NOTHING) return false;
    state_ = r.u.poll.state;
    polled_ = true;
    return true;
}

// Takes one step: a poll, then at most one part fetched, stored or passed on. More asks the caller
// to come again, even if nothing was ready.
DBResultStream::Step DBResultStream::Pump() {
    if (finished_) return Step::Finished;
    TWDBRequest r;
    if (polled_) {
        // The state Ready() found.
        polled_ = false;
        // The top bit means the poll in Ready failed; the low 31 bits are its result code.
        if (state_ & 0x80000000u) return Fail(int(state_ & 0x7FFFFFFF));
        Request(r, transaction_, TWDB_POLL);
        r.u.poll.state = state_;
    } else {
        Request(r, transaction_, TWDB_POLL);
        if (Result res = DBExtensionTable::Call(ext_, r)) return Fail(res);
    }
    switch (r.u.poll.state) {
    case TWDB_STATE_NOTHING: return Step::More;
    case TWDB_STATE_DONE:
        if (kernel::DebugLevel() > 2) kernel::ConsolePrintf("DB: Retrieval done\n");
        Flush(true);
        sink_.EndOfData(objectId_);
        finished_ = true;
        return Step::Finished;
    case TWDB_STATE_NEW_LIST:
        Request(r, transaction_, TWDB_STATUS);
        r.u.status.transaction = transaction_;
        if (Result res = DBExtensionTable::Call(ext_, r)) return Fail(res);
        return Step::More;
    case TWDB_STATE_MESSAGE:
        Flush(true);
        sink_.EndOfData(objectId_);
        End();
        finished_ = true;
        return Step::Finished;
    case TWDB_STATE_PART_READY: break;
    default: return Fail(int(r.u.poll.state));
    }

    std::uint8_t buffer[512];
    const std::int32_t bufferSize = ext_.V2() ? 512 : 232;
    Request(r, transaction_, TWDB_GET_PART);
    r.u.part.partId = TWDB_PART_NONE;
    r.u.part.data = buffer;
    r.u.part.length = bufferSize;
    if (Result res = DBExtensionTable::Call(ext_, r)) return Fail(res);
    // Whatever the end flag says, a part never runs past the buffer.
    if (r.u.part.length < 0 || r.u.part.length > bufferSize) return Fail(int(r.u.part.length));
    const std::size_t length = std::size_t(r.u.part.length);
    const std::uint16_t partId = r.u.part.partId;
    const bool end = r.u.part.endFlag != 0;
    // A V2 extension numbers its records itself. For others index_ is counted up here at the end
    // of each record.
    if (ext_.V2()) index_ = r.u.part.index;
    if (kernel::DebugLevel() > 2)
        kernel::ConsolePrintf("DB: Part %d, len=%ld Index=%d eof=%d\n", partId, long(length), int(index_), int(end));

    // A file's stream carries its forks and nothing else.
    if (file_ && partId != TWDB_PART_TEXT_12 && partId != TWDB_PART_TEXT_13 && partId != TWDB_PART_END_RECORD &&
        partId != TWDB_PART_LAST)
        return Fail(int(partId));
    switch (partId) {
    case TWDB_PART_TITLE:
    case TWDB_PART_FORM: SendPart(partId, 0, buffer, length, true); break;
    case kDBPackedPart:  // the client would unpack it as packed parts
        return Fail(int(partId));
    case TWDB_PART_LAST:
        Flush(true);
        sink_.EndOfData(objectId_);
        finished_ = true;
        return Step::Finished;
    case TWDB_PART_FOUND_ITEM: {
        // The part is an item record followed by 4 bytes of flags, 4 of record number and 2 of
        // kind, as GetPart of the search lays it out.
        if (length < kFoundItemSize) return Fail(int(length));
        kernel::ItemRec item;
        std::memcpy(&item, buffer, sizeof item);
        std::uint8_t hit[kDBHitRecordSize] = {};
        kernel::ObjSpec spec;
        std::memset(&spec, 0, sizeof spec);
        spec.volume = item.objVolume;
        spec.fileNumber = item.objFile;
        std::memcpy(spec.name, item.objName, sizeof spec.name);
        if (spec.name[0] > 31) spec.name[0] = 31;
        std::memcpy(&spec.kind, buffer + sizeof item + 8, 2);
        std::memcpy(hit, &spec, sizeof spec);
        std::memcpy(hit + 40, buffer + sizeof item, 4);      // object flags
        std::memcpy(hit + 44, buffer + sizeof item + 4, 4);  // record number for the record text
        PutRecord(hits_, kDBHitRecordSize, index_, hit, sizeof hit);
        sink_.FoundItem(buffer, length, index_);
        break;
    }
    case TWDB_PART_HIT: {
        // Such a part fills 44 bytes, so the record number in bytes 44 to 47 stays 0.
        if (length < 44) return Fail(int(length));
        std::uint8_t hit[kDBHitRecordSize] = {};
        std::memcpy(hit, buffer, 44);
        if (hit[6] > 31) hit[6] = 31;
        PutRecord(hits_, kDBHitRecordSize, index_, hit, sizeof hit);
        sink_.HitRecord(index_);
        break;
    }
    case TWDB_PART_UNIQUE_ID: {
        if (length < 2) return Fail(int(length));
        std::size_t recSize = std::size_t(buffer[0] | buffer[1] << 8);
        if (recSize > TWDB_UNIQUE_ID_MAX) {
            kernel::ConsolePrintf("DB: dbUID too large\n");
            recSize = TWDB_UNIQUE_ID_MAX;
        }
        // No more is kept than arrived: a size word of 20 in a part of 12 bytes stores 12 and is
        // rewritten to 12.
        recSize = std::min(recSize, length);
        std::uint8_t rec[TWDB_UNIQUE_ID_MAX];
        std::memcpy(rec, buffer, recSize);
        rec[0] = std::uint8_t(recSize);
        rec[1] = std::uint8_t(recSize >> 8);
        PutRecord(uids_, TWDB_UNIQUE_ID_MAX, index_, rec, recSize);
        break;
    }
    case TWDB_PART_TEXT_12:
    case TWDB_PART_TEXT_13: SendPart(partId, r.u.part.index, buffer, length, end); break;
    case TWDB_PART_END_RECORD:
        Flush(false);
        if (!ext_.V2()) {
            if (index_ >= kDBMaxIndex) return Fail(int(index_));
            ++index_;
        }
        break;
    default:
        // Without clientPacks_, parts of index 0 are still packed and those of other records go
        // out one by one.
        if (clientPacks_ || index_ == 0)
            Pack(partId, buffer, length);
        else
            SendPart(partId, std::uint16_t(index_), buffer, length, end);
    }
    return Step::More;
}

}  // namespace tw::directory
