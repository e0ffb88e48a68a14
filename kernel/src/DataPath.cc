/*
 * Turns numeric result codes into text and supplies the data path configured in TWSERVER.INI. The
 * path is read on first use and then kept in file-level variables, with a default name taken from
 * the message table when the setting is absent. Later calls use the stored value until
 * ResetDataPathCache forces a new read.
 */
#include "tw/kernel/DataPath.h"

#include <cstring>
#include <string>

#include "tw/kernel/Log.h"
#include "tw/platform/Profile.h"

namespace tw::kernel {
namespace {

struct ErrorText {
    Result code;
    const char* text;
};

constexpr ErrorText kTexts[] = {
    {0, "no error"},
    {4101, "read error"},
    {4102, "write error"},
    {4103, "buffer overflow"},
    {4104, "object is not open"},
    {4105, "object does not exist"},
    {4106, "object already exists"},
    {4107, "end of data encountered"},
    {4108, "insufficient memory"},
    {4109, "cancelled by user"},
    {4110, "not implemented"},
    {4111, "cannot open object"},
    {4112, "cannot create object"},
    {4113, "error during operation"},
    {4114, "resource fork not supported"},
    {4115, "object is already open"},
    {4116, "operation crosses volumes"},
    {4117, "access denied"},
    {4118, "invalid data"},
    {4119, "specified volume does not exist"},
    {4120, "object is not a valid directory"},
    {4121, "program or system limit exceeded"},
    {4122, "volume type is not supported"},
    {4123, "volume file information is READ-ONLY"},
    {4124, "system file information is READ-ONLY"},
    {4125, "internal program error (bad arguments, memory corrupt, etc.)"},
    {4126, "network (file system) error"},
    {4127, "cannot load/run program"},
    {4128, "seek failed (bad handle?)"},
};

std::string gDefaultName;
std::string gPath;
bool gPathRead = false;

}  // namespace

const char* FileErrorText(Result code) {
    for (const ErrorText& t : kTexts) {
        if (t.code == code) return t.text;
    }
    return "unknown error";
}

const char* GetDefaultPostOffice() {
    // An empty result is not remembered as found, so the lookup is repeated on the next call.
    if (gDefaultName.empty()) {
        char name[32];
        LookupMessage(0, 2702, name, sizeof name);
        gDefaultName = name;
    }
    return gDefaultName.c_str();
}

const char* GetPostOfficePath() {
    if (!gPathRead) {
        // One byte more than accepted, to tell a value that fits from one that was cut.
        char value[kMaxPostOfficePath + 2];
        std::uint32_t n = platform::GetPrivateProfileString("TWSetup", "TWPO", GetDefaultPostOffice(),
                                                            value, sizeof value, "TWSERVER.INI");
        // The two spare bytes hold one excess character and the terminator, so a cut value still
        // comes out longer than the limit.
        if (n > kMaxPostOfficePath) {
            ConsolePrintf("The data path (TWPO in TWSERVER.INI) is longer than %u characters; "
                          "it is refused.\n",
                          unsigned(kMaxPostOfficePath));
            gPath.clear();
        } else {
            gPath.assign(value, n);
        }
        // Set after a refusal too, so the message appears once and later calls return an empty
        // path.
        gPathRead = true;
    }
    return gPath.c_str();
}

Result CopyPostOfficePath(char* dest, std::size_t max) {
    const char* path = GetPostOfficePath();
    std::size_t n = std::strlen(path);
    // max does not count the terminator: dest needs max + 1 bytes, and a path of exactly max
    // characters fits.
    if (n > max) {
        dest[0] = 0;
        return 4103;
    }
    std::memcpy(dest, path, n + 1);
    return 0;
}

// Pointers returned earlier by the two getters must not be used after this.
void ResetDataPathCache() {
    gDefaultName.clear();
    gPath.clear();
    gPathRead = false;
}

}  // namespace tw::kernel
