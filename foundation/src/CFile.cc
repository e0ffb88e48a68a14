/*
 * Supplies the behaviour a file class starts from: stubs that do nothing or answer with an error
 * code, and whole operations built on calls such as Open, Read, Write and GetInfo. CopyTo, GetSize
 * and CopySpecFrom work only through those calls, so a concrete file class gets them by providing
 * the primitives. The idle hook and its context are kept as a pair and are set together.
 */
#include "tw/foundation/CFile.h"

#include <cstring>

namespace tw::foundation {

CFile::CFile() { CFile::Reset(); }

CFile::~CFile() = default;

Result CFile::CopySpecFrom(CFile* other) {
    if (!other) return kFileErrBadArgument;
    CFileSpec spec;
    if (Result r = other->GetSpec(&spec)) return r;
    return SetSpec(&spec);
}

Result CFile::Flush() { return 0; }
Result CFile::Commit() { return 0; }
void CFile::SetFork(std::uint32_t fork) { fork_ = fork; }
std::uint32_t CFile::GetFork() { return fork_; }
Result CFile::GetDriveIndex(std::int16_t*) { return kFileErrBadArgument; }
int CFile::GetKind() { return kFileKindAbstract; }
Result CFile::GetLastResult() { return lastResult_; }

// Adds the lengths of both forks. When GetInfo fails, the error code itself comes back as the
// size, so a caller must ask GetLastResult to tell the two apart.
std::uint32_t CFile::GetSize() {
    CFileInfo info;
    lastResult_ = GetInfo(&info);
    if (lastResult_ != 0) return std::uint32_t(lastResult_);
    // Summed in 64 bits, so a total of 0x100000010 is returned as 0xFFFFFFFF instead of wrapping
    // to 0x10.
    std::uint64_t total = std::uint64_t(info.dataLength) + info.rsrcLength;
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(total);
}

Result CFile::CountItems(std::uint32_t*) { return kFileErrNotSupported; }

// A file that is already open is read or written from its current position and is left open; only
// files opened here are closed here.
Result CFile::CopyTo(CFile* dest) {
    if (!dest) return kFileErrBadArgument;
    const bool srcWasOpen = IsOpen(), dstWasOpen = dest->IsOpen();
    bool srcOpened = false, dstOpened = false;
    auto fail = [&](Result r) {
        if (srcOpened) Close(0);
        if (dstOpened) dest->Close(0);
        return r;
    };
    if (!srcWasOpen) {
        if (Result r = Open(fsRead, kShareReadWrite)) return r;
        srcOpened = true;
    }
    if (!dstWasOpen) {
        Result r = dest->Open(fsWrite, kShareNone);
        if (r == kFileErrNotFound) {
            if ((r = dest->Create()) == 0) r = dest->Open(fsWrite, kShareNone);
        }
        if (r) return fail(r);
        dstOpened = true;
    }
    CFileInfo info;
    if (Result r = GetInfo(&info)) return fail(r);
    char buf[2048];
    for (;;) {
        // Set anew each round because Read replaces it with the count delivered. The last bytes
        // may come together with kFileErrEOF, so they are written before the loop ends.
        std::int32_t n = sizeof buf;
        Result r = Read(buf, &n);
        if (r != 0 && r != kFileErrEOF) return fail(r);
        if (n > 0) {
            if (Result w = dest->Write(buf, n)) return fail(w);
        }
        if (r == kFileErrEOF) break;
    }
    // Cuts the tail off a longer old destination: 3000 bytes copied over a 5000-byte file set its
    // end to 3000.
    std::int32_t end = dest->Sense();
    if (end < 0) return fail(kFileErrSeek);
    if (Result r = dest->SetEOF(end)) return fail(r);
    // The information goes on after the data, so that writing does not move the dates again.
    if (Result r = dest->SetInfo(&info)) return fail(r);
    if (srcOpened) Close(0);
    if (dstOpened) return dest->Close(1);
    return 0;
}

Result CFile::MoveFile(CFile*, StringPtr) { return kFileErrNotSupported; }
Result CFile::ReadLine(char*, std::int32_t*) { return kFileErrBadArgument; }
Result CFile::WriteLine(const char*, std::int32_t*) { return kFileErrBadArgument; }
Result CFile::SetReadLimit(std::int32_t) { return kFileErrBadArgument; }
Result CFile::SetLineEnd(const char*) { return kFileErrBadArgument; }
void CFile::Idle() {}

int CFile::Reset() {
    idleHook_ = LBGetIdleHook(&idleContext_);
    fork_ = 0;
    defaultAccess_ = fsRead;
    defaultSharing_ = kShareRead;
    lastResult_ = 0;
    return 1;
}

Result CFile::GetVolumeRef(std::uint16_t* volumeRef) {
    if (volumeRef) *volumeRef = 0;
    return kFileErrNotSupported;
}

Result CFile::GetDirID(std::uint32_t* dirID) {
    if (dirID) *dirID = 0;
    return kFileErrNotSupported;
}

Result CFile::SetVolumeRef(std::uint16_t) { return kFileErrNotSupported; }
Result CFile::SetDirID(std::uint16_t, std::int32_t) { return kFileErrNotSupported; }

Result CFile::WriteCString(const char* text) {
    if (!text) return kFileErrBadArgument;
    return Write(text, std::int32_t(std::strlen(text)));
}

// The first byte is the length: for a string of length 3, the three bytes after it are written and
// the length byte is not.
Result CFile::WritePString(ConstStringPtr text) {
    if (!text) return kFileErrBadArgument;
    return Write(text + 1, text[0]);
}

// A null hook brings back the default hook with its own context; the context argument is then
// ignored.
void CFile::SetIdleHook(std::uint32_t context, LBIdleHook hook) {
    if (hook) {
        idleContext_ = context;
        idleHook_ = hook;
    } else {
        idleHook_ = LBGetIdleHook(&idleContext_);
    }
}

void CFile::CallIdleHook() {
    if (idleHook_) idleHook_(idleContext_);
}

}  // namespace tw::foundation
