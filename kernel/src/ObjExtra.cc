// External folders, uploads, attachment deletion and the FID file helpers of
// the object layer.
#include <cstring>

#include "tw/kernel/Attachment.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::kernel {

namespace fd = tw::foundation;

// Fills the open folder's header counts and, for a real folder, its private storage map with one
// LBFileInfo per entry. ReadFolderItemRec later finds entry i at i times that size, so the records
// must stay packed and in walk order.
Result ReadExternalFolder(OCB* ocb, std::int16_t volume) {
    if (!ocb || !ocb->ofr) return 4104;
    // The OCB may hold a map from an earlier read; it is released before the field is reset, or
    // its storage would be lost.
    if (smLoaded(ocb->privateSM)) smDispose(&ocb->privateSM, 1);
    ocb->privateSM = StorageMap{};
    std::memset(ocb->ofr->header, 0, kDirHeaderSize);
    DirHeader& h = DirHeaderOf(ocb->ofr);
    Result rc = 0;
    if (volume == kVolumeListA || volume == kVolumeListB) {
        VolumeTable* table = ServerVolumeTable();
        int counted = 0, count = 0;
        if (table && table->entries) {
            FindVolumes(table);
            count = table->count;
            for (int i = 0; i < count; ++i) {
                const VolumeEntry& e = table->entries[i];
                if (e.label[0] && e.volumeId != kVolumeNotMounted) ++counted;
            }
        }
        h.count1 = std::uint16_t(count);
        // Entries without a label or not mounted: with 5 entries of which 3 qualify, count1 is 5
        // and count3 is 2.
        h.count3 = std::uint16_t(count - counted);
    } else {
        CFIDFile* file = nullptr;
        rc = CreateFIDFile(&file);
        if (rc == 0) rc = file->Attach(std::uint16_t(GetVolumeRef(volume)), ocb->ofr->spec.fileNumber, 0);
        bool made = false;
        if (rc == 0) {
            rc = smNew(0, 4096, &ocb->privateSM);
            made = rc == 0;
        }
        std::uint16_t folders = 0, files = 0;
        if (rc == 0) {
            fd::LBFileInfo info;
            PString name;
            for (Result walk = file->FindFirst(&info, name); rc == 0; walk = file->FindNext(&info, name)) {
                // End of file is the normal end of the walk and leaves rc at 0; other codes become
                // the result.
                if (walk == fd::kFileErrEOF) break;
                if (walk != 0) {
                    rc = walk;
                    break;
                }
                if (info.attributes & fd::kLBAttrFolder)
                    ++folders;
                else
                    ++files;
                // Writing at the map's current length appends the record; a failed write ends the
                // loop through its rc test.
                rc = smWrite(&ocb->privateSM, std::int32_t(ocb->privateSM.length), sizeof info, 0, &info);
            }
            file->FindClose();
        }
        if (file) DeleteFIDFile(file);
        if (rc != 0) {
            // A partly filled map is dropped, and the counts stay at the zeros set above.
            if (made) smDispose(&ocb->privateSM, 1);
        } else {
            h.count1 = folders;
            h.count2 = files;
        }
    }
    h.objType = kObjExternalFolder;
    return rc;
}

// Adds one chunk at the object's current end, so the chunks of a part must arrive in order. A
// final chunk of any part but 12 closes the OCB, so part 12 has to be sent before it and the
// caller must not use the OCB afterwards.
Result ObjAppendUpload(const void* data, std::int32_t n, bool final, int part, OCB* ocb, int unlinkFrom,
                       bool closeOnFailure) {
    if (!ocb || !ocb->ofr) return 4104;
    OFR* ofr = ocb->ofr;
    Result rc = 0;
    if (n < 0) rc = 4107;
    std::int64_t at = 0;
    if (rc == 0) {
        if (ofr->objType == kObjFile) {
            at = part == 12 ? ofr->rsrcForkLength : ofr->dataForkLength;
        } else {
            std::int32_t length = 0, header = 0;
            rc = ObjDataLength(ofr, &length, &header);
            at = (std::int64_t(length) + header + 1023) / 1024 * 1024;
            // The one-file layout takes the exact end instead of the rounded one, so chunks follow
            // without gaps: header 1024 and 700 bytes so far give 1724.
            if (ofr->objType == kObjFile35) at = std::int64_t(header) + ofr->dataForkLength;
        }
    }
    if (rc == 0 && at + n > 0x7FFFFFFF) rc = 4121;
    if (rc == 0) rc = ObjWriteAt(ofr, std::int32_t(at), n, data);
    if (rc == 0) {
        // Counters and lengths move only after the write succeeded, so a failed chunk leaves the
        // next position unchanged.
        if (currentSession) currentSession->uploaded += std::uint32_t(n);
        ocb->uploaded += std::uint32_t(n);
        if (ofr->objType == kObjFile && part == 12)
            ofr->rsrcForkLength += std::uint32_t(n);
        else if (ofr->objType == kObjFile || ofr->objType == kObjFile35)
            ofr->dataForkLength += std::uint32_t(n);
        else if (ofr->objType == kObjText)
            ofr->dataLength += std::uint32_t(n);
        if (ofr->objType == kObjFile || ofr->objType == kObjFile35) {
            FileObjHeader& fh = FileHeaderOf(ofr);
            // The header's copy of the fork lengths has to follow the OFR's, since GetObjFileInfo
            // and ObjCopy read lengths from the header.
            fh.info.dataLength = ofr->dataForkLength;
            fh.info.rsrcLength = ofr->rsrcForkLength;
        }
        ofr->headerChanged = true;
        if (!final) return 0;
        if (part == 12) return ObjMarkPartial(ocb, 1);
        ocb->partialState = 0;
        if (ofr->objType == kObjFile || ofr->objType == kObjFile35) FileHeaderOf(ofr).fileState = kFileComplete;
        return CloseObjDefault(ocb, unlinkFrom);
    }
    ReportBadFID(ofr->spec, "Upload failure", rc);
    // The upload's own error is returned whatever the close gives; without closeOnFailure the OCB
    // stays open and is still the caller's.
    if (closeOnFailure) CloseObjDefault(ocb, unlinkFrom);
    return rc;
}

