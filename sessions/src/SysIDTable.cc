/*
 * Keeps a table of the highest number known for each conference, found by volume and conference
 * ID, and stores it as a 16-bit count followed by the raw entries. An entry whose volume is 0 is
 * free, and searching, trimming, adding and removing all rest on that mark. ReadWrite opens the
 * stored file, through the set opener or OpenFidSystemFile, and hands it to Read or Write. It also
 * remembers the place, which Update needs later to enlarge a full table. SetConferenceNewest feeds
 * the one shared table.
 */
#include "tw/sessions/SysIDTable.h"

#include <cstring>
#include <memory>
#include <new>

#include "tw/kernel/Log.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"

namespace tw::sessions {

namespace {

// A file of the FID file system, as the table reads and writes it.
class FidSystemFile final : public kernel::OFRFile {
public:
    // Takes over the file: the destructor closes it and then deletes it, so nobody else may do
    // either.
    explicit FidSystemFile(kernel::CFIDFile* file) : file_(file) {}
    ~FidSystemFile() override {
        file_->Close(1);
        kernel::DeleteFIDFile(file_);
    }
    // Read takes the wanted size in n and leaves there what it got, so a short read without an
    // error still becomes 4107.
    Result ReadAt(std::uint32_t offset, void* buffer, std::uint32_t size) override {
        if (Result r = SeekTo(offset)) return r;
        std::int32_t n = std::int32_t(size);
        Result r = file_->Read(buffer, &n);
        return r == 0 && n != std::int32_t(size) ? 4107 : r;
    }
    Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
        if (Result r = SeekTo(offset)) return r;
        return file_->Write(buffer, std::int32_t(size));
    }
    Result SetLength(std::uint32_t length) override { return file_->SetEOF(std::int32_t(length)); }
    // Measures by seeking to the end, which moves the file position. ReadAt and WriteAt seek
    // before each transfer and so don't depend on it.
    Result GetLength(std::uint32_t* length) override {
        std::int32_t end = file_->Seek(0, foundation::kSeekEnd);
        if (end < 0) return 4107;
        *length = std::uint32_t(end);
        return 0;
    }
    Result Flush() override { return file_->Flush(); }

private:
    Result SeekTo(std::uint32_t offset) {
        return file_->Seek(std::int32_t(offset), foundation::kSeekStart) == std::int32_t(offset) ? 0 : 4107;
    }
    kernel::CFIDFile* file_;
};

}  // namespace

Result OpenFidSystemFile(std::int16_t volume, std::uint32_t folder, const char* name, bool create,
                         std::unique_ptr<kernel::OFRFile>* out) {
    kernel::CFIDFile* f = nullptr;
    if (Result r = kernel::CreateFIDFile(&f)) return r;
    // Wrapped before anything else can fail, so that each early return below closes and deletes
    // the file.
    auto file = std::make_unique<FidSystemFile>(f);
    if (Result r = f->Attach(std::uint16_t(volume), folder, 0)) return r;
    if (Result r = f->SetLeafNameC(name, false)) return r;
    std::uint32_t access = foundation::fsRead | foundation::fsWrite;
    Result r = f->Open(access, foundation::kShareReadWrite);
    // Only 4105 leads to creating the file, and only when asked; any other code goes back to the
    // caller with *out unset.
    if (r == 4105 && create) {
        if ((r = f->Create())) return r;
        r = f->Open(access, foundation::kShareReadWrite);
    }
    if (r == 0) *out = std::move(file);
    return r;
}

// The entries are built in a separate vector and moved in at the end, so a failed read leaves the
// table in memory as it was.
Result SysIDTable::Read(kernel::OFRFile& file) {
    std::uint32_t length = 0;
    if (file.GetLength(&length) != 0) length = 0;
    std::uint16_t n = 0;
    if (length >= 2) {
        if (Result r = file.ReadAt(0, &n, 2)) return r == 4107 ? 0 : r;
    }
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("R SysID table has %d entries\n", int(n));
    // Checked before the count sizes an allocation or a read.
    if (n > kMaxStored) {
        kernel::ErrorLog("SysID Table count out of range", 1016);
        return 1016;
    }
    std::vector<SysIDEntry> fresh;
    try {
        // The extra kGrowth free entries let Update add conferences without going through the
        // file.
        fresh.assign(std::size_t(n) + kGrowth, SysIDEntry{});
    } catch (const std::bad_alloc&) {
        return 1002;
    }
    if (n > 0) {
        // Computed in 64 bits and compared with the real length, so a count that promises more
        // entries than the file holds is refused before reading them.
        if (std::uint64_t(length) < 2 + std::uint64_t(n) * sizeof(SysIDEntry)) return 4118;
        if (Result r = file.ReadAt(2, fresh.data(), std::uint32_t(n * sizeof(SysIDEntry)))) {
            if (r == 4107) kernel::ErrorLog("SysID Table is in old Format", r);
            return r == 4107 ? 4118 : r;
        }
    }
    entries_ = std::move(fresh);
    return 0;
}

