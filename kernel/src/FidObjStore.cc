// The store of the running server: objects' files on the FID volumes named by
// the volume table, reached through CFIDFile objects.
#include <cstring>
#include <memory>

#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

// An open fork of a stored file.
class FidFile final : public OFRFile {
public:
    // Takes over file, which must already be open: the destructor closes it and then frees the
    // object.
    explicit FidFile(CFIDFile* file) : file_(file) {}
    ~FidFile() override {
        file_->Close(1);
        DeleteFIDFile(file_);
    }
    // Seeks on every call, so callers need not know where the file's position was left. A count
    // written back to n stays here; the caller gets the Result alone.
    Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
        if (Result rc = SeekTo(offset)) return rc;
        std::int32_t n = std::int32_t(size);
        return file_->Read(buffer, &n);
    }
    Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
        if (Result rc = SeekTo(offset)) return rc;
        return file_->Write(buffer, std::int32_t(size));
    }
    Result SetLength(std::uint32_t length) override {
        // CFIDFile counts in signed 32 bits, so 0x80000000 and above would turn negative in the
        // cast.
        if (length > 0x7FFFFFFF) return fd::kFileErrBadArgument;
        return file_->SetEOF(std::int32_t(length));
    }
    Result Reserve(std::uint32_t length) override {
        if (length > 0x7FFFFFFF) return fd::kFileErrBadArgument;
        return file_->Reserve(std::int32_t(length));
    }
    Result GetLength(std::uint32_t* length) override {
        // This moves the file's position to the end, which does no harm because ReadAt and WriteAt
        // set it again.
        std::int32_t end = file_->Seek(0, fd::kSeekEnd);
        if (end < 0) return fd::kFileErrSeek;
        *length = std::uint32_t(end);
        return 0;
    }
    // A stored object's file may wait for the running task's sync batch.
    Result Flush() override { return file_->FlushOrHold(); }
    Result FlushLater() override { return file_->FlushLater(); }
    Result GetInfo(fd::CFileInfo* info) override { return file_->GetInfo(info); }
    Result SetInfo(const fd::CFileInfo* info) override { return file_->SetInfo(info); }

private:
    // The seek must land exactly on offset; an error or any other position fails, so no bytes are
    // read or written at the wrong place.
    Result SeekTo(std::uint32_t offset) {
        if (offset > 0x7FFFFFFF) return fd::kFileErrSeek;
        return file_->Seek(std::int32_t(offset), fd::kSeekStart) == std::int32_t(offset) ? 0 : fd::kFileErrSeek;
    }
    CFIDFile* file_;
};

// The resource fork of a file that has none, opened for reading: no bytes.
class NoFork final : public OFRFile {
public:
    // Reading nothing succeeds; any real read is past the end of an empty fork.
    Result ReadAt(std::uint32_t, void*, std::uint32_t size) override { return size ? fd::kFileErrEOF : 0; }
    Result WriteAt(std::uint32_t, const void*, std::uint32_t) override { return fd::kFileErrAccess; }
    Result GetLength(std::uint32_t* length) override {
        *length = 0;
        return 0;
    }
};

// Objects made by CreateFIDFile go back through DeleteFIDFile, not a plain delete.
struct FileDeleter {
    void operator()(CFIDFile* f) const { DeleteFIDFile(f); }
};
using FilePtr = std::unique_ptr<CFIDFile, FileDeleter>;

// A file object placed on the file spec names (the folder alone when leaf is false).
Result Place(const ObjSpec& spec, bool leaf, FilePtr* out) {
    CFIDFile* f = nullptr;
    if (Result rc = CreateFIDFile(&f)) return rc;
    // out owns the object from here on, so the failing returns below do not leak it.
    out->reset(f);
    if (Result rc = AttachFIDFile(f, spec)) return rc;
    // The name's first byte is its length, so an empty name is a bad name when a file was asked
    // for.
    if (leaf && spec.name[0] > 0) return f->SetLeafName(spec.name, false);
    return leaf ? fd::kFileErrBadName : 0;
}