// Removes the record at index and then drops the reference to its file. The record goes first, so
// when dropping the reference fails the error is returned but the record is already gone.
Result DeleteAttachments(OCB* ocb, std::int32_t index) {
    if (!ocb || !ocb->ofr || !ObjTypeHas(ocb->objType, kTypeInMemory)) return 1008;
    AttachmentRec rec{};
    std::int32_t i = index;
    if (Result rc = ObjSetData(ocb, &i, &rec, kAttRead)) {
        ErrorLog("Getting att rec", rc);
        return rc;
    }
    ObjSpec spec{};
    spec.volume = rec.volume;
    spec.fileNumber = rec.fileNumber;
    std::memcpy(spec.name, rec.name, sizeof spec.name);
    if (spec.name[0] > 31) spec.name[0] = 31;
    spec.kind = std::int16_t(rec.objType);
    // A file with an open OFR is refused before anything is changed.
    if (FindOFR(spec, 0) || FindOFR(spec, 1)) return 1021;
    // ObjSetData takes the index by pointer, so it is set afresh for the second call.
    i = index;
    if (Result rc = ObjSetData(ocb, &i, nullptr, kAttDelete)) {
        ErrorLog("Deleting att rec", rc);
        return rc;
    }
    // A file two documents share goes with the last of them.
    Result rc = ObjServices().DropFileReference(spec);
    if (rc) ErrorLog("Deleting attachment", rc);
    return rc;
}

// True as soon as one attachment record carries kAttPartial. A record that cannot be read ends the
// search with false, the same answer as no flagged record.
bool ObjHasFlaggedData(OCB* ocb) {
    if (!ocb || !ocb->ofr || !ObjTypeHas(ocb->objType, kTypeDocParts)) return false;
    std::int32_t count = DocHeaderOf(ocb->ofr).count7;
    for (std::int32_t i = 0; i < count; ++i) {
        AttachmentRec rec{};
        std::int32_t index = i;
        if (ObjSetData(ocb, &index, &rec, kAttRead) != 0) return false;
        if (rec.flags & kAttPartial) return true;
    }
    return false;
}

Result ReadParentItemRec(OCB* ocb, ItemRec& dest) {
    if (!ocb || !ocb->parentOfr || ocb->itemIndex < 0) return 1015;
    std::uint32_t offset = 0;
    return ReadItemRec(*ocb->parentOfr, ocb->itemIndex, &offset, dest);
}

// The copy keeps the source's leaf name in the target folder. Both file objects start as null and
// are released on every path, including when only the first could be made.
Result FidCopyFile(const ObjSpec& spec, std::int16_t volume, std::uint32_t folder) {
    CFIDFile* from = nullptr;
    CFIDFile* to = nullptr;
    Result rc = CreateFIDFile(&from);
    if (rc == 0) rc = CreateFIDFile(&to);
    if (rc == 0) rc = AttachFIDFile(from, spec);
    if (rc == 0 && spec.name[0]) rc = from->SetLeafName(spec.name, false);
    if (rc == 0) rc = to->Attach(std::uint16_t(GetVolumeRef(volume)), folder, 0);
    if (rc == 0 && spec.name[0]) rc = to->SetLeafName(spec.name, false);
    if (rc == 0) rc = from->CopyTo(to);
    if (from) DeleteFIDFile(from);
    if (to) DeleteFIDFile(to);
    return rc;
}

// With a null or empty name no leaf is set, and the rename applies to what the folder number
// itself refers to.
Result FidSetFileName(std::int16_t volume, std::uint32_t folder, ConstStringPtr name, ConstStringPtr value) {
    CFIDFile* file = nullptr;
    Result rc = CreateFIDFile(&file);
    ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    if (name) std::memcpy(spec.name, name, std::size_t(name[0] > 31 ? 31 : name[0]) + 1);
    if (rc == 0) rc = AttachFIDFile(file, spec);
    if (rc == 0 && spec.name[0]) rc = file->SetLeafName(spec.name, false);
    if (rc == 0) rc = file->Rename(value);
    if (file) DeleteFIDFile(file);
    return rc;
}

}  // namespace tw::kernel
