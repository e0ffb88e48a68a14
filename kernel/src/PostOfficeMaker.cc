/*
 * Creates a new post office store under a given home folder. CreatePostOffice points TW_HOME at
 * that folder for the length of the call, and Build makes the store there, then fills it inside
 * one begin/end operation: system folders, profile, volume table, an optional directory,
 * statistics, lock file and network file. Each step runs only if the ones before it gave 0, and
 * the first error is what the caller gets. TW_HOME belongs to the whole process, so nothing else
 * should read it meanwhile.
 */
#include "tw/kernel/PostOfficeMaker.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "FidIO.h"
#include "FidPrivate.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/HostPath.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

// Points the installation home at a folder for the life of the object.
class HomeSwitch {
public:
    explicit HomeSwitch(const std::string& home) {
        const char* old = std::getenv("TW_HOME");
        // Tells a variable that was set but empty from one that was not set, which the destructor
        // must remove again. The text itself is copied before setenv, which may invalidate the
        // pointer from getenv.
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        // An empty home leaves TW_HOME as it is, and the store is made in the current
        // installation.
        if (!home.empty()) setenv("TW_HOME", home.c_str(), 1);
        ResetDataPathCache();
        platform::ForgetFolderListings();
    }
    ~HomeSwitch() {
        if (hadOld_)
            setenv("TW_HOME", old_.c_str(), 1);
        else
            unsetenv("TW_HOME");
        ResetDataPathCache();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

Result MakeFolders(const std::string& folder) {
    std::error_code ec;
    // This form reports failure through ec without throwing; a folder that exists already is no
    // error.
    std::filesystem::create_directories(folder, ec);
    return ec ? fd::LBMapErrno(ec.value()) : 0;
}

Result Build(const PostOfficeOptions& options) {
    const std::string po = FidPostOfficeFolder();
    if (po.empty()) return fd::kFileErrNotFound;
    // Checked before anything is created, so an existing store is refused untouched.
    if (FidOps().Exists(po + "/MASTER.FID") || FidOps().Exists(po + "/VOLUME.FID")) return fd::kFileErrExists;
    if (Result r = MakeFolders(po)) return r;
    if (Result r = FidMakeStore(po)) return r;
    if (Result r = FidInit(0)) return r;
    FidNode* root;
    if (Result r = FidGetNode(&root, kFidPrimaryVolume, kFidPostOfficeNumber)) return r;
    const std::uint32_t rootFolder = root->number;

    FidBeginOp();
    Result r = 0;
    std::uint32_t statsFolder = 0;
    for (const char* name : kSystemFolders) {
        CFIDFile f;
        r = f.Attach(kFidPrimaryVolume, rootFolder, 0);
        if (r == 0) r = f.SetLeafNameC(name, false);
        if (r == 0) {
            r = f.CreateFolder();
            // A folder that is already there counts as made, and its number can still be read
            // below.
            if (r == fd::kFileErrExists) r = 0;
        }
        if (r == 0 && std::strcmp(name, "Stats.Dir") == 0) statsFolder = f.Node()->number;
        if (r != 0) break;
    }
    if (r != 0) {
        FidAbortOp();
        return r;
    }

    // The system profile of a store in the current format.
    SysProfile profile;
    InitSysProfile(&profile);
    RecordPut16(profile.bytes, 1096, 4);      // post-office format version
    profile.bytes[1101] |= 0x40 | 0x20;        // current volume table; upgraded
    RecordPut16(profile.bytes, 992, 1);       // one group of network sessions
    profile.bytes[1108] |= 0x20;               // the system's own client (a Windows client) admitted
    r = SysProfileReadWrite(kFidPrimaryVolume, rootFolder, nullptr, &profile, false);

    // The volume table: the system volume, writable, online and mounted.
    if (r == 0) {
        VolumeTable table;
        table.count = 1;
        table.entries = new VolumeEntry[1]();
        VolumeEntry& e = table.entries[0];
        std::string label = options.label;
        if (label.empty()) label = FidFindVolume(kFidPrimaryVolume)->label;
        if (label.empty()) label = kUntitledVolume;
        // The label is stored as a length byte and then the characters without a terminator, at
        // most 32 bytes together: "MAIN" is stored as 4 and four letters.
        if (label.size() > 31) label.resize(31);
        e.label[0] = std::uint8_t(label.size());
        std::memcpy(e.label + 1, label.data(), label.size());
        e.volumeId = std::int16_t(kFidPrimaryVolume);
        e.flags = kVolWritable | kVolOnline | kVolMounted;
        r = VolumeTableReadWrite(std::int16_t(kFidPrimaryVolume), rootFolder, false, &table, true);
    }
    if (r == 0 && options.makeDirectory) r = options.makeDirectory(std::int16_t(kFidPrimaryVolume), rootFolder);
    if (r == 0) {
        StatsRecord stats;
        InitStatsRecord(&stats);
        r = StatsReadWrite(kFidPrimaryVolume, statsFolder, &stats, false);
    }
    // The server's lock file is there from the start: a server that refuses to start on the
    // store leaves it as it found it.
    if (r == 0) {
        CFIDFile lock;
        r = lock.Attach(kFidPrimaryVolume, rootFolder, 0);
        if (r == 0) r = lock.SetLeafNameC("ServLock", false);
        if (r == 0) r = lock.Create();
    }
    if (r == 0) {
        CFIDFile netInfo;
        r = netInfo.Attach(kFidPrimaryVolume, rootFolder, 0);
        if (r == 0) r = netInfo.SetLeafNameC("NetInfo", false);
        if (r == 0) r = netInfo.Create();
        if (r == 0) r = netInfo.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite);
        if (r == 0) {
            r = netInfo.WriteCString(kNewNetInfo);
            // The file is closed even after a failed write, whose error then takes precedence over
            // that of Close.
            Result c = netInfo.Close(1);
            if (r == 0) r = c;
        }
    }
    Result e = FidEndOp();
    // An error from ending the operation shows only if all steps succeeded.
    return r ? r : e;
}

}  // namespace

Result CreatePostOffice(const std::string& home, const PostOfficeOptions& options) {
    // Declared first and so destroyed last: the old TW_HOME comes back after the second FidForget.
    HomeSwitch use(home);
    FidForget();
    Result r = Build(options);
    FidForget();
    return r;
}

}  // namespace tw::kernel
