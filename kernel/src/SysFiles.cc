/*
 * Loads, checks and stores the server's small system files, guards a store with a lock file, and
 * translates between table volumes, folder numbers, paths and ObjSpec records. File work goes
 * through a CFIDFile that is first attached to a place or given a path and then opened. Records
 * are flat byte arrays whose numbers sit at fixed offsets in little-endian order. The process-wide
 * state is the profile handed out by reference, the descriptor that holds the store lock and the
 * product name buffer.
 */
#include "tw/kernel/SysFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "FidIO.h"
#include "KernelClock.h"
#include "tw/foundation/CRC16.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Scramble.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/HostPath.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

SysProfile gSysProfile;
// Holds the locked descriptor while this process owns the store, -1 otherwise.
int gLockFd = -1;
char gProductName[32];

// Places file on name in the folder (volume id, folder number) and opens it; a missing file
// is created first when create is set.
Result OpenIn(CFIDFile& file, std::uint16_t volume, std::uint32_t folder, const char* name,
              std::uint32_t access, bool create, bool* created = nullptr) {
    // Attach names the folder and SetLeafNameC the file in it; both must succeed before Open has
    // something to work on.
    if (Result r = file.Attach(volume, folder, 0)) return r;
    if (Result r = file.SetLeafNameC(name, false)) return r;
    Result r = file.Open(access, fd::kShareReadWrite);
    // Only a missing file leads to Create. Any other failure is returned as it is, so a file that
    // exists but cannot be opened is not created over. The created flag is written only when it
    // becomes true, so the caller must clear it beforehand.
    if (r == fd::kFileErrNotFound && create) {
        if (Result c = file.Create()) return c;
        if (created) *created = true;
        r = file.Open(access, fd::kShareReadWrite);
    }
    return r;
}

}  // namespace

