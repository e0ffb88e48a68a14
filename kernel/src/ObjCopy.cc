/*
 * Copies one stored object to a new one through a buffer the caller lends. The source is opened
 * and the destination created, then the file information and header go across, then the data fork
 * and the resource fork in two passes. One result code runs through all the steps, so the first
 * failure stops the copying but still reaches the closes at the end. A failed copy leaves no
 * destination behind.
 */
#include "tw/kernel/ObjCopy.h"

#include <cstring>

#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

Result ObjCopy(const ObjSpec& source, const ObjSpec& destination, void* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return 1016;
    OCB* src = nullptr;
    OCB* dst = nullptr;
    ObjSpec destSpec = destination;
    bool destMade = false;
    Result rc = ObjOpen(source, &src, 3, 0, 0);
    if (rc == 0) {
        rc = ObjCreateNew(destSpec, nullptr, &dst, nullptr, false, 0);
        // Set only when this call made the destination, so a failed create never leads to deleting
        // a file that was there before.
        destMade = rc == 0;
    }
    if (rc == 0) {
        foundation::CFileInfo info{};
        rc = ObjectStore().GetFileInfo(source, &info);
        if (rc == 0) rc = ObjectStore().SetFileInfo(destSpec, &info);
        if (rc == 0) {
            FileObjHeader& sh = FileHeaderOf(src->ofr);
            if (src->ofr->objType == kObjFile) {
                // A plain file keeps its information on disk: take it into the header block.
                sh.info.fileType = info.fileType;
                sh.info.creator = info.creator;
                sh.info.finderFlags = info.finderFlags;
                std::memcpy(sh.info.name, info.name, sizeof sh.info.name);
                sh.info.dataLength = src->ofr->dataForkLength;
                sh.info.rsrcLength = info.rsrcLength;
                sh.info.createDate = info.createDate;
                sh.info.modDate = info.modDate;
            }
            FileObjHeader& dh = FileHeaderOf(dst->ofr);
            dh.info = sh.info;
            dh.fileState = sh.fileState;
            dst->ofr->dataForkLength = dh.info.dataLength;
            dst->ofr->rsrcForkLength = dh.info.rsrcLength;
            dst->ofr->headerChanged = true;
        }
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int pass = 0; pass < 2 && rc == 0; ++pass) {
        std::int64_t length = pass == 0 ? src->ofr->dataForkLength : src->ofr->rsrcForkLength;
        // The resource fork starts at the next 1024 boundary after the data: 1500 data bytes give
        // base 2048, and in the one-file layout the 1024-byte header moves it to 3072.
        std::int64_t base = pass == 0 ? 0 : (std::int64_t(src->ofr->dataForkLength) + 1023) / 1024 * 1024;
        std::int64_t from = src->ofr->objType == kObjFile35 ? base + 1024 : (pass == 0 ? 0 : 0);
        std::int64_t to = dst->ofr->objType == kObjFile35 ? base + 1024 : 0;
        if (pass == 1 && src->ofr->objType == kObjFile) from = 0;  // its own fork
        while (length > 0 && rc == 0) {
            // With 5000 bytes left and a 2048-byte buffer the chunks are 2048, 2048 and 904.
            std::int32_t n = length < size ? std::int32_t(length) : size;
            // Positions are kept in 64 bits and checked here because the read and write below are
            // given 32-bit ones.
            if (from + n > 0x7FFFFFFF || to + n > 0x7FFFFFFF) {
                rc = 4121;
                break;
            }
            rc = ObjReadAt(src->ofr, std::int32_t(from), n, bytes);
            if (rc == 0) rc = ObjWriteAt(dst->ofr, std::int32_t(to), n, bytes);
            from += n;
            to += n;
            length -= n;
            if (currentSession) Sessions().PollSessionLink(*currentSession);
        }
        if (rc == 0 && pass == 0) {
            rc = ObjMarkPartial(src, 0);
            if (rc == 0 && src->ofr->objType == kObjFile && src->ofr->rsrcForkLength == 0) break;
            if (rc == 0) rc = ObjMarkPartial(dst, 1);
        }
    }
    // The close only logs a failed flush: flush first, so that a copy whose header could not
    // be written counts as failed.
    if (dst && rc == 0) rc = ObjFlush(dst, nullptr, nullptr);
    if (src) CloseObjDefault(src, kUnlinkNone);
    if (dst) {
        Result crc = CloseObjDefault(dst, kUnlinkNone);
        // A close error counts only when nothing failed earlier, so the first error is the one
        // returned.
        if (rc == 0) rc = crc;
    }
    if (rc != 0 && destMade) ObjectStore().DeleteFile(destSpec);
    return rc;
}

}  // namespace tw::kernel
