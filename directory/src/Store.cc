/*
 * Reads, creates, replaces and deletes files given by volume, folder and leaf name, using
 * short-lived CFIDFile objects and returning the first failing code, with 0 for success. A
 * replacement goes through a sibling named with a trailing "~": it is written and flushed in full,
 * then the old file is deleted and the sibling renamed. Whichever of the two names exists after an
 * interruption tells FinishReplace what is left to do. Journal-like files are instead opened once,
 * handed to the caller, and extended or cut in place. One process-wide hook can make the write,
 * sync and swap steps fail.
 */
#include "Store.h"

#include <cstring>
#include <strings.h>
#include <string>

#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {

namespace fd = tw::foundation;
using kernel::CFIDFile;

namespace {

std::function<Result(const char*)> gFault;

// With no hook set this gives 0, so callers can treat it as one more step in their chain of
// results.
Result Fault(const char* step) { return gFault ? gFault(step) : 0; }

// Binds f to the folder first and then names the leaf inside it. Nothing is opened or created
// here, so callers test Exists themselves where a missing file matters.
Result Place(CFIDFile& f, std::int16_t volume, std::uint32_t folder, const char* name) {
    if (Result r = f.Attach(DirVolumeId(volume), folder, 0)) return r;
    return f.SetLeafNameC(name, false);
}

Result ReadOpen(CFIDFile& f, std::vector<std::uint8_t>* out) {
    if (Result r = f.Open(fd::fsRead, fd::kShareReadWrite)) return r;
    // The end position serves as the size; the file must then be rewound, or the read would start
    // at the end.
    std::int32_t size = f.Seek(0, fd::kSeekEnd);
    Result r = size < 0 ? fd::kFileErrSeek : 0;
    if (r == 0 && f.Seek(0, fd::kSeekStart) != 0) r = fd::kFileErrSeek;
    if (r == 0) {
        out->assign(std::size_t(size), 0);
        std::int32_t n = size;
        if (size > 0) r = f.Read(out->data(), &n);
        // A read that returns fewer bytes than were measured is an error, not a shorter result. An
        // empty file skips the read, leaves n equal to size and succeeds with an empty vector.
        if (r == 0 && n != size) r = fd::kFileErrEOF;
    }
    Result c = f.Close(0);
    // The file is closed after a failed read too, and the earlier error wins over the one from
    // closing.
    return r ? r : c;
}

Result Number(CFIDFile& f, std::uint32_t* number) {
    std::uint16_t vol;
    return f.GetFileID(&vol, number, nullptr);
}

}  // namespace

void SetFaultHook(std::function<Result(const char*)> hook) { gFault = std::move(hook); }

std::uint16_t DirVolumeId(std::int16_t volume) {
    // Zero and negative numbers pass through as their bit pattern: -2 becomes 0xFFFE.
    return volume > 0 ? std::uint16_t(kernel::GetVolumeRef(volume)) : std::uint16_t(volume);
}

Result ReadFileByNumber(std::int16_t volume, std::uint32_t fileNumber, std::vector<std::uint8_t>* out) {
    CFIDFile f;
    if (Result r = f.Attach(DirVolumeId(volume), fileNumber, 0)) return r;
    return ReadOpen(f, out);
}

Result ReadFileByName(std::int16_t volume, std::uint32_t folder, const char* name, std::vector<std::uint8_t>* out) {
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    return ReadOpen(f, out);
}

Result FileCreatedOf(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* created) {
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    fd::CFileInfo info;
    if (Result r = f.GetInfo(&info)) return r;
    *created = info.createDate;
    return 0;
}

Result FileNumberOf(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* number) {
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    if (!f.Exists()) return fd::kFileErrNotFound;
    return Number(f, number);
}

std::uint32_t ChildFileNumber(std::int16_t volume, std::uint32_t folder, const char* name) {
    kernel::FidNode* node = nullptr;
    // A folder whose node cannot be had also gives 0, so callers cannot tell that from a missing
    // name.
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) != 0 || !node) return 0;
    for (kernel::FidNode* c = node->firstChild; c; c = c->nextSibling)
        if (!(c->flags & kernel::kFidNodeDeleted) && strcasecmp(c->name, name) == 0) return c->number;
    return 0;
}

Result MakeFolder(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* number) {
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    if (Result r = f.CreateFolder()) return r;
    if (!f.Node()) return fd::kFileErrNotFound;
    *number = f.Node()->number;
    return 0;
}

Result MakeFile(std::int16_t volume, std::uint32_t folder, const char* name, const std::vector<std::uint8_t>& bytes,
                std::uint32_t* number) {
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    if (Result r = f.Create()) return r;
    // Without bytes the file is left as Create made it and is not opened at all.
    if (!bytes.empty()) {
        if (Result r = f.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite)) return r;
        Result r = f.Write(bytes.data(), std::int32_t(bytes.size()));
        // Runs even when the write failed, so the file does not stay open; the write's code is
        // still the one returned.
        Result c = f.Close(1);
        if (r || c) return r ? r : c;
    }
    return Number(f, number);
}

