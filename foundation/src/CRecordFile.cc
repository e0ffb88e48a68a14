/*
 * Reads typed records from a stream into one reusable buffer. Each record has a four-byte header,
 * a big-endian type and then a length, followed by its data. Open must come first: it consumes the
 * first record without padding and then switches ReadRecord to records padded to an even length.
 */
#include "tw/foundation/CRecordFile.h"

#include "FailedCheck.h"
#include "tw/foundation/Handles.h"

namespace tw::foundation {

namespace {
constexpr const char* kSource = "CRECFILE";
constexpr std::int16_t kPaddedVersion = 3;
}  // namespace

CRecordFile::CRecordFile() {
    fBuffer = NewHandle(kInitialBuffer);
    // The handle stays locked between calls so that fData remains usable; it is unlocked only
    // while the buffer grows.
    fData = static_cast<unsigned char*>(HLock(fBuffer, nullptr));
    fCapacity = fData ? kInitialBuffer : 0;
}

CRecordFile::~CRecordFile() { DisposeHandle(&fBuffer); }

int CRecordFile::Open(CStream* in) {
    if (!TWF_ASSERT(in != nullptr, "In!=NULL", kSource)) return -1;
    fIn = in;
    fVersion = 0;
    std::int32_t type = 0, length = 0;
    if (fIn->SetPosition(0, kFromStart) != 0 || !ReadRecord(&type, &length)) return -1;
    fVersion = kPaddedVersion;
    return 0;
}

bool CRecordFile::Fill(void* dst, std::int32_t count) {
    std::int32_t n = count;
    return fIn->Read(dst, &n) == 0 && n == count;
}

// The returned pointer leads into the shared buffer, so the next call may overwrite or move the
// data. On failure type and length are left alone.
const unsigned char* CRecordFile::ReadRecord(std::int32_t* type, std::int32_t* length) {
    if (!fIn || !fBuffer) return nullptr;
    unsigned char header[4];
    if (!Fill(header, 4)) return nullptr;
    const auto recordType = static_cast<std::int16_t>((header[0] << 8) | header[1]);
    const std::int32_t recordLength = (header[2] << 8) | header[3];
    // A padded record of length 5 takes 6 bytes from the stream but still reports 5.
    const std::int32_t toRead = recordLength + ((fVersion == kPaddedVersion && (recordLength & 1)) ? 1 : 0);

    // A record never runs past the end of its stream.
    if (toRead > fIn->GetSize() - fIn->GetPosition()) return nullptr;

    if (static_cast<std::uint32_t>(toRead) > fCapacity) {
        HUnlock(fBuffer, 0);
        const Result rc = SetHandleSize(fBuffer, static_cast<std::uint32_t>(toRead));
        // Locked again before rc is examined, so after a failed resize the old block and its
        // capacity remain in use.
        fData = static_cast<unsigned char*>(HLock(fBuffer, nullptr));
        if (!fData) {
            fCapacity = 0;
            return nullptr;
        }
        if (rc != 0) return nullptr;
        fCapacity = static_cast<std::uint32_t>(toRead);
    }
    if (toRead > 0 && !Fill(fData, toRead)) return nullptr;
    *type = recordType;
    *length = recordLength;
    return fData;
}

}  // namespace tw::foundation
