/*
 * Implements the built-in search as a database extension with one entry point, DBSearchEntry,
 * which dispatches on the request's message. A transaction takes one of a fixed number of slots,
 * collects its start folder, text and flags from the parts put in, and is then driven by polling:
 * a poll opens a folder or looks at one item, and the part it announces has to be fetched before
 * the next poll. Subfolders are walked depth first with a stack in the slot. The folder source,
 * the fold map and the log are shared by the slots.
 */
#include "tw/directory/DBSearch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "PageCodec.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/platform/Clock.h"

namespace tw::directory {

namespace {

// With the 3 bytes in front this makes 232, the buffer Pump offers to extensions that are not V2.
constexpr std::size_t kTextPartMax = 229;
constexpr std::size_t kFoundItemPart = kernel::kItemRecSize + 10;

// A search goes from kNew through kOpenFolder and kReady to kWalking. A hit leads to kHitSent and
// back, a subfolder to kOpenFolder, and the end of a subfolder to kReady for its parent. kFinished
// leads to kNoStart, where nothing is left to fetch.
enum State { kNew = 0, kOpenFolder = 1, kReady = 2, kWalking = 3, kHitSent = 4, kFinished = 5, kNoStart = 6 };

// One folder of the walk. index counts the items already taken, so a parent put on the stack
// resumes where it left off.
struct Level {
    std::unique_ptr<SearchFolder> folder;
    std::int32_t index = 0, count = 0;
    std::uint32_t nameIndex = kUnknownPath;
    bool backwards = false;
    std::string name;
};

// Entries link to their parent by index and RecordText follows the links, so entries must keep
// their place until the next run.
struct PathName {
    std::string name;
    std::uint32_t parent;
};

struct Slot {
    bool used = false;
    int state = kNew;
    bool haveStart = false;
    kernel::ObjSpec start{};
    std::string startName, text;
    std::uint8_t flags = 0;
    kernel::ObjSpec toOpen{};
    std::string toOpenName;
    std::uint32_t toOpenNameIndex = kUnknownPath;
    Level current;
    std::vector<Level> stack;
    std::vector<PathName> names;
    std::uint32_t hits = 0;
    std::int64_t startTime = 0, elapsed = 0;
    kernel::ItemRec hit{};
    std::uint32_t hitPath = kUnknownPath;
};

std::array<Slot, kSearchSlots> gSlots;
SearchSource* gSource = nullptr;
const std::uint8_t* gFoldMap = nullptr;
// The session log's code of a search's line.
constexpr int kSearchLogCode = 35;
// Where a search's line goes: the session log, through the user services, unless one is set.
void SessionLogLine(const std::string& line) { Users().WriteSessionLog(kSearchLogCode, line.c_str()); }
std::function<void(const std::string&)> gLog = SessionLogLine;

// The length byte is held to the bytes present: a string claiming 50 characters in 11 bytes gives
// 10. With length 0 data is not read.
std::string FromPascal(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return {};
    std::size_t n = std::min<std::size_t>(data[0], length - 1);
    return std::string(reinterpret_cast<const char*>(data + 1), n);
}

// A text part: u16 0, then the Pascal string.
void TextPart(TWDBRequest& r, std::uint16_t partId, const std::string& text) {
    // On entry the part's length is the room in the caller's buffer, so it is read before being
    // set below. Raising it to 3 first keeps the subtraction from going negative.
    std::size_t n = std::min({text.size(), kTextPartMax, std::size_t(std::max(r.u.part.length, 3) - 3)});
    auto* out = static_cast<std::uint8_t*>(r.u.part.data);
    out[0] = out[1] = 0;
    out[2] = std::uint8_t(n);
    std::memcpy(out + 3, text.data(), n);
    r.u.part.partId = partId;
    r.u.part.length = std::int32_t(n + 3);
    r.u.part.endFlag = 1;
    r.u.part.index = 0;
}

std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ',' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void WriteLog(const Slot& s) {
    if (!gLog) return;
    static const char* const kWords[] = {"Hierarchical ", "Subject ",  "Content ",    "AttachNames ",
                                         "Attachments ",  "FromName ", "ToCopyNames "};
    const char separator = kernel::SessionLogSeparator();
    std::string line = s.startName + separator + Escaped(s.text) + separator;
    // Bit n of the flags selects word n, so the order of kWords is tied to the flag values.
    for (int bit = 0; bit < 7; ++bit)
        if (s.flags & (1 << bit)) line += kWords[bit];
    line += separator + std::to_string(s.hits) + separator + std::to_string(s.elapsed);
    gLog(line);
}

void CloseFolders(Slot& s) {
    s.current = Level{};
    s.stack.clear();
}

std::uint32_t AddName(Slot& s, const std::string& name, std::uint32_t parent) {
    // When the table is full the folder is still searched, but its hits have no path.
    if (s.names.size() >= std::size_t(kSearchPathNames)) return kUnknownPath;
    s.names.push_back({name.substr(0, 31), parent});
    return std::uint32_t(s.names.size() - 1);
}

bool IsContainer(int type) { return kernel::StandardObjTypeFlags(type) & kernel::kTypeContainer; }
bool IsDocument(int type) { return kernel::StandardObjTypeFlags(type) & kernel::kTypeDocParts; }

// The end of the current folder: back to the parent, or the end of the search.
int EndOfFolder(Slot& s) {
    if (s.stack.empty()) {
        s.current = Level{};
        s.state = kFinished;
        s.elapsed = platform::NowServerSeconds() - s.startTime;
        return TWDB_STATE_DONE;
    }
    // The parent returns with its index, and kReady sends its title again before its walk goes on.
    s.current = std::move(s.stack.back());
    s.stack.pop_back();
    s.state = kReady;
    return TWDB_STATE_PART_READY;
}

bool AnyIn(const FoldedText& f, const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
        if (f.In(t)) return true;
    return false;
}

// 1 hit, 0 miss, else the code.
Result Match(Slot& s, const kernel::ItemRec& rec) {
    const FoldedText f(gFoldMap ? gFoldMap : CharMap(), reinterpret_cast<const std::uint8_t*>(s.text.data()),
                       s.text.size());
    SearchTexts texts;
    if (Result r = s.current.folder->Texts(rec, &texts)) return r;
    if ((s.flags & kSearchSubject) && f.In(texts.subject)) return 1;
    if ((s.flags & kSearchFromName) && AnyIn(f, texts.senders)) return 1;
    // The body is read after subject and senders missed. A hit or an error ends the match; 0 lets
    // the remaining fields be tried.
    if (s.flags & kSearchContent) {
        Result r = f.InBody(*s.current.folder, rec, *gSource);
        if (r != 0) return r;
    }
    if ((s.flags & kSearchToCopyNames) && AnyIn(f, texts.recipients)) return 1;
    if ((s.flags & kSearchAttachNames) && AnyIn(f, texts.attachmentNames)) return 1;
    return 0;
}

int PollOpen(Slot& s) {
    std::unique_ptr<SearchFolder> folder;
    bool readable = false;
    Result r = gSource ? gSource->Open(s.toOpen, &folder, &readable) : 4115;
    // A folder that cannot be opened or read is passed over and the walk returns to its parent;
    // for the start folder this ends the search.
    if (r != 0 || !folder || !readable) return EndOfFolder(s);
    s.current = Level{};
    s.current.name = s.toOpenName.empty() ? folder->Name() : s.toOpenName;
    s.current.nameIndex = s.toOpenNameIndex;
    s.current.backwards = folder->NewestFirst();
    s.current.count = std::max<std::int32_t>(0, folder->Count());
    s.current.folder = std::move(folder);
    s.state = kReady;
    return TWDB_STATE_PART_READY;
}

// Looks at one item per poll. TWDB_STATE_NOTHING means that this item gave no part and the caller
// should poll again.
int PollWalk(Slot& s) {
    Level& c = s.current;
    if (c.index >= c.count) return EndOfFolder(s);
    gSource->Yield();
    // With 5 items and backwards set, index 0 reads item 4 and index 4 reads item 0.
    std::int32_t n = c.backwards ? c.count - 1 - c.index : c.index;
    // Moved on before the read, so an item that fails is skipped and not tried again.
    ++c.index;
    kernel::ItemRec rec;
    if (Result r = c.folder->ReadItem(n, rec)) {
        kernel::ErrorLog("Searching", r);
        return TWDB_STATE_NOTHING;
    }
    if (rec.flags & 0x11) return TWDB_STATE_NOTHING;  // deleted or hidden
    const int type = rec.Type();
    if (IsContainer(type)) {
        if (!(s.flags & kSearchHierarchical) || s.stack.size() >= std::size_t(kSearchDepth)) return TWDB_STATE_NOTHING;
        std::string name(reinterpret_cast<const char*>(rec.name + 1), std::min<std::size_t>(rec.name[0], 31));
        s.toOpen = kernel::ObjSpec{};
        s.toOpen.volume = rec.objVolume;
        s.toOpen.fileNumber = rec.objFile;
        std::memcpy(s.toOpen.name, rec.objName, sizeof s.toOpen.name);
        if (s.toOpen.name[0] > 31) s.toOpen.name[0] = 31;
        s.toOpen.kind = std::int16_t(type);
        s.toOpenName = name;
        // An unknown parent makes the child unknown too, as its path would start halfway down. c
        // refers to s.current, so its nameIndex is taken before the move below.
        s.toOpenNameIndex = c.nameIndex == kUnknownPath ? kUnknownPath : AddName(s, name, c.nameIndex);
        s.stack.push_back(std::move(s.current));
        s.current = Level{};
        s.state = kOpenFolder;
        return TWDB_STATE_NOTHING;
    }
    if (!IsDocument(type)) return TWDB_STATE_NOTHING;
    Result r = Match(s, rec);
    if (r == 1) {
        // The state stays kWalking, with the hit waiting in the slot for GetPart. Another poll
        // before that would walk on and lose it.
        s.hit = rec;
        s.hitPath = c.nameIndex;
        return TWDB_STATE_PART_READY;
    }
    if (r == 1002 || r == 4115) {  // out of memory, or the store lost a file: the search stops
        kernel::ErrorLog("Searching", r);
        CloseFolders(s);
        s.state = kFinished;
        s.elapsed = platform::NowServerSeconds() - s.startTime;
        return TWDB_STATE_DONE;
    }
    if (r != 0) kernel::ErrorLog("Searching", r);
    return TWDB_STATE_NOTHING;
}

void GetPart(Slot& s, TWDBRequest& r) {
    // Whichever part is due, the buffer has to have room for a found item.
    if (!r.u.part.data || r.u.part.length < std::int32_t(kFoundItemPart)) {
        r.result = 1017;
        return;
    }
    switch (s.state) {
    case kNew:
        TextPart(r, TWDB_PART_FORM, s.text);
        s.state = kOpenFolder;
        break;
    case kReady:
        if (kernel::DebugLevel() > 2) kernel::ConsolePrintf("Searching: %s\n", s.current.name.c_str());
        TextPart(r, TWDB_PART_TITLE, s.current.name);
        s.state = kWalking;
        break;
    case kWalking: {
        auto* out = static_cast<std::uint8_t*>(r.u.part.data);
        std::memcpy(out, &s.hit, sizeof s.hit);
        const std::uint32_t flags = s.hit.flags;
        const std::uint32_t path = s.hitPath;
        const std::uint16_t kind = s.hit.Type();
        // The path index goes where Pump looks for the record number, and it comes back later in
        // RecordText.
        std::memcpy(out + sizeof s.hit, &flags, 4);
        std::memcpy(out + sizeof s.hit + 4, &path, 4);
        std::memcpy(out + sizeof s.hit + 8, &kind, 2);
        r.u.part.partId = TWDB_PART_FOUND_ITEM;
        r.u.part.length = std::int32_t(kFoundItemPart);
        r.u.part.endFlag = 1;
        r.u.part.index = 0;
        ++s.hits;
        s.state = kHitSent;
        break;
    }
    case kHitSent:
        // Closes the record after a hit, which makes Pump count its index up for an extension that
        // is not V2.
        r.u.part.partId = TWDB_PART_END_RECORD;
        r.u.part.length = 0;
        r.u.part.endFlag = 1;
        s.state = kWalking;
        break;
    case kFinished:
        TextPart(r, TWDB_PART_TITLE, "");
        s.state = kNoStart;
        break;
    default: r.result = 7006;
    }
}

void RecordText(Slot& s, TWDBRequest& r) {
    std::string path;
    std::uint32_t at = r.u.recordText.record;
    // Climbs from the folder to the start, putting each parent in front: Leaf, Sub:Leaf,
    // Top:Sub:Leaf. An index past the names ends the loop, and the guard would stop a ring of
    // links.
    for (int guard = 0; at < s.names.size() && guard < kSearchPathNames; ++guard) {
        path = path.empty() ? s.names[at].name : s.names[at].name + ":" + path;
        at = s.names[at].parent;
    }
    std::size_t n = std::min<std::size_t>(path.size(), TWDB_RECORD_TEXT_MAX);
    r.u.recordText.text[0] = std::uint8_t(n);
    std::memcpy(r.u.recordText.text + 1, path.data(), n);
}

// The trace of a part put into transaction t: a form field's text value as its text, its number
// (wire types 6 and 7) as its value; the start folder's name (a Pascal string of the server's)
// as its text; anything else, the folder's address too, by its length.
void TracePart(std::uint32_t t, std::uint16_t id, const std::uint8_t* data, std::size_t length) {
    char value[256];
    const bool field = id >= TWDB_PART_SEARCH_TEXT;
    const unsigned wire = field && length >= 2 ? unsigned(data[0] << 8 | data[1]) : 0xFFFF;
    if (id == TWDB_PART_FOLDER_NAME && length > 0)
        std::snprintf(value, sizeof value, "%s", FromPascal(data, length).c_str());
    else if (wire == 0 && length >= 3 && std::size_t(data[2]) + 3 <= length)
        std::snprintf(value, sizeof value, "%s", FromPascal(data + 2, length - 2).c_str());
    else if ((wire == 6 || wire == 7) && length >= 4)
        std::snprintf(value, sizeof value, "%d", int(std::int16_t(data[2] << 8 | data[3])));
    else
        std::snprintf(value, sizeof value, "%ld bytes", long(length));
    kernel::ConsolePrintf("DB [%ld] Part %d (%s)\n", long(t), int(id), value);
}

void PutPart(Slot& s, const TWDBRequest& r) {
    const auto* data = static_cast<const std::uint8_t*>(r.u.part.data);
    // Null data counts as length 0, which the cases below check before they read.
    const std::size_t length = data && r.u.part.length > 0 ? std::size_t(r.u.part.length) : 0;
    const std::uint16_t id = r.u.part.partId;
    if (kernel::DebugLevel() > 2) TracePart(r.transactionId, id, data, length);
    switch (id) {
    case TWDB_PART_START_FOLDER:
        if (!s.haveStart && length >= sizeof s.start) {
            std::memcpy(&s.start, data, sizeof s.start);
            if (s.start.name[0] > 31) s.start.name[0] = 31;
            s.haveStart = true;
        }
        break;
    case TWDB_PART_FOLDER_NAME: s.startName = FromPascal(data, std::min<std::size_t>(length, 32)); break;
    case TWDB_PART_SEARCH_TEXT:
        // As a stored form holds it (wire type 0, then the Pascal string), or the string alone.
        if (length >= 3 && data[0] == 0 && data[1] == 0 && std::size_t(data[2]) + 3 == length)
            s.text = FromPascal(data + 2, length - 2);
        else
            s.text = FromPascal(data, length);
        break;
    default: {
        // In the order of the part ids from TWDB_PART_HIERARCHICAL to TWDB_PART_TO_COPY_NAMES,
        // because the id gives the index.
        static const std::uint8_t kBits[] = {kSearchHierarchical, kSearchContent,    kSearchAttachNames,
                                             kSearchFromName,     kSearchSubject,    kSearchToCopyNames};
        if (id < TWDB_PART_HIERARCHICAL || id > TWDB_PART_TO_COPY_NAMES || length == 0) break;
        std::uint8_t bit = kBits[id - TWDB_PART_HIERARCHICAL];
        // The low bit of the last byte decides, so a typed field 00 07 00 01 and a single byte 01
        // both set the flag.
        if (data[length - 1] & 1)
            s.flags |= bit;
        else
            s.flags &= std::uint8_t(~bit);
    }
    }
}

}  // namespace

// Copies the fold map or, without one, folds A to Z alone, so 65 becomes 97. The needle is folded
// here once; haystacks are folded while comparing.
FoldedText::FoldedText(const std::uint8_t* map, const std::uint8_t* text, std::size_t size) {
    for (int i = 0; i < 256; ++i) map_[i] = map ? map[i] : std::uint8_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    needle_.resize(size);
    for (std::size_t i = 0; i < size; ++i) needle_[i] = char(map_[text[i]]);
}

bool FoldedText::In(const std::uint8_t* haystack, std::size_t size) const {
    // An empty needle matches whatever text it is tried on, in InBody too.
    if (needle_.empty()) return true;
    if (size < needle_.size()) return false;
    const std::uint8_t first = std::uint8_t(needle_[0]);
    for (std::size_t i = 0; i + needle_.size() <= size; ++i) {
        if (map_[haystack[i]] != first) continue;
        std::size_t k = 1;
        while (k < needle_.size() && map_[haystack[i + k]] == std::uint8_t(needle_[k])) ++k;
        if (k == needle_.size()) return true;
    }
    return false;
}

// Searches the body chunk by chunk: 1 for a hit, 0 at the end of the body, else an error code. The
// buffer has one chunk of room for the carried tail, so the needle may have at most kSearchChunk +
// 1 characters.
Result FoldedText::InBody(SearchFolder& folder, const kernel::ItemRec& rec, SearchSource& source) const {
    if (needle_.empty()) return 1;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[2 * kSearchChunk]);
    if (!buffer) return 1002;
    // The folded tail of the previous chunk stays in front of the next, so that a match
    // across the boundary is found.
    const std::size_t keep = needle_.size() - 1;
    std::size_t carry = 0;
    std::uint32_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        source.Yield();
        if (Result r = folder.ReadBody(rec, offset, buffer.get() + carry, kSearchChunk, &got)) return r;
        if (got == 0) return 0;
        got = std::min(got, kSearchChunk);
        offset += std::uint32_t(got);
        std::uint8_t* p = buffer.get();
        // Folds the new bytes alone; the carried ones are folded already, and a map may change a
        // byte again on a second pass.
        for (std::size_t i = carry; i < carry + got; ++i) p[i] = map_[p[i]];
        const std::size_t total = carry + got;
        if (memmem(p, total, needle_.data(), needle_.size())) return 1;
        // For a needle of 4 characters 3 are carried, so one split 3 and 1 over two chunks is
        // whole in the next pass.
        carry = std::min(keep, total);
        std::memmove(p, p + total - carry, carry);
    }
}

