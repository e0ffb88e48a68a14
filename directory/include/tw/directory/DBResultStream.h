// A database transaction from the client's form to its results: running the query
// (the form's fields as parts, then run and status), and streaming the extension's
// result parts to the client as reply-8 records, packing small parts together, and
// keeping the hit list and unique-id list of the result object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/DBExtensions.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/ItemRec.h"

namespace tw::directory {

inline constexpr std::size_t kDBPackBuffer = 540;
inline constexpr std::size_t kDBHitRecordSize = 48;
inline constexpr std::size_t kDBReplyHeader = 14;   // kind, object id, part id, index, 0, length
inline constexpr std::size_t kDBMaxSentPart = 532;
inline constexpr std::uint32_t kDBMaxIndex = 65535;
// The part id of a record that packs several parts; no extension may send a part under it.
inline constexpr std::uint16_t kDBPackedPart = 20;

// Where the records of a result stream go (the session's sender; a fake client in tests).
class DBReplySink {
public:
    virtual ~DBReplySink() = default;
    // One reply-8 record: u16 8, u32 object id, u16 part id, u16 index, u16 0, u16 length with
    // the end flag in bit 15 (all big-endian), then the data.
    virtual void Record(const std::uint8_t* bytes, std::size_t size) = 0;
    // The end of the object's data.
    virtual void EndOfData(std::uint32_t objectId) = 0;
    // A found item, hit index of the result: the 184-byte item record and what follows it (the
    // object flags, the path index, the object kind), to go to the client as its item record.
    virtual void FoundItem(const std::uint8_t* part, std::size_t size, std::uint32_t index) = 0;
    // An extension's hit record (part 801) now stands in the stream's hit list at index; the
    // client opens or fetches it by that index (DBMakeItemRec).
    virtual void HitRecord(std::uint32_t index) = 0;
};

// The item record of hit index of a hit list (48-byte hit records): the object's kind as the
// item's type, its name, volume and file number, and the size word in kilobytes (rounded up).
// 0, or 1020 when the list holds no such hit (past its end, or a slot the extension never filled).
Result DBMakeItemRec(const std::vector<std::uint8_t>& hits, std::uint32_t index, kernel::ItemRec* out);
// The size word (u32 at 40) of hit index: 0, or 1020 as above.
Result DBReadHeaderWord(const std::vector<std::uint8_t>& hits, std::uint32_t index, std::uint32_t* value);
// Asks the extension for the record text of hit index (message 16 with the hit's record
// number; the built-in search answers the path of the folder it found the item in) and
// appends it, at most 200 characters, to the Pascal string text (which stays within 255).
// 0; 1020 for no such hit; the extension's code.
Result DBReadObjData(DBExtension& ext, std::uint32_t transaction, const std::vector<std::uint8_t>& hits,
                     std::uint32_t index, StringPtr text);

// Runs the client's database form: begin, prepare, every field of the stream (u16 id and
// u16 length, big-endian, then the data, cut to 402 bytes), run, status. 0 with the new
// transaction in *transaction and the status answer in *status; 1030 without the database
// right, 1017 for a field id below 1000 or a field running past the stream, else the
// extension's result (the transaction is ended on every failure).
// For the built-in search's form opened inside a folder, folder (40-byte object address)
// and folderName (Pascal) go to the search as its start folder.
Result DBRunQuery(DBExtension& ext, std::uint16_t form, const std::uint8_t* fields, std::size_t size,
                  bool databaseRight, std::uint32_t* transaction, TWDBRequest* status,
                  const std::uint8_t* folder = nullptr, const std::uint8_t* folderName = nullptr);

// A gateway's database query. extension: the name of the extension the gateway's record
// names (null: the session runs no gateway, 1081). Begins a transaction with the gateway
// code, runs it and takes its status, whose options always ask to re-use an open result
// (option 1): 0 with the extension, the new transaction and the status answer; 1069 when no
// extension has that name; else the extension's result, the transaction ended.
Result DBGatewayQuery(const std::string* extension, DBExtension** ext, std::uint32_t* transaction,
                      TWDBRequest* status);

// Whether the unique-id list (records of 200 bytes, led by their u16 size) holds record index.
bool DBHasUniqueId(const std::vector<std::uint8_t>& uids, std::uint32_t index);
// Fetches unique-id record index of a result asked with form: begins a transaction with the
// form, prepares it, puts the record (as stored, its size word counting itself) as part 802,
// runs it and takes its status: 0 with the new transaction and the status answer; 1020 when
// the list holds no such record; else the extension's code (the transaction ended).
Result DBFetchRecord(DBExtension& ext, std::uint16_t form, const std::vector<std::uint8_t>& uids,
                     std::uint32_t index, std::uint32_t* transaction, TWDBRequest* status);

// A partner's database result taken in by a gateway run of this server: every part the
// partner sends goes into one transaction of the extension the gateway's definition names
// (begun with the gateway code at the first part), which runs and ends at the partner's end.
class DBGatewayIntake {
public:
    // extension: the file name of the extension (empty: the gateway names none).
    explicit DBGatewayIntake(std::string extension) : extension_(std::move(extension)) {}
    ~DBGatewayIntake() { End(); }
    // One part of the partner's result (any part id, the partner's index and end flag): 0; 1069
    // when no extension has the name ("DB/GW: No transaction" printed), else the extension's
    // code ("DB/GW: Part error %d" printed).
    Result DBGWPutPart(std::uint16_t partId, const void* data, std::int32_t length, std::uint16_t index, bool end);
    // The partner's result has ended: the transaction runs and ends (nothing when none began):
    // 0 or the run's code.
    Result End();
    std::uint32_t Transaction() const { return transaction_; }

private:
    std::string extension_;
    DBExtension* ext_ = nullptr;
    std::uint32_t transaction_ = 0;
};

// Puts one part into the transaction: 1017 for a part id below 1000, else the extension's result.
Result DBPutPart(DBExtension& ext, std::uint32_t transaction, std::uint16_t partId, const void* data,
                 std::int32_t length, std::uint16_t index, bool end);

// Puts a name the client gave into the transaction as a name record (part TWDB_PART_NAME):
// the entry's name, after prefix and "," when a prefix is given (Pascal, may be null), its id
// (the server's when it has none), volume and kind. serverId: this server's id. The
// extension's result.
// change: a new name at index (part TWDB_PART_NAME), one that replaces the name there
// (TWDB_PART_NAME_REPLACE) or, with no record, the removal of the name there
// (TWDB_PART_NAME_DELETE; entry and prefix are not read).
enum class DBNameChange { kInsert, kReplace, kDelete };
Result DBPutName(DBExtension& ext, std::uint32_t transaction, std::uint16_t index, const NameID& entry,
                 ConstStringPtr prefix, std::uint32_t serverId, DBNameChange change = DBNameChange::kInsert);

// A result the extension gives as a message (status option 4).
struct DBMessage {
    std::string to, cc, subject, text;
};
// Reads the message parts of the transaction: To (part 4) and Cc (part 8) names, the subject
// (part 9, 81 characters) and the text (part 6, 511 bytes a part, each appended) until a text
// part with the end flag or the end of the result. 0; 1017 for text before any recipient or no
// recipient at all, 1019 when the extension keeps answering that nothing is ready, or the
// extension's code ("DB: Message failed" printed for a failure and for an unknown part).
Result DBReadMessage(DBExtension& ext, std::uint32_t transaction, DBMessage* out);
// Ends the transaction (message 3).
void DBEndTransaction(DBExtension& ext, std::uint32_t transaction);

// A result the extension gives as a file (status option 2): its name (part 8005, at most 31
// characters) and its information (part 8006, 26 bytes, big-endian: u32 file type, u32
// creator, u32 data fork length, u16 finder flags, u32 resource fork length, u32 creation and
// u32 modification date). The forks follow as parts 12 (data) and 13 (resource), their index
// the block number.
inline constexpr std::size_t kDBFileInfoSize = 26;
struct DBFileResult {
    std::uint8_t name[32] = {};  // Pascal
    std::uint32_t fileType = 0, creator = 0, dataLength = 0;
    std::uint16_t finderFlags = 0;
    std::uint32_t rsrcLength = 0, createDate = 0, modDate = 0;
};
// Reads the two file parts, name first: 0; 1017 when the first two parts are not a name of 1
// to 31 characters and a 26-byte information part, or the result ends before them ("DB: Bad
// file parts" printed); 1019 when the extension keeps answering that nothing is ready; or the
// extension's code.
Result DBReadFileParts(DBExtension& ext, std::uint32_t transaction, DBFileResult* out);

class DBResultStream {
public:
    enum class Step { More, Finished, Failed };