Result WriteTemp(std::int16_t volume, std::uint32_t folder, const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::string temp = std::string(name) + "~";
    CFIDFile t;
    if (Result r = Place(t, volume, folder, temp.c_str())) return r;
    // A "name~" left by an earlier interrupted replacement is removed first, so that Create starts
    // afresh.
    if (t.Exists()) {
        if (Result r = t.Delete()) return r;
    }
    Result r = t.Create();
    if (r == 0) r = t.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite);
    if (r == 0) {
        // From here each step runs only while r is 0, and the hook is asked just before the step
        // it stands for. Flushing before the close means SwapTemp deletes the old file only after
        // the new bytes were synced.
        r = Fault("write");
        if (r == 0 && !bytes.empty()) r = t.Write(bytes.data(), std::int32_t(bytes.size()));
        if (r == 0) r = Fault("sync");
        if (r == 0) r = t.Flush();
        Result c = t.Close(r == 0);
        if (r == 0) r = c;
    }
    // The result of this delete is dropped on purpose: the caller gets the code that made the
    // write fail.
    if (r != 0 && t.Exists()) t.Delete();
    return r;
}

Result SwapTemp(std::int16_t volume, std::uint32_t folder, const char* name, std::uint32_t* number) {
    const std::string temp = std::string(name) + "~";
    // The hook comes before either file is touched, so a fault here leaves both in place.
    if (Result r = Fault("swap")) return r;
    CFIDFile t;
    if (Result r = Place(t, volume, folder, temp.c_str())) return r;
    // Must be checked before the old file is deleted; otherwise a missing "name~" would cost the
    // only copy.
    if (!t.Exists()) return fd::kFileErrNotFound;
    CFIDFile old;
    if (Result r = Place(old, volume, folder, name)) return r;
    if (old.Exists()) {
        if (Result r = old.Delete()) return r;
    }
    // Taken before the rename so that *number is set even if the rename fails; it is read again
    // afterwards.
    if (Result n = Number(t, number)) return n;
    PString leaf;
    // The length goes into a single byte, so name must not exceed 255 characters.
    leaf[0] = std::uint8_t(std::strlen(name));
    std::memcpy(leaf + 1, name, leaf[0]);
    if (Result r = t.Rename(leaf)) return r;
    return Number(t, number);
}

Result DiscardTemp(std::int16_t volume, std::uint32_t folder, const char* name) {
    return DeleteFile(volume, folder, (std::string(name) + "~").c_str());
}

Result DeleteFile(std::int16_t volume, std::uint32_t folder, const char* name) {
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    return f.Exists() ? f.Delete() : 0;
}

Result ReplaceFile(std::int16_t volume, std::uint32_t folder, const char* name, const std::vector<std::uint8_t>& bytes,
                   std::uint32_t* number) {
    if (Result r = WriteTemp(volume, folder, name, bytes)) return r;
    Result r = SwapTemp(volume, folder, name, number);
    if (r != 0) {
        // The old file is still there unless the swap got past deleting it.
        CFIDFile f;
        // Once name is gone, "name~" holds the only copy and is kept for FinishReplace to rename.
        if (Place(f, volume, folder, name) == 0 && f.Exists()) DiscardTemp(volume, folder, name);
    }
    return r;
}

Result FinishReplace(std::int16_t volume, std::uint32_t folder, const char* name, bool committed) {
    const std::string temp = std::string(name) + "~";
    CFIDFile t;
    if (Result r = Place(t, volume, folder, temp.c_str())) return r;
    // Without "name~" there is nothing to finish, so a repeated call returns 0 and changes
    // nothing.
    if (!t.Exists()) return 0;
    CFIDFile f;
    if (Result r = Place(f, volume, folder, name)) return r;
    // With both files present and committed false, the old contents stand. If only "name~" is
    // there, the old file was already deleted, so the swap goes ahead even when committed is
    // false.
    if (f.Exists() && !committed) return t.Delete();
    std::uint32_t number;
    return SwapTemp(volume, folder, name, &number);
}

Result OpenGrowingFile(std::int16_t volume, std::uint32_t folder, const char* name,
                       std::unique_ptr<kernel::CFIDFile>* file, std::int32_t* size) {
    // Held locally until all steps succeed, so on failure the caller's *file and *size stay
    // unchanged. On success the caller owns the file, still open.
    auto f = std::make_unique<CFIDFile>();
    if (Result r = Place(*f, volume, folder, name)) return r;
    if (!f->Exists()) {
        if (Result r = f->Create()) return r;
    }
    if (Result r = f->Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite)) return r;
    const std::int32_t end = f->Seek(0, fd::kSeekEnd);
    if (end < 0) {
        f->Close(0);
        return fd::kFileErrSeek;
    }
    *size = end;
    *file = std::move(f);
    return 0;
}

Result AppendSynced(CFIDFile& file, std::int32_t at, const std::vector<std::uint8_t>& bytes) {
    Result r = Fault("write");
    // Seek must land exactly on at; any other position would put the record in the wrong place.
    if (r == 0 && file.Seek(at, fd::kSeekStart) != at) r = fd::kFileErrSeek;
    if (r == 0) r = file.Write(bytes.data(), std::int32_t(bytes.size()));
    if (r == 0) r = Fault("sync");
    if (r == 0) r = file.Flush();
    if (r != 0) {
        // Cut back, so that nothing of the failed record stays to be read back; the next write
        // goes to the same place in any case.
        Result c = file.SetEOF(at);
        if (c == 0) c = file.Flush();
        // A failed cut is only logged; r still carries the error that stopped the append.
        if (c != 0) kernel::ErrorLog("OrgDir: Journal not cut back", c);
    }
    return r;
}

Result CutSynced(CFIDFile& file, std::int32_t length) {
    if (Result r = file.SetEOF(length)) return r;
    return file.Flush();
}

}  // namespace tw::directory
