// Result codes of the file library (0 is success). The disk files, the
// file-system layer, the resource files and the server's FID files all
// return these.
#pragma once

#include "tw/Types.h"

namespace tw::foundation {

enum : Result {
    kFileErrMedia = 4101,         // hardware or media error
    kFileErrDiskFull = 4102,      // disk full, write fault
    kFileErrNameTooLong = 4103,   // name or path too long, or an output buffer too small
    kFileErrNotOpen = 4104,       // file not open
    kFileErrNotFound = 4105,      // file or folder not found; no name set
    kFileErrExists = 4106,        // already exists
    kFileErrEOF = 4107,           // end of file; no more entries; short read
    kFileErrNoMemory = 4108,      // out of memory
    kFileErrCancelled = 4109,     // the user cancelled the file dialog
    kFileErrNotSupported = 4110,  // operation not supported by this kind of file
    kFileErrOpenFailed = 4111,    // open failed
    kFileErrCannotMake = 4112,    // cannot make the entry; no unique name left
    kFileErrSystem = 4113,        // other system error
    kFileErrBusy = 4115,          // the file is open, or its state cannot be reset
    kFileErrNotSameDevice = 4116, // not the same device
    kFileErrAccess = 4117,        // access denied, sharing or lock violation
    kFileErrBadName = 4118,       // invalid name, no leaf name, drive index out of range
    kFileErrBadDrive = 4119,      // invalid drive
    kFileErrNotFolder = 4120,     // not a folder
    kFileErrNoResources = 4121,   // too many open files, no system resources left
    kFileErrWriteProtected = 4123,
    kFileErrBadArgument = 4125,   // bad argument, or not available on this object
    kFileErrNetwork = 4126,
    kFileErrBadFormat = 4127,
    kFileErrSeek = 4128,          // seek failed
};

}  // namespace tw::foundation
