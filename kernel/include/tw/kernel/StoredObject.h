// Stored objects: every conference, folder, message, file and form the server
// keeps is one file (a container: one folder with an "ENInfo" file in it) on a
// volume, named by an ObjSpec. A session opens an object into an open-object
// control block (OCB); all sessions that have the same file open share one
// open-file record (OFR, OpenFile.h) from the open-file table, which holds the
// object's header and, for the in-memory types, its storage map. Changes are
// written back by ObjFlush and at the last close.
//
// Every operation works for the current session (currentSession; none in the
// system tasks). Results are 0 or server result codes: 1002 memory or quota,
// 1008 no data for this type, 1014 not a container or not creatable, 1015 no
// container, 1016 storage map damaged or out of range, 1020 offset past the end,
// 1021 type clash or file in use, 1030 not allowed, 1042 volume write-protected,
// 1048 dead container, 1702 already open by this session; 41xx from the files.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CFile.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"

namespace tw::kernel {

// The attributes a create request may give its new document: the window's placement (top,
// left, bottom, right) and the split between envelope and body in percent, as the attribute
// update sets them later.
struct CreateAttributes {
    std::int16_t placement[4] = {};
    std::uint16_t splitPercent = 0;
};

// Rights word of a newly opened object.
inline constexpr std::uint32_t kOpenRights = 0x1DF64;
// Rights bit that lets a session load and edit the data parts in memory.
inline constexpr std::uint32_t kRightWriteData = 0x20;
// Rights bit that lets a session delete the items of a container (told with an opened item).
inline constexpr std::uint32_t kRightDeleteItem = 0x04;
// Rights byte bits: rights[0] create, rights[1] create conference / automatic addressing.
inline constexpr std::uint8_t kRightCreate = 0x08;
inline constexpr std::uint8_t kRightCreateConf = 0x20;
inline constexpr std::uint8_t kRightAutoAddress = 0x08;
// Session privilege bits needed to create items without and with automatic addressing.
inline constexpr std::uint8_t kPrivCreate = 0x10;
inline constexpr std::uint8_t kPrivCreateAuto = 0x08;
// OCB flag-byte and state-byte bits.
inline constexpr std::uint8_t kOCBAudit = 0x10;
inline constexpr std::uint8_t kOCBClosed = 0x20;  // detached from its file (OCBDropFile)
inline constexpr std::uint8_t kOCBAutoAddressed = 0x40;
// The mailbox a calling server's mail pass opened: it offers only the mail still waiting.
inline constexpr std::uint8_t kOCBGatewayMail = 0x80;
// The sync conference a calling server's sync pass opened: it offers only what that server
// has not read.
inline constexpr std::uint8_t kOCBGatewaySync = 0x01;
inline constexpr std::int16_t kPartialState = 13;

// Where CloseObj takes an OCB out of the session's lists.
enum : int { kUnlinkSendQueue = 0, kUnlinkOpenList = 1, kUnlinkNone = 2 };

// An open object of a session.
struct OCB {
    OCB* next = nullptr;              // in the session's open list or send queue
    int list = kUnlinkNone;           // which list holds it
    SessionRecord* session = nullptr;
    std::uint16_t objID = 0;
    std::int16_t objType = 0;
    OFR* ofr = nullptr;
    OFR* parentOfr = nullptr;
    std::int32_t itemIndex = -1;      // the item in the parent; -1 none
    std::int16_t sessionNumber = 0;
    std::uint8_t rights[2] = {0, 0};
    std::uint32_t rightsWord = 0;
    std::int16_t partialState = 0;    // kPartialState while partial
    std::uint32_t reservedUpload = 0;
    OCB* linked = nullptr;            // closed together with this one
    std::uint8_t flags = 0;           // kOCBAudit
    std::uint8_t state = 0;           // kOCBAutoAddressed, kOCBGatewayMail
    unsigned char name[32] = {0};     // used in audit lines
    ItemRec itemRec{};
    StorageMap privateSM{};           // types 7, 9, 10, 19; type 11 its form's fields
    bool fieldsChanged = false;       // type 11: a field of its form was changed
    ObjSpec newFid{};                 // the last item created in this container
    std::int16_t modelState = 0;
    std::uint32_t owner = 0;
    bool wantHistory = false;         // ObjFlush adds a history record
    bool unsaved = false;             // made by this opening; its contents not yet written whole
    std::int32_t smCharge = 0;        // map bytes charged to this session
    std::uint32_t uploaded = 0;
    // Sending the object to the client (the sessions' background sender).
    std::int32_t sendState = 0;       // the data type sent next
    std::int32_t blockCounter = 0;    // the next data block, or the next item index
    std::int32_t dataOffset = 0;      // byte offset of the next data block
    std::uint16_t sendFlags = 0;
    bool reverse = false;             // item records go from the last index down
    std::uint8_t readState = 0;       // bit 7: the history records follow the contents
    std::uint16_t requestTag = 0;     // the fourth head word of name-list replies
    // Sent anew every refreshInterval seconds (0: never) from refreshStamp on; a container's
    // running sum of the item records it sent tells whether anything changed since.
    std::uint32_t refreshInterval = 0;
    std::uint32_t refreshStamp = 0;
    std::uint32_t itemSum = 0;
};

// The files of the store: where objects' files and folders live.
class ObjStore {
public:
    virtual ~ObjStore() = default;
    // Opens the file spec names (volume number, folder number, leaf name) on fork 0 (data) or
    // 1 (resource) with mode 1 (read) or 3 (read and write); 0 with *file, or a file code
    // (4105 missing).
    virtual Result Open(const ObjSpec& spec, int mode, int fork, OFRFile** file) = 0;
    // Creates the file spec names; 4106 when it exists.
    virtual Result CreateFile(const ObjSpec& spec) = 0;
    // Creates a folder in spec's folder, named spec's name or, for an empty name, with a fresh
    // name; *folder = its number. 4106 when a named folder exists.
    virtual Result CreateFolder(const ObjSpec& spec, std::uint32_t* folder) = 0;
    // Deletes the file spec names (4105 missing).
    virtual Result DeleteFile(const ObjSpec& spec) = 0;
    // Deletes a folder and what it holds.
    virtual Result DeleteFolder(std::int16_t volume, std::uint32_t folder) = 0;
    // Whether new data may not be written to the volume.
    virtual bool WriteProtected(std::int16_t volume) = 0;
    // The file's information record (both forks' lengths, type, creator, dates).
    virtual Result GetFileInfo(const ObjSpec& spec, foundation::CFileInfo* info) = 0;
    virtual Result SetFileInfo(const ObjSpec& spec, const foundation::CFileInfo* info) = 0;
    // Saves the volumes whose file tables changed.
    virtual Result FlushVolumes() = 0;
};

// What the object layer asks of the later subsystems (sessions, directory, mail
// transfer). The defaults do the kernel's part and nothing else.
class ObjectServices {
public:
    virtual ~ObjectServices() = default;
    // Appends rec to the container under a new unique id; *index = its number.
    virtual Result AddItemRec(OCB& container, ItemRec& rec, std::int32_t* index);
    // Takes item index out of the container again (a creation that failed).
    virtual Result RemoveItemRec(OCB& container, std::int32_t index);
    // The container of the current request, or null.
    virtual OCB* LookupContainer() { return nullptr; }
    // Whether the container is a personal address-book folder.
    virtual bool IsAddressBook(OCB& container) { return false; }
    // The stored name of a new entry of an address book (an id in hex, as name lists are kept):
    // true with *name, false to take the usual name.
    virtual bool NameListFileName(StringPtr name) { return false; }
    // Whether the container is a privilege-group object.
    virtual bool IsPrivilegeGroup(OCB& container) { return false; }
    // Refreshes an item record from its open object (ObjInfo GetToName by default); the result
    // is returned by ObjFlush as its To-name result.
    virtual Result RefreshItemRec(OCB& ocb, ItemRec& rec);
    // Tells the other sessions that an item of the parent changed.
    virtual void ItemChanged(OFR& parent, std::int32_t index, const ItemRec& rec) {}
    // Adds a history record to the object.
    virtual Result AddHistory(OCB& ocb) { return 0; }
    // Sets up or ends the list of a type-33 or type-34 object.
    virtual Result OpenList(OCB& ocb) { return 0; }
    virtual void EndList(OCB& ocb) {}
    // Addresses a new item of a conference.
    virtual Result AutoAddress(std::uint32_t value, OCB& ocb) { return 0; }
    // Gives a new object the attributes its create request carried (checked beforehand).
    virtual void ApplyAttributes(OCB& ocb, const CreateAttributes& attributes) {}
    // A type-5 or type-22 item was added to a conference.
    virtual void ConferenceItemAdded(OCB& container, std::int32_t index) {}
    // The type step of CloseObj for the types the kernel leaves to others (forms, chats,
    // models, lists): *skip = go straight to unlinking; *keepOpen = leave the object open;
    // *form = a form id whose processor runs after the close (0 none).
    virtual Result CloseProcessor(OCB& ocb, int unlinkFrom, bool* skip, bool* keepOpen, int* form) {
        return 0;
    }
    // Runs the processor of a form remembered by CloseProcessor.
    virtual Result FormProcessor(OCB& ocb, int form) { return 0; }
    // The directory entry of userId when it is a conference: its name and folder (volume,
    // folder number in spec); false when there is none.
    virtual bool FindConference(std::uint32_t userId, ObjSpec* folder, StringPtr name) { return false; }
    // Deletes the directory entry of userId; 0 or the directory's code.
    virtual Result DeleteDirectoryEntry(std::uint32_t userId) { return 0; }
    // The current user's directory entry for a new document's creator field.
    virtual void CreatorEntry(std::uint8_t* dest, std::size_t size) {}
    // Writes a session log line (codes 1005, 1006, 1021, 1022).
    virtual void SessionLog(int code, const char* text) {}
    // Drops one reference to a stored file, deleting it at the last (the store's delete by default).
    virtual Result DropFileReference(const ObjSpec& spec);
    // Gives an object just opened (or created) for the current session its rights word and
    // rights bytes (the word's two low bytes), from the object opened from (parent, null when
    // none), the object's access list and the user. The kernel's own part gives the parent's
    // word, or kOpenRights without a parent; the directory decides for a server with users.
    virtual void OpenRights(OCB& ocb, const OCB* parent);
};

// The store of the running server: the FID volumes in the volume table.
ObjStore& FidObjStore();
// The installed store and services (null: back to the defaults, the FID store).
ObjStore& ObjectStore();
ObjStore* SetObjStore(ObjStore* store);
ObjectServices& ObjServices();
ObjectServices* SetObjectServices(ObjectServices* services);

// The open-file table.
// The OFR of an open file (spec's volume, file number and name, fork); null when not open.
OFR* FindOFR(const ObjSpec& spec, int fork);
// Number of records in the table.
std::size_t OpenFileCount();
// The record in that slot; null past the end.
OFR* OpenFileAt(std::size_t slot);
// Records made and freed since the process started.
struct OpenFileTotals {
    long opens = 0;
    long closes = 0;
};
const OpenFileTotals& OpenFileTotalsNow();
// Sets how many records the table may hold (0: no limit); an open past it fails with 1018.
void SetOpenFileTableSize(std::size_t entries);
// The records the table may hold; 0 when it has no limit.
std::size_t OpenFileTableSize();
// Drops one reference; at zero the file is closed and the record freed, also when the file's
// last flush fails: 0 or that flush's file code.
// 1019 (nothing released) for a record that is not in the table: one released already.
Result DropOFR(OFR* ofr);
// Detaches ocb from its file and keeps the object in memory: the OCB is marked closed, its data
// loaded, and it goes on as a memory form (type 20, send state 4) on a record of its own on the
// in-memory volume; the file's record loses the reference. 0; 1005 without a record, 1019 for
// a record not in the table, 1018 or 1002 when no record can be had, or the load's code
// (the OCB keeps its file then).
Result OCBDropFile(OCB* ocb);

// Opening and creating.
// Opens spec for the current session (see the file comment for codes); mode 3 read and write,
// 1 read only (a write-protected volume forces 1); noHeader skips the header; with reuse an
// OCB of this session on the same file without pending state is returned with 1702. The new
// OCB's rights come from ObjectServices::OpenRights with parent, the object it is opened from
// (null: none).
Result ObjOpen(const ObjSpec& spec, OCB** ocb, int mode, int noHeader, int reuse, const OCB* parent = nullptr);
// ObjOpen; a missing file (4105) is created with ObjCreateNew without a container.
Result ObjOpenOrCreate(ObjSpec& spec, OCB** ocb, int mode, std::uint16_t formId, int reuse);
// Creates the file or folder of a new object, enters rec into the container (when given),
// opens it and writes its first header. spec.kind is the type; for a container spec names the
// parent folder and gets the new folder's number and "ENInfo". 1014 for a type that cannot be
// created. On failure nothing is left behind (file deleted, item taken out).
Result ObjCreateNew(ObjSpec& spec, OCB* container, OCB** ocb, ItemRec* rec, bool recordCreator,
                    std::uint16_t formId);
// Creates a new object of type in a container for the current session, with its item record
// and file name: 1015 no container, 1014 not a container, 1030 rights, 1042 write-protected.
// *container may be redirected to the user's mailbox; *flag in: take the conference's
// automatic addressing, out: 1 when it was applied. fileName, when given, is the stored name
// (4106 when it is taken); else a new one is made.
Result ObjCreate(std::int16_t type, ConstStringPtr name, std::uint16_t formId, OCB** container,
                 ItemRec* item, OCB** newOcb, bool closeAfter, std::uint32_t owner, int* flag,
                 std::int32_t kind, const CreateAttributes* attributes, bool system,
                 ConstStringPtr fileName = nullptr);
// Creates the container file spec in place (an empty item list of the type, header written
// and flushed): 0, or the store's code (the file exists: its create code).
Result CreateContainerFile(const ObjSpec& spec, int type);
// Creates a file (or a folder, whose number goes into spec) on the volume.
// A container's folder is named spec.name when one is given, else it gets a fresh name.
Result ObjFileCreate(bool isFolder, ObjSpec& spec);

// Writing back and closing.
// Writes back a changed header and storage map and refreshes the item record in the parent:
// 0, 1016 (logged "SM length incorrect") when the map's length disagrees with the header (the
// file is left as it was), or a file code. *toNameResult = the refresh's result; itemRecord
// (may be null) gets the refreshed record.
Result ObjFlush(OCB* ocb, Result* toNameResult, ItemRec* itemRecord);
// Closes the object (see the algorithm in the source): a failure to write it back or to close
// its file first, then the first failure of the processors, the type step and the flush
// refresh. The object is closed whatever is returned. A new object (see OCB::unsaved) that
// could not be written leaves neither its item nor its file behind.
Result CloseObj(OCB* ocb, int unlinkFrom, int keepChanges, std::int32_t arg);
inline Result CloseObjDefault(OCB* ocb, int unlinkFrom) { return CloseObj(ocb, unlinkFrom, 1, 0); }

// File access of an open object.
// Reads n bytes at offset: 0, 4128 negative offset, 4107 negative count or a short read, 4104
// no file.
Result ObjReadAt(OFR* ofr, std::int32_t offset, std::int32_t n, void* dest);
Result ObjWriteAt(OFR* ofr, std::int32_t offset, std::int32_t n, const void* src);
Result ObjSetEOF(OFR* ofr, std::int32_t length);
// 0 also when the file is not open (4104).
Result ObjFileFlush(OFR* ofr);
// As ObjFileFlush, for bookkeeping whose sync may come a little later (OFRFile::FlushLater).
Result ObjFileFlushLater(OFR* ofr);
Result ObjGetFileSize(OFR* ofr, std::int32_t* length);
// Data length after the header and the header size of the open object by type; 1008 for a
// type without data.
Result ObjDataLength(OFR* ofr, std::int32_t* dataLength, std::int32_t* headerSize);
// Reads n bytes at offset inside data part dataType: from the map when loaded, else the file.
Result ObjReadData(OFR* ofr, std::int16_t objType, int dataType, std::int32_t offset, std::int32_t n,
                   void* dest);
// The header of the open object as a DirHeader or DocHeader (the OFR's bytes).
DirHeader& DirHeaderOf(OFR* ofr);
DocHeader& DocHeaderOf(OFR* ofr);
FileObjHeader& FileHeaderOf(OFR* ofr);

// Partial objects.
// Marks the object partial (state 13, upload room reserved); a type-6 file moves to its
// resource fork (for writing with keep, else read only).
Result ObjMarkPartial(OCB* ocb, int keep);
// Marks the item of the object in its parent partial.
Result ObjMarkParentPartial(OCB* ocb);

// External folders (type 10): the entries of a volume's folder, or the list of volumes.
// Fills the OFR's header as a DirHeader and, inside a volume, the OCB's private map with the
// 60-byte LBFileInfo records of the folder: 0, 1002, or the folder's or search's code (then the
// header is zero apart from its type).
Result ReadExternalFolder(OCB* ocb, std::int16_t volume);

// Uploads and attachments.
// Writes n bytes at the end of the part being uploaded (part 12: the resource fork of a
// type-6 file), counting them; with final the object is closed (part 12 marks it partial
// instead). A failure is reported "Upload failure" and closes the object unless told not to
// (a caller that is closing it already). 0 or the code.
Result ObjAppendUpload(const void* data, std::int32_t n, bool final, int part, OCB* ocb, int unlinkFrom,
                       bool closeOnFailure = true);
// Deletes attachment record index and the file it names: 0, 1008 without a map type, 1021
// when the file is open, or the first failing code.
Result DeleteAttachments(OCB* ocb, std::int32_t index);
// True when any attachment record carries the partial flag.
bool ObjHasFlaggedData(OCB* ocb);
// The object's item record in its parent container: 0, 1015 without a parent, or the read's code.
Result ReadParentItemRec(OCB* ocb, ItemRec& dest);
// Copies the object's file into the folder (volume number, folder number).
Result FidCopyFile(const ObjSpec& spec, std::int16_t volume, std::uint32_t folder);
// Renames the file (volume number, folder number, name) to value (a Pascal name).
Result FidSetFileName(std::int16_t volume, std::uint32_t folder, ConstStringPtr name, ConstStringPtr value);

// Session objects.
// A cleared OCB charged to the current session, or null when memory or quota is exhausted.
OCB* NewOCB();
// Takes the OCB out of its list and frees it.
void FreeOCB(OCB* ocb);
// The current session's OCB on spec (volume, file number, exact name, type): the send queue
// first (*inQueue 1), then the open list (*inQueue 0); null when none.
OCB* FindSessionOCB(const ObjSpec& spec, int* inQueue);
// The current session's open mailbox into *container (null when not open): 1 found, 0 not.
int FindOwnMailboxOCB(OCB** container);

// The site id stamped into new documents (system profile offset 1078).
void SetServerSiteId(std::uint32_t siteId);

// The container "C" in the post-office folder of volume n (created with its folder when
// missing, as a volume becomes writable); *spec (may be null) names it. 0 or the first failure.
Result MakeVolumeContainer(int n, ObjSpec* spec);

// Saves the changed volumes of the store.
Result FlushVolumes();

// Shut-down: closes the file of every open-file record that still has one, reports each
// ("File left open" with its FID and the close's code) and destroys the file object; the
// records stay for the OCBs that name them. The number of files closed.
std::size_t CloseFilesLeftOpen();

// Links the OCB at the head of its session's list (kUnlinkSendQueue or kUnlinkOpenList),
// or takes it out of the list that holds it; no effect without a session.
void LinkSessionOCB(OCB* ocb, int list);
void UnlinkSessionOCB(OCB* ocb);

// The OCBs of the current session (open list then send queue), for checks.
std::size_t SessionOCBCount(const SessionRecord* session);

}  // namespace tw::kernel
