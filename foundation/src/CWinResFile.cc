// Resource modules and the read-only resource file over one.
#include "tw/foundation/CWinResFile.h"

#include <cstring>
#include <memory>
#include <new>

#include "MemFile.h"
#include "tw/foundation/Assert.h"
#include "tw/foundation/CFile.h"
#include "tw/foundation/CRezFmt.h"
#include "tw/foundation/FileErrors.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/PStr.h"

namespace tw::foundation {

// A module: the container bytes and the resource file reading them.
struct ResModule {
    // Declared before rez so that it is destroyed after it: the MemFile under rez was given a
    // pointer to these bytes.
    std::vector<std::uint8_t> owned;  // empty for the embedded container
    std::unique_ptr<CRezFmt> rez;
};

namespace {

constexpr std::uint32_t kStringType = 6;
constexpr std::size_t kMaxName = 79;

// Only the pointer is kept, so the bytes must stay in place for as long as the program module is
// used.
const void* gProgramBytes = nullptr;
std::size_t gProgramSize = 0;

// Returns m on success and null on failure. It does not free m in either case, since m may be the
// static program module.
ResModule* OpenModule(ResModule* m, const void* bytes, std::size_t size) {
    m->rez = std::make_unique<CRezFmt>();
    CFile* file = new (std::nothrow) MemFile(bytes, size);
    if (!file) return nullptr;
    // After a failed open the file is still ours and has to be disposed of here.
    if (m->rez->OpenResFile(&file, 1) != 0) {
        file->Dispose();
        return nullptr;
    }
    return m;
}

struct Named {
    std::uint32_t code;
    std::uint32_t type;
};
// Pairs of four-character code and module type number, searched in both directions: PICT becomes
// 260, and 260 becomes PICT again.
constexpr Named kNumbered[] = {
    {FourCC("TWft"), 257}, {FourCC("TWuf"), 258}, {FourCC("TWfs"), 259}, {FourCC("PICT"), 260},
    {FourCC("cicn"), 261}, {FourCC("WIND"), 262}, {FourCC("WAVE"), 263}, {FourCC("DLcd"), 264},
    {FourCC("CMap"), 265}, {FourCC("TWtb"), 266},
};
// Indexed by type - 1, so type 4 is MENU.
constexpr std::uint32_t kStandard[16] = {
    FourCC("CURS"), FourCC("BMAP"), FourCC("ICON"), FourCC("MENU"), FourCC("DLOG"), FourCC("STRS"),
    FourCC("FOND"), FourCC("FONT"), FourCC("ACCL"), FourCC("RCDt"), FourCC("ERRT"), FourCC("OICN"),
    FourCC("??13"), FourCC("CICN"), FourCC("NTAB"), FourCC("VERS"),
};

// The module's copy of (type, id) or of the named resource, as a new handle; 0 when missing.
LBHandle CopyOut(ResModule* m, std::uint32_t type, std::int32_t id, const std::string* name) {
    if (!m || !m->rez) return 0;
    // Ids are looked up as signed 16-bit values: 40000 is asked for as -25536.
    if (!name) return m->rez->TakeResource(type, std::int16_t(std::uint16_t(id)));
    PString p;
    CToPStrCopy(p, name->c_str());
    LBHandle h = m->rez->GetNamedResource(type, p);
    if (!h) return 0;
    // The named lookup gives a handle that must be released to rez, so the caller gets a copy with
    // its own lifetime.
    LBHandle copy = CopyHandle(h);
    m->rez->ReleaseResource(&h);
    return copy;
}

}  // namespace

void SetProgramResources(const void* bytes, std::size_t size) {
    gProgramBytes = bytes;
    gProgramSize = size;
}

ResModule* ProgramModule() {
    static ResModule module;
    static bool tried = false;
    static ResModule* result = nullptr;
    // A call made before the bytes are set returns null and leaves the attempt open. Once tried,
    // the outcome is final, and later calls to SetProgramResources change nothing here.
    if (!tried && gProgramBytes) {
        tried = true;
        result = OpenModule(&module, gProgramBytes, gProgramSize);
    }
    return result;
}

ResModule* LoadResModule(const void* bytes, std::size_t size) {
    auto* m = new (std::nothrow) ResModule;
    if (!m) return nullptr;
    try {
        m->owned.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    } catch (const std::bad_alloc&) {
        delete m;
        return nullptr;
    }
    // Opened over the module's own copy, so the caller may free its buffer after the call.
    if (!OpenModule(m, m->owned.data(), m->owned.size())) {
        delete m;
        return nullptr;
    }
    return m;
}

// Reads the whole file into memory and closes it again. The file object stays with the caller,
// whether or not loading succeeds.
ResModule* LoadResModuleFile(CFile* file) {
    if (!file || file->Open(fsRead, 2) != 0) return nullptr;
    std::vector<std::uint8_t> bytes;
    // Seeking to the end yields the size; the second seek goes back to the start for the read.
    const std::int32_t size = file->Seek(0, 2);
    Result rc = size < 0 || file->Seek(0, 0) != 0 ? kFileErrSeek : 0;
    if (rc == 0) {
        try {
            bytes.resize(std::size_t(size));
        } catch (const std::bad_alloc&) {
            rc = kFileErrNoMemory;
        }
    }
    std::int32_t got = size;
    if (rc == 0 && size > 0) rc = file->Read(bytes.data(), &got);
    file->Close(0);
    // A short read counts as failure, so a truncated container is not opened.
    if (rc != 0 || got != size) return nullptr;
    return LoadResModule(bytes.data(), bytes.size());
}

void FreeResModule(ResModule* module) {
    // The program module is a static object, and deleting it would be undefined behaviour.
    if (module && module != ProgramModule()) delete module;
}

// Strings are stored in blocks of 16, with block numbers from 1: id 35 is entry 3 of block 3. The
// entries have no index, so the block is walked from its start.
bool LoadModuleString(ResModule* module, std::uint32_t id, std::string& text) {
    text.clear();
    if (!module || !module->rez || id / 16 + 1 > 0xFFFF) return false;
    const std::int32_t block = std::int16_t(std::uint16_t(id / 16 + 1));
    LBHandle h = module->rez->GetResource(kStringType, block);
    if (!h) return false;
    HandleState s;
    const auto* p = static_cast<const std::uint8_t*>(HLock(h, &s));
    const std::size_t size = GetHandleSize(h);
    std::size_t at = 0;
    bool found = false;
    for (std::uint32_t i = 0; p && at + 2 <= size; ++i) {
        // Each entry is a two-byte length, high byte first, followed by that many bytes of text.
        const std::size_t len = std::size_t(p[at] << 8 | p[at + 1]);
        // A length that runs past the end of the block ends the search, and the string is reported
        // as not found.
        if (at + 2 + len > size) break;
        if (i == id % 16) {
            text.assign(reinterpret_cast<const char*>(p + at + 2), len);
            // An empty entry is only a placeholder in its block and counts as a missing string.
            found = len > 0;
            break;
        }
        at += 2 + len;
    }
    HUnlock(h, s);
    return found;
}

// Codes outside the table pass through unchanged.
std::uint32_t ModuleTypeForCode(std::uint32_t code) {
    for (const auto& n : kNumbered)
        if (n.code == code) return n.type;
    return code;
}

std::uint32_t CodeForModuleType(std::uint32_t type) {
    // Types 1 to 16 go by position; the others are searched in kNumbered, and an unknown number
    // comes back as it is.
    if (type >= 1 && type <= 16) return kStandard[type - 1];
    for (const auto& n : kNumbered)
        if (n.type == type) return n.code;
    return type;
}

// ---- CWinResFile ----

CWinResFile::CWinResFile() { cache_.reserve(32); }

CWinResFile::~CWinResFile() { Reset(); }

// Disposes of the cached handles, so those obtained from GetResource or GetNamedResource must not
// be used afterwards. Copies from TakeResource are unaffected.
void CWinResFile::Reset() {
    if (ownsModule_) FreeResModule(module_);
    module_ = nullptr;
    ownsModule_ = false;
    for (auto& e : cache_) DisposeHandle(&e.handle);
    cache_.clear();
    cache_.reserve(32);
}

// The module is borrowed: Reset has cleared ownsModule_, so whoever loaded the module must free
// it, and not before this object has finished with it.
void CWinResFile::Init(ResModule* module) {
    Reset();
    if (!module) AssertFailed("hInstance!=NULL", "CWINRES", __LINE__);
    module_ = module;
}

Result CWinResFile::OpenResFile(CFile** file, int) {
    if (!file || !*file) {
        AssertFailed("file!=NULL", "CWINRES", __LINE__);
        return kFileErrBadArgument;
    }
    // Whatever was open before is closed here, even if opening the new file then fails.
    Reset();
    if (!(*file)->Exists()) return kFileErrNotFound;
    ResModule* m = LoadResModuleFile(*file);
    // Up to this point the caller keeps the file. Only on success is it disposed of and the
    // caller's pointer cleared, which is possible because the module holds the bytes in memory.
    if (!m) return kFileErrOpenFailed;
    (*file)->Dispose();
    *file = nullptr;
    module_ = m;
    ownsModule_ = true;
    return 0;
}

Result CWinResFile::CreateResFile(CFile**, std::uint32_t, std::uint32_t) { return kFileErrNotSupported; }

// Looks in the cache first and copies from the module on a miss. Entries are keyed by the caller's
// code, not the translated type, and by either id or name. A resource fetched both ways therefore
// has two entries with separate handles.
LBHandle CWinResFile::Cached(std::uint32_t code, std::int32_t id, const std::string* name) {
    for (const auto& e : cache_)
        if (e.type == code && (name ? e.byName && e.name == *name : !e.byName && e.id == id)) return e.handle;
    LBHandle h = CopyOut(module_, ModuleTypeForCode(code), id, name);
    if (!h) return 0;
    try {
        // From here on the cache owns the handle and Reset disposes of it; callers share it and
        // must not dispose of it themselves.
        cache_.push_back({code, name ? 0 : id, name ? *name : std::string(), name != nullptr, h});
    } catch (const std::bad_alloc&) {
        // Returned uncached: the caller still gets the data.
    }
    return h;
}

LBHandle CWinResFile::GetResource(std::uint32_t type, std::int32_t id) {
    // Valid ids are 1 to 65535; the narrowing to 16 bits in CopyOut would otherwise turn 65537
    // into 1.
    if (id < 1 || id > 0xFFFF) return 0;
    return Cached(type, id, nullptr);
}

LBHandle CWinResFile::GetNamedResource(std::uint32_t type, ConstStringPtr name) {
    if (!name) return 0;
    // Longer names are cut to 79 characters, both for the lookup and as cache key.
    const std::string n(reinterpret_cast<const char*>(name) + 1, std::min<std::size_t>(name[0], kMaxName));
    return Cached(type, 0, &n);
}

LBHandle CWinResFile::TakeResource(std::uint32_t type, std::int32_t id) {
    if (id < 1 || id > 0xFFFF) return 0;
    // Bypasses the cache: each successful call makes a new handle, which the caller has to dispose
    // of.
    return CopyOut(module_, ModuleTypeForCode(type), id, nullptr);
}

std::int32_t CWinResFile::GetResourceSize(std::uint32_t type, std::int32_t id) {
    if (!module_ || id < 1 || id > 0xFFFF) return -1;
    return module_->rez->GetResourceSize(ModuleTypeForCode(type), std::int16_t(std::uint16_t(id)));
}

// Offers each resource of the given code to the callback, or those of all types when type is 0. A
// callback result of 1 stops the walk. The return value is 0 in every case, so it does not tell
// whether anything was found.
Result CWinResFile::ForEachResource(std::uint32_t type, ResourceCallback callback, void* context) {
    if (!module_ || !callback) return 0;
    // The types are collected first, and the resources are walked in a second pass.
    std::vector<std::uint32_t> types;
    module_->rez->ForEachType(
        [](std::uint32_t t, void* c) { return static_cast<std::vector<std::uint32_t>*>(c)->push_back(t), 0; }, &types);
    // The lambdas capture nothing, so that they convert to plain function pointers; what they need
    // travels through the context pointer.
    struct Walk {
        std::uint32_t code;
        ResourceCallback callback;
        void* context;
        bool stopped;
    } walk{0, callback, context, false};
    for (std::uint32_t t : types) {
        walk.code = CodeForModuleType(t);
        if (type != 0 && walk.code != type) continue;
        module_->rez->ForEachResource(
            t,
            [](std::uint32_t, std::int32_t id, ConstStringPtr name, void* c) {
                auto* w = static_cast<Walk*>(c);
                // An unnamed resource is offered with an empty Pascal string, so the callback need
                // not test for null.
                static const unsigned char kEmpty[1] = {0};
                const bool named = name && name[0];
                // A resource that has both a name and an id is offered with both.
                const std::int32_t shown = std::int32_t(std::uint16_t(id));
                if (w->callback(w->code, shown, named ? name : kEmpty, w->context) == 1) {
                    // Returning 1 concerns the walk over one type only; this flag also ends the
                    // outer loop over the types.
                    w->stopped = true;
                    return 1;
                }
                return 0;
            },
            &walk);
        if (walk.stopped) break;
    }
    return 0;
}

Result CWinResFile::ForEachType(TypeCallback, void*) { return kFileErrNotSupported; }
Result CWinResFile::GetResourceName(std::uint32_t, std::int32_t, StringPtr name) {
    if (name) name[0] = 0;
    return kFileErrNotSupported;
}
Result CWinResFile::UnsupportedOp() { return kFileErrNotSupported; }
Result CWinResFile::SetResourceName(std::uint32_t, std::int32_t, ConstStringPtr) { return kFileErrNotSupported; }
Result CWinResFile::RemoveResource(std::uint32_t, std::int32_t) { return kFileErrNotSupported; }
Result CWinResFile::ChangedResource(std::uint32_t, std::int32_t) { return kFileErrNotSupported; }
Result CWinResFile::AddResource(LBHandle, std::uint32_t, std::int32_t, ConstStringPtr) {
    return kFileErrNotSupported;
}
Result CWinResFile::UpdateResFile() { return kFileErrNotSupported; }
// Handles are not given back one at a time; cached ones last until Reset.
Result CWinResFile::ReleaseResource(LBHandle*) { return kFileErrNotSupported; }
void CWinResFile::PurgeResources() {}
Result CWinResFile::LoadResource(LBHandle) { return kFileErrNotSupported; }

// Recognises only handles held in the cache; one from TakeResource is reported as not found.
Result CWinResFile::FindHandle(LBHandle data) {
    if (!data) return kResErrNotFound;
    for (const auto& e : cache_)
        if (e.handle == data) return 0;
    return kResErrNotFound;
}

}  // namespace tw::foundation