    // packetLimit: the link's largest record; clientPacks: the client takes packed parts.
    DBResultStream(DBExtension& ext, std::uint32_t transaction, std::uint32_t objectId, DBReplySink& sink,
                   std::size_t packetLimit, bool clientPacks);
    // One poll and at most one part: More while the stream goes on; Finished after the end
    // of data; Failed after a bad answer (the stream is stopped, its log line printed).
    Step Pump();
    // Whether the next Pump has something to do (a part, the end, a new list): the extension is
    // polled once and its answer kept for that Pump. False while the extension answers that
    // nothing is ready yet; true after the end and after a bad answer (Pump tells those).
    bool Ready();
    // The stream carries a file (status option 2): only its forks (parts 12 and 13) and the
    // ends of records go out; the end sends no packed record; any other part is a bad part.
    void CarryFile() { file_ = true; }
    bool CarriesFile() const { return file_; }
    // Ends the extension's transaction (once).
    void End();

    const std::vector<std::uint8_t>& HitList() const { return hits_; }
    const std::vector<std::uint8_t>& UniqueIds() const { return uids_; }
    std::uint32_t Transaction() const { return transaction_; }
    DBExtension& Extension() const { return ext_; }

private:
    Step Fail(int code);
    void SendPart(std::uint16_t partId, std::uint16_t index, const std::uint8_t* data, std::size_t length, bool end);
    void Pack(std::uint16_t partId, const std::uint8_t* data, std::size_t length);
    void Flush(bool last);
    void PutRecord(std::vector<std::uint8_t>& list, std::size_t slot, std::uint32_t index, const std::uint8_t* rec,
                   std::size_t size);

    DBExtension& ext_;
    std::uint32_t transaction_;
    std::uint32_t objectId_;
    DBReplySink& sink_;
    std::size_t packLimit_;
    bool clientPacks_;
    std::uint32_t index_ = 0;
    std::uint8_t pack_[kDBPackBuffer];
    std::size_t fill_ = 0;
    std::uint32_t packIndex_ = 0;  // the index of the parts in pack_
    std::vector<std::uint8_t> hits_, uids_;
    bool finished_ = false;
    bool file_ = false;
    bool polled_ = false;            // Ready() polled; its state waits in state_
    std::uint32_t state_ = 0;
};

}  // namespace tw::directory