// The low byte comes first whatever the host's byte order, and the offset need not be aligned:
// bytes 34 12 (hex) give 0x1234.
std::uint16_t RecordGet16(const std::uint8_t* r, std::size_t o) { return std::uint16_t(r[o] | (r[o + 1] << 8)); }
std::uint32_t RecordGet32(const std::uint8_t* r, std::size_t o) {
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24
    // as a plain int would run into the sign bit.
    return std::uint32_t(r[o]) | (std::uint32_t(r[o + 1]) << 8) | (std::uint32_t(r[o + 2]) << 16) |
           (std::uint32_t(r[o + 3]) << 24);
}
void RecordPut16(std::uint8_t* r, std::size_t o, std::uint16_t v) {
    r[o] = std::uint8_t(v);
    r[o + 1] = std::uint8_t(v >> 8);
}
void RecordPut32(std::uint8_t* r, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) r[o + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

SysProfile& ServerSysProfile() { return gSysProfile; }

// Everything not set here stays zero. No checksum is computed: SysProfileReadWrite puts it in when
// it writes the record.
void InitSysProfile(SysProfile* record) {
    std::uint8_t* b = record->bytes;
    std::memset(b, 0, kSysProfileSize);
    RecordPut32(b, 0, 0x40600000);  // format version 3.5 as a float
    RecordPut32(b, 4, 1209600);     // 14 days
    RecordPut16(b, 328, 0);
    // Sets the top bit of this byte and leaves its other seven at zero.
    b[331] |= 0x80;
    RecordPut16(b, 334, 3);
    RecordPut16(b, 336, 7);
    RecordPut32(b, 338, 1);
    RecordPut32(b, 342, 0);
    RecordPut32(b, 346, 1);
    RecordPut16(b, 994, 300);
    RecordPut16(b, 996, 30);
    RecordPut32(b, 998, 100000);    // minimum free disk space of a writable volume
}

// The checksum field counts as zero in its own sum, just as when the record is written, so the
// stored value does not affect the result. Working on a copy leaves the caller's record unchanged.
std::uint16_t SysProfileChecksum(const SysProfile& record) {
    SysProfile copy = record;
    RecordPut16(copy.bytes, kSysProfileChecksumOffset, 0);
    return fd::CalcCRC16(copy.bytes, kSysProfileSize, 0);
}

// Gives the reason a record is refused, or an empty string when it passes. It expects unscrambled
// bytes, because the checksum is taken over the clear record.
const char* SysProfileFault(const SysProfile& record) {
    if (RecordGet16(record.bytes, kSysProfileChecksumOffset) != SysProfileChecksum(record))
        return "its checksum does not match";
    if (RecordGet32(record.bytes, 1068) != 0) return "a reserved field is not zero";
    std::uint32_t bits = RecordGet32(record.bytes, 0);
    float version;
    std::memcpy(&version, &bits, sizeof version);
    // The four bytes are read as a float, so 0x40600000 gives 3.5 and passes. A NaN fails both
    // comparisons and is reported as out of range.
    return version >= 1.0f && version < 100.0f ? "" : "its format version is out of range";
}

bool CheckSysProfile(const SysProfile& record) { return !*SysProfileFault(record); }

// A nonzero volume finds the file by folder number; volume 0 finds it by the path in folderName.
// Reading does not verify the checksum, so the caller has to run SysProfileFault on the result.
Result SysProfileReadWrite(std::uint16_t volume, std::uint32_t folder, const char* folderName,
                           SysProfile* record, bool read) {
    if (!record) return fd::kFileErrBadArgument;
    CFIDFile file;
    Result r;
    if (volume != 0) {
        r = OpenIn(file, volume, folder, "ConfMap", fd::fsRead | fd::fsWrite, !read);
    } else {
        std::string path = folderName ? folderName : "";
        // Adds the separator only where it is missing: both "C:\X" and "C:\X\" lead to
        // "C:\X\ConfMap", and an empty folder name leaves the bare file name.
        if (!path.empty() && path.back() != '\\') path += '\\';
        path += "ConfMap";
        r = file.SetPathC(path.c_str());
        if (r == 0) r = file.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite);
        if (r == fd::kFileErrNotFound && !read) {
            r = file.Create();
            if (r == 0) r = file.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite);
        }
    }
    if (r != 0) return r;
    if (read) {
        std::int32_t n = kSysProfileSize;
        r = file.Read(record->bytes, &n);
        if (r == fd::kFileErrEOF) r = 0;  // a short record is accepted
        // Only the bytes that Read reported are unscrambled; the rest of the record did not come
        // from the file.
        if (n > 0) ScrambleBytes(record->bytes, std::size_t(n), kSysProfileScrambleKey);
    } else {
        // The field must be zero while the sum is taken, as SysProfileChecksum assumes. The
        // caller's record keeps the new checksum and stays readable, since only the copy is
        // scrambled.
        RecordPut16(record->bytes, kSysProfileChecksumOffset, 0);
        RecordPut16(record->bytes, kSysProfileChecksumOffset, fd::CalcCRC16(record->bytes, kSysProfileSize, 0));
        SysProfile scrambled = *record;
        ScrambleBytes(scrambled.bytes, kSysProfileSize, kSysProfileScrambleKey);
        if (file.Seek(0, fd::kSeekStart) != 0) r = fd::kFileErrSeek;
        if (r == 0) r = file.Write(scrambled.bytes, kSysProfileSize);
        // Cuts off whatever a longer earlier file had beyond the record.
        if (r == 0) r = file.SetEOF(kSysProfileSize);
        if (r == 0) r = file.Commit();
    }
    Result c = file.Close(read ? 0 : 1);
    // The file is closed even after a failure, and the earlier error takes precedence over one
    // from Close.
    return r ? r : c;
}

void InitStatsRecord(StatsRecord* record) {
    std::memset(record->bytes, 0, kStatsSize);
    RecordPut32(record->bytes, 0, NowSeconds());
    RecordPut16(record->bytes, 4, 1);
}