// The source and the fold map are kept by pointer, so both have to outlive the searches that use
// them.
void SetSearchSource(SearchSource* source) { gSource = source; }
void SetSearchFoldMap(const std::uint8_t* map) { gFoldMap = map; }
void SetSearchLog(std::function<void(const std::string&)> log) { gLog = log ? std::move(log) : SessionLogLine; }

void DBSearchEntry(TWDBRequest* request) {
    TWDBRequest& r = *request;
    r.result = 0;
    switch (r.message) {
    case TWDB_INITIALISE:
        for (Slot& s : gSlots) s = Slot{};
        if (kernel::DebugLevel() > 2) kernel::ConsolePrintf("DB Init\n");
        r.extensionId = 0;
        r.u.init.partLimit = TWDB_PART_LIMIT;
        r.u.init.capabilities = 0;
        return;
    case TWDB_SHUTDOWN:
    case TWDB_PREPARE: return;
    case TWDB_BEGIN:
        for (int i = 0; i < kSearchSlots; ++i) {
            if (gSlots[i].used) continue;
            gSlots[i] = Slot{};
            gSlots[i].used = true;
            // The subject is searched unless its part is put with an even last byte.
            gSlots[i].flags = kSearchSubject;
            // Ids start at 1, since DBGWPutPart takes 0 as no transaction.
            r.transactionId = std::uint32_t(i + 1);
            kernel::ConsolePrintf("Start trans %ld\n", long(i + 1));
            return;
        }
        r.result = 1018;
        return;
    default: break;
    }
    const std::uint32_t t = r.transactionId;
    if (t < 1 || t > std::uint32_t(kSearchSlots) || !gSlots[t - 1].used) {
        r.result = 7005;
        return;
    }
    Slot& s = gSlots[t - 1];
    switch (r.message) {
    case TWDB_END:
        WriteLog(s);
        s = Slot{};
        kernel::ConsolePrintf("End trans %ld\n", long(t));
        return;
    case TWDB_PUT_PART: PutPart(s, r); return;
    case TWDB_RUN:
        CloseFolders(s);
        s.names.clear();
        s.startTime = platform::NowServerSeconds();
        // Without a start folder there is nothing to walk: polls answer done and fetching a part
        // gives 7006.
        if (!s.haveStart) {
            s.state = kNoStart;
            return;
        }
        s.toOpen = s.start;
        s.toOpenName = s.startName;
        s.toOpenNameIndex = AddName(s, s.startName, kUnknownPath);
        return;
    case TWDB_POLL: {
        std::uint32_t& state = r.u.poll.state;
        switch (s.state) {
        // A part is due in these states and polling changes nothing, so it may be repeated. The
        // next two do their work in the poll itself.
        case kNew:
        case kReady:
        case kHitSent: state = TWDB_STATE_PART_READY; return;
        case kOpenFolder: state = std::uint32_t(PollOpen(s)); return;
        case kWalking: state = std::uint32_t(PollWalk(s)); return;
        default: state = TWDB_STATE_DONE; return;
        }
    }
    case TWDB_GET_PART: GetPart(s, r); return;
    case TWDB_RECORD_TEXT: RecordText(s, r); return;
    case TWDB_STATUS: {
        const std::uint32_t keep = r.transactionId;
        std::memset(&r.u.status, 0, sizeof r.u.status);
        r.u.status.availability = 1;
        r.u.status.resultValue = TWDB_PART_LAST;
        r.transactionId = keep;
        return;
    }
    default:
        kernel::ConsolePrintf("Unknown DB selector: %d\n", int(r.message));
        r.result = 1017;
    }
}

}  // namespace tw::directory