// Free entries at the end are not stored, but those between used ones are: volumes 1, 0, 2, 0, 0
// give a count of 3.
Result SysIDTable::Write(kernel::OFRFile& file) {
    std::size_t n = entries_.size();
    while (n > 0 && entries_[n - 1].volume == 0) --n;
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("W SysID table has %d entries\n", int(n));
    std::uint16_t count = std::uint16_t(n);
    if (Result r = file.WriteAt(0, &count, 2)) return r;
    if (n > 0)
        if (Result r = file.WriteAt(2, entries_.data(), std::uint32_t(n * sizeof(SysIDEntry)))) return r;
    // Cuts off what a longer table stored earlier would leave behind the last entry.
    return file.SetLength(std::uint32_t(2 + n * sizeof(SysIDEntry))) == 4110 ? 0 : file.Flush();
}

void SysIDTable::SetOpener(Opener opener) { opener_ = std::move(opener); }

// Only writing may create the file. With discard the entries in memory go whatever the result was,
// so a caller that wants to try again must not ask for it.
Result SysIDTable::ReadWrite(std::int16_t volume, std::uint32_t folder, bool read, bool discard) {
    volume_ = volume;
    folder_ = folder;
    placed_ = true;
    std::unique_ptr<kernel::OFRFile> file;
    Result r = opener_ ? opener_(volume, folder, "SysIDTab", !read, &file)
                       : OpenFidSystemFile(volume, folder, "SysIDTab", !read, &file);
    // No file yet is no error when reading: the table starts with free entries only.
    if (r == 4105 && read) {
        entries_.assign(kGrowth, SysIDEntry{});
        r = 0;
    } else if (r == 0) {
        r = read ? Read(*file) : Write(*file);
    }
    if (discard) entries_.clear();
    return r;
}

// The 64-bit result keeps -1 apart from all 32-bit numbers: a stored 0xFFFFFFFE comes back as
// 4294967294.
std::int64_t SysIDTable::Lookup2(std::int16_t volume, std::uint32_t confId) const {
    for (const SysIDEntry& e : entries_)
        if (e.volume != 0 && e.volume == volume && e.confId == confId) return e.highest;
    return -1;
}

// Gives 0 both for an absent conference and for a stored 0; Lookup2 tells them apart.
std::uint32_t SysIDTable::Lookup(std::int16_t volume, std::uint32_t confId) const {
    std::int64_t v = Lookup2(volume, confId);
    return v < 0 ? 0 : std::uint32_t(v);
}

// Frees entries in memory only; the file keeps them until the next write. The callback must not
// change the table, since the loop holds references into it.
int SysIDTable::CheckAll(const std::function<bool(std::int16_t volume, std::uint32_t confId)>& exists) {
    int freed = 0;
    for (SysIDEntry& e : entries_) {
        if (e.volume == 0 || exists(e.volume, e.confId)) continue;
        if (kernel::DebugLevel() >= 5) kernel::DBPrint("Remove conference %ld from table\n", long(e.confId));
        e = SysIDEntry{};
        ++freed;
    }
    return freed;
}

// A sysId of 0xFFFFFFFF frees the entry instead of storing a number. Without add, an unknown
// conference is left out and the result is still 0.
Result SysIDTable::Update(std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, bool add) {
    // Volume 0 would match free entries, whose conference ID is 0 too.
    if (volume == 0) return 0;
    for (SysIDEntry& e : entries_)
        if (e.volume == volume && e.confId == confId) {
            if (kernel::DebugLevel() >= 5) kernel::DBPrint("Update conference %ld in table\n", long(confId));
            if (sysId == 0xFFFFFFFFu)
                e = SysIDEntry{};
            else
                e.highest = sysId;
            return 0;
        }
    if (!add || sysId == 0xFFFFFFFFu) return 0;
    // The second round searches again after the table was given free entries; it never enlarges a
    // second time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (SysIDEntry& e : entries_)
            if (e.volume == 0) {
                if (kernel::DebugLevel() >= 5) kernel::DBPrint("Add conference %ld to table\n", long(confId));
                e = SysIDEntry{volume, confId, sysId, {}};
                return 0;
            }
        if (attempt == 1) break;
        if (entries_.empty()) {
            entries_.assign(kGrowth, SysIDEntry{});
            continue;
        }
        if (!placed_) return 0;
        // A full table grows by being written and read back, because Read adds kGrowth free
        // entries to those stored. The write must come first, or the reading would bring back
        // older numbers.
        if (Result r = ReadWrite(volume_, folder_, false, false)) return r;
        if (Result r = ReadWrite(volume_, folder_, true, false)) return r;
    }
    return 0;
}

SysIDTable& SysIDTable::Server() {
    static SysIDTable table;
    return table;
}

// A newest of 0 changes an entry that exists but adds none, as Lookup answers 0 for a missing one
// anyway.
Result SetConferenceNewest(std::int16_t volume, std::uint32_t folder, std::uint32_t newest) {
    return SysIDTable::Server().Update(volume, folder, newest, newest != 0);
}

}  // namespace tw::sessions