Result StatsReadWrite(std::uint16_t volume, std::uint32_t folder, StatsRecord* record, bool read) {
    if (!record) return fd::kFileErrBadArgument;
    // Defaults go in before the file is opened, so a caller whose file is missing gets the error
    // together with a usable fresh record.
    if (read) InitStatsRecord(record);
    CFIDFile file;
    Result r = OpenIn(file, volume, folder, "Stats", read ? fd::fsRead : fd::fsRead | fd::fsWrite, !read);
    if (r != 0) return r;
    if (read) {
        std::int32_t n = kStatsSize;
        r = file.Read(record->bytes, &n);
        if (r == fd::kFileErrEOF) r = 0;
    } else {
        r = file.Write(record->bytes, kStatsSize);
        if (r == 0) r = file.SetEOF(kStatsSize);
        if (r == 0) r = file.Commit();
    }
    Result c = file.Close(read ? 0 : 1);
    return r ? r : c;
}

int TakeServerLock(std::uint16_t volume, std::uint32_t folder) {
    // A repeated call succeeds without taking the lock again.
    if (gLockFd >= 0) return 1;
    CFIDFile file;
    if (OpenIn(file, volume, folder, "ServLock", fd::fsRead | fd::fsWrite, true) != 0) return 0;
    char host[260];
    if (file.GetFullNameC(host, sizeof host) != 0) return 0;
    file.Close(0);
    std::string lin;
    if (platform::ResolveHostPath(host, lin) != 0) return 0;
    // The lock is tied to this open file, so the descriptor must stay open as long as the store is
    // in use; the system drops the lock when the process ends.
    int d = ::open(lin.c_str(), O_RDWR | O_CLOEXEC);
    if (d < 0) return 0;
    // A second server on the same store finds the lock taken and refuses to start.
    if (::flock(d, LOCK_EX | LOCK_NB) != 0) {
        ::close(d);
        return 0;
    }
    gLockFd = d;
    return 1;
}

void ReleaseServerLock() {
    if (gLockFd < 0) return;
    ::flock(gLockFd, LOCK_UN);
    ::close(gLockFd);
    // Back to -1, so that TakeServerLock can take the lock anew.
    gLockFd = -1;
}

// A store is new when both .fid files exist but neither ConfMap nor UserDir does. A name that
// cannot be resolved counts as absent.
int IsNewStore() {
    std::string root = FidPostOfficeFolder();
    if (root.empty()) return 0;
    auto has = [&](const char* name) {
        std::string host = FidHostPath(root) + "\\" + name;
        std::string lin;
        return platform::ResolveHostPath(host, lin) == 0 && FidOps().Exists(lin);
    };
    return has("master.fid") && has("volume.fid") && !has("ConfMap") && !has("UserDir") ? 1 : 0;
}

// Reads at most max - 1 bytes: with max 10000 the chunks are 4096, 4096 and 1807, 9999 in all. A
// longer file is cut there and still returns 0.
Result ReadWholeFile(fd::CFile* file, std::string* out, std::size_t max) {
    if (!file || !out || max == 0) return fd::kFileErrBadArgument;
    out->clear();
    // Remembers who opened the file: one that was open on entry stays open, though its position
    // has moved.
    bool opened = false;
    if (!file->IsOpen()) {
        if (Result r = file->Open(fd::fsRead, fd::kShareReadWrite)) return r;
        opened = true;
    }
    file->Seek(0, fd::kSeekStart);
    char buf[4096];
    Result r = 0;
    while (out->size() + 1 < max) {
        std::int32_t n = std::int32_t(std::min<std::size_t>(sizeof buf, max - 1 - out->size()));
        r = file->Read(buf, &n);
        try {
            // Appended before the result is checked, because the last, shorter chunk can arrive
            // together with the end-of-file code.
            out->append(buf, std::size_t(n));
        } catch (const std::bad_alloc&) {
            r = fd::kFileErrNoMemory;
            break;
        }
        if (r != 0) break;
    }
    if (r == fd::kFileErrEOF) r = 0;
    if (opened) file->Close(0);
    return r;
}