// Stateless: each operation on a file or folder works through a short-lived CFIDFile placed by
// Place. Successful creations and deletions call MarkVolumeChanged.
class FidStore final : public ObjStore {
public:
    Result Open(const ObjSpec& spec, int mode, int fork, OFRFile** file) override {
        FilePtr f;
        if (Result rc = Place(spec, true, &f)) return rc;
        std::uint32_t access = (mode & 2) ? (fd::fsRead | fd::fsWrite) : fd::fsRead;
        if (fork) {
            // Checked on the file itself before switching to its fork, so that a missing file is
            // told apart from a file without a resource fork.
            if (!f->Exists()) return fd::kFileErrNotFound;
            f->SetFork(1);
        }
        Result rc = f->Open(access, fd::kShareReadWrite);
        // Only a fork may be missing here without an error: a reader gets NoFork, a writer has the
        // fork created and opened again.
        if (rc == fd::kFileErrNotFound && fork) {
            if (!(mode & 2)) {
                *file = new NoFork();
                return 0;
            }
            rc = f->Create();
            if (rc == 0) rc = f->Open(access, fd::kShareReadWrite);
        }
        // On failure f frees the object; on success release hands it over to FidFile.
        if (rc) return rc;
        *file = new FidFile(f.release());
        return 0;
    }
    Result CreateFile(const ObjSpec& spec) override {
        // The new file's record is saved as one change, as a plain file's (FidNode::leafFile).
        FidBeginOp();
        Result rc = 0;
        {
            // The inner scope destroys f before FidEndOp closes the bracket.
            FilePtr f;
            rc = Place(spec, true, &f);
            if (rc == 0) rc = f->Create();
            // FidSaveVolume may leave the sync of new records to a later batch when they all carry
            // leafFile.
            if (rc == 0 && f->Node()) f->Node()->leafFile = true;
        }
        // Runs after a failure too, or the bracket would stay open and hold back later saves. The
        // creation's own error is returned before the save's.
        Result saved = FidEndOp();
        if (rc == 0) MarkVolumeChanged(spec.volume);
        return rc ? rc : saved;
    }
    Result CreateFolder(const ObjSpec& spec, std::uint32_t* folder) override {
        FilePtr f;
        if (Result rc = Place(spec, false, &f)) return rc;
        PString leaf;
        // A given name is created as it stands and must be new; with an empty name CreateUnique
        // picks one and puts it in leaf.
        if (spec.name[0]) {
            std::memcpy(leaf, spec.name, std::size_t(spec.name[0]) + 1);
            if (Result rc = f->SetLeafName(leaf, false)) return rc;
            if (f->Exists()) return fd::kFileErrExists;
            if (Result rc = f->CreateFolder()) return rc;
            // The leaf name is cleared before entering the new folder, so that f then stands on
            // the folder itself and Node gives its number.
            if (Result rc = f->SetLeafName(nullptr, false)) return rc;
            if (Result rc = f->EnterFolder(leaf)) return rc;
        } else {
            if (Result rc = f->CreateUnique(true, leaf)) return rc;
            if (Result rc = f->EnterFolder(leaf)) return rc;
        }
        if (!f->Node()) return fd::kFileErrNotFound;
        *folder = f->Node()->number;
        MarkVolumeChanged(spec.volume);
        return 0;
    }
    Result DeleteFile(const ObjSpec& spec) override {
        FilePtr f;
        if (Result rc = Place(spec, true, &f)) return rc;
        // The file's resource fork and Finder information go with it.
        Result rc = f->Delete();
        if (rc == 0) MarkVolumeChanged(spec.volume);
        return rc;
    }
    Result DeleteFolder(std::int16_t volume, std::uint32_t folder) override {
        // The name stays empty: with leaf false Place stops at the folder, which is what gets
        // deleted.
        ObjSpec spec{};
        spec.volume = volume;
        spec.fileNumber = folder;
        FilePtr f;
        if (Result rc = Place(spec, false, &f)) return rc;
        Result rc = f->DeleteFolder();
        if (rc == 0) MarkVolumeChanged(volume);
        return rc;
    }
    bool WriteProtected(std::int16_t volume) override { return IsVolumeWriteProtected(volume); }
    Result GetFileInfo(const ObjSpec& spec, fd::CFileInfo* info) override {
        FilePtr f;
        if (Result rc = Place(spec, true, &f)) return rc;
        return f->GetInfo(info);
    }
    Result SetFileInfo(const ObjSpec& spec, const fd::CFileInfo* info) override {
        FilePtr f;
        if (Result rc = Place(spec, true, &f)) return rc;
        return f->SetInfo(info);
    }
    // Goes on past a volume that fails, logs it and returns the first error.
    Result FlushVolumes() override {
        VolumeTable* table = ServerVolumeTable();
        if (!table || !table->entries) return 0;
        Result first = 0;
        for (int n = 1; n <= table->count; ++n) {
            VolumeEntry& e = table->entries[n - 1];
            if (!e.label[0] || !(e.flags & kVolChanged)) continue;
            // Cleared before the save, so a change marked from here on is kept for the next flush.
            e.flags &= std::uint8_t(~kVolChanged);
            Result rc = 0;
            FidNode* root = nullptr;
            CFIDFile* f = nullptr;
            rc = CreateFIDFile(&f);
            // Volume numbers count from 1 here, while the table's entries count from 0.
            if (rc == 0) rc = FidGetRoot(&root, std::uint16_t(GetVolumeRef(n)));
            if (rc == 0) rc = f->PlaceOnNode(root);
            if (rc == 0) rc = FidSaveAll();
            // f is still null when CreateFIDFile failed.
            if (f) DeleteFIDFile(f);
            if (rc) {
                char text[80];
                FormatTextf(text, sizeof text, "Flushing volume %#s", e.label);
                ErrorLog(text, rc);
                if (!first) first = rc;
            }
            // Lets other tasks run between volumes; count and entry are read afresh from the table
            // in the next round.
            TaskYield();
        }
        return first;
    }
};

}  // namespace

ObjStore& FidObjStore() {
    // Made at the first call and kept until the program ends.
    static FidStore store;
    return store;
}

}  // namespace tw::kernel