Result ReadSystemVolumeFile(const char* folderName, const char* name, std::string* out) {
    // The system volume's FID id, or the primary volume before the table is loaded.
    std::int16_t ref = GetVolumeRef(SystemVolume());
    const std::uint16_t volume = ref == kVolumeNotMounted ? kFidPrimaryVolume : std::uint16_t(ref);
    // A root folder of zero means none is known yet, and the fixed folder number is used instead.
    const std::uint32_t root = SystemRootFolder() ? SystemRootFolder() : kFidPostOfficeNumber;
    CFIDFile file;
    if (Result r = file.Attach(volume, root, 0)) return r;
    if (folderName && folderName[0]) {
        if (Result r = file.EnterFolderC(folderName)) return r;
    }
    if (Result r = file.SetLeafNameC(name, false)) return r;
    return ReadWholeFile(&file, out, 10000);
}

// The caller owns the new object and gives it back through DeleteFIDFile.
Result CreateFIDFile(CFIDFile** file) {
    if (!file) return fd::kFileErrBadArgument;
    *file = NewCFIDFile();
    return *file ? 0 : 1002;
}

void DeleteFIDFile(CFIDFile* file) { delete file; }

// Turns the spec's table volume into the volume id that Attach expects. The file is only placed,
// not opened.
Result AttachFIDFile(CFIDFile* file, const ObjSpec& spec) {
    if (!file) return fd::kFileErrBadArgument;
    std::int16_t ref = GetVolumeRef(spec.volume);
    if (ref == kVolumeNotMounted) return fd::kFileErrBadDrive;
    return file->Attach(std::uint16_t(ref), spec.fileNumber, 0);
}

Result FidQueryVolume(std::int16_t volume, std::uint32_t* folder) {
    if (!folder) return fd::kFileErrBadArgument;
    std::int16_t ref = GetVolumeRef(volume);
    FidNode* node;
    Result r = FidGetNode(&node, std::uint16_t(ref), kFidPostOfficeNumber);
    if (r == fd::kFileErrNotFound) return kErrNoFolder;
    if (r != 0) return r;
    *folder = node->number;
    return 0;
}

// folder is both input and output: the parent's number goes in and the named child's comes out. It
// keeps its old value on failure.
Result GetDirID(std::int16_t volume, std::uint32_t* folder, ConstStringPtr name) {
    if (!folder || !name) return fd::kFileErrBadArgument;
    // name[0] is the length, so the search starts at the byte after it. A colon is only reported;
    // the lookup goes on.
    if (std::memchr(name + 1, ':', name[0])) ConsolePrintf("GetDirID: Colon in component %#s\n", name);
    CFIDFile file;
    if (file.Attach(std::uint16_t(GetVolumeRef(volume)), *folder, 0) != 0) return kErrNoFolder;
    if (file.EnterFolder(name) != 0 || !file.Node()) return kErrNoFolder;
    *folder = file.Node()->number;
    return 0;
}

int MakeFolderSpec(std::int16_t volume, ObjSpec* spec) {
    if (!spec) return -1;
    std::uint32_t folder;
    if (FidQueryVolume(volume, &folder) != 0) return -1;
    static const unsigned char kC[] = {1, 'C'};
    // Starts from the volume's top folder and replaces its number with that of the subfolder "C".
    // The spec is filled only after this, so a failed lookup leaves it untouched.
    if (GetDirID(volume, &folder, kC) != 0) return -1;
    std::memset(spec, 0, sizeof *spec);
    spec->volume = volume;
    spec->fileNumber = folder;
    SetObjSpecName(*spec, "ENInfo");
    spec->kind = 2;
    return 0;
}

Result FidGetPath(std::int16_t volume, std::uint32_t fileNumber, ConstStringPtr name, char* dest,
                  std::size_t max) {
    if (!dest || max == 0) return fd::kFileErrBadArgument;
    dest[0] = 0;
    CFIDFile file;
    if (Result r = file.Attach(std::uint16_t(GetVolumeRef(volume)), fileNumber, 0)) return r;
    // Without a name the result is the path of fileNumber itself.
    if (name && name[0]) {
        if (Result r = file.SetLeafName(name, false)) return r;
    }
    return file.GetFullNameC(dest, max);
}

Result FidGetFileName(const ObjSpec& spec, StringPtr dest) {
    if (!dest) return fd::kFileErrBadArgument;
    dest[0] = 0;
    CFIDFile file;
    if (Result r = AttachFIDFile(&file, spec)) return r;
    return file.GetLeafName(dest);
}

Result FidFromPath(const char* path, std::uint16_t* volumeId, std::uint32_t* fileNumber) {
    if (!path) return fd::kFileErrBadArgument;
    CFIDFile file;
    if (Result r = file.SetPathC(path)) return r;
    return file.GetFileID(volumeId, fileNumber, nullptr);
}

Result VolumeFromPath(const char* path, std::int16_t* volume) {
    if (!volume) return fd::kFileErrBadArgument;
    std::uint16_t id;
    std::uint32_t number;
    if (Result r = FidFromPath(path, &id, &number)) return r;
    // The path yields a volume id, while callers want the position in the volume table, where 0
    // means not found.
    int n = FindVolumeByRef(std::int16_t(id));
    if (n == 0) return fd::kFileErrBadDrive;
    *volume = std::int16_t(n);
    return 0;
}

Result SpecFromPath(const char* path, ObjSpec* spec) {
    if (!spec) return fd::kFileErrBadArgument;
    std::int16_t volume;
    if (Result r = VolumeFromPath(path, &volume)) return r;
    CFIDFile file;
    if (Result r = file.SetPathC(path)) return r;
    std::uint32_t number;
    // Cleared before GetFileID, which writes the name straight into the spec; clearing later would
    // erase it.
    std::memset(spec, 0, sizeof *spec);
    if (Result r = file.GetFileID(nullptr, &number, spec->name)) return r;
    spec->volume = volume;
    spec->fileNumber = number;
    spec->kind = 6;
    return 0;
}

void GetMsgString(int id, StringPtr dest) {
    if (!dest) return;
    char text[256];
    // Message numbers are one higher than the ids passed in: id 0 looks up message 1.
    LookupMessage(0, id + 1, text, sizeof text);
    std::size_t n = std::strlen(text);
    // The buffer limits the text to 255 characters, which just fits the length byte. dest needs
    // room for 256 bytes and gets no terminating zero.
    dest[0] = std::uint8_t(n);
    std::memcpy(dest + 1, text, n);
}

// Returns after logging, so the code behind a failed assertion keeps running.
void ServerAssert(const char* text) {
    // Waiting for the operator here would stop every task: the failure is logged instead.
    DBPrint("ASSERT FAILURE: %s\n", text ? text : "");
}

void StaggerPosition(int n, std::int16_t* left, std::int16_t* top, int width) {
    // Steps are 82 across and 50 down, with at least one column. Width 500 gives 6 columns, so n =
    // 7 lands in column 1 of row 1: left 112, top 65.
    int columns = width <= 0 ? 5 : std::max(1, width / 82);
    if (left) *left = std::int16_t((n % columns) * 82 + 30);
    if (top) *top = std::int16_t((n / columns) * 50 + 15);
}

// Letters come out in table order, not bit order: 0xC00 gives "SF". Bits without an entry are
// skipped. dest must hold 18 bytes, for 17 letters and the end mark.
void FormatFlagLetters(std::uint32_t flags, char* dest) {
    static const struct {
        std::uint32_t bit;
        char letter;
    } kLetters[] = {{0x1, 'A'},    {0x2, 'M'},    {0x4, 'D'},    {0x8, 'C'},     {0x10, 'E'},  {0x20, 'W'},
                    {0x40, 'I'},   {0x80, '@'},   {0x100, 'd'},  {0x200, 'R'},   {0x800, 'S'}, {0x400, 'F'},
                    {0x1000, 'O'}, {0x2000, 'c'}, {0x4000, 'v'}, {0x10000, 'H'}, {0x8000, 'a'}};
    if (!dest) return;
    char* p = dest;
    for (const auto& l : kLetters)
        if (flags & l.bit) *p++ = l.letter;
    *p = 0;
}

const char* InitProductName() {
    std::snprintf(gProductName, sizeof gProductName, "%s", "Tarnwick");
    return gProductName;
}

}  // namespace tw::kernel
