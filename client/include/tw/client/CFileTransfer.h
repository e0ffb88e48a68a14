// File transfer: uploads (request 21, then the file's bytes in data requests
// 10) and downloads (request 22, then data blocks 8 and the end of data 24).
// A download is written to a temporary file beside its target and renamed
// only when every byte has arrived; a cut link leaves no file under the
// target's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::comm {
class CTWP;
}

namespace tw::client {

class CTWApp;

enum class TransferStatus { kIdle, kRunning, kDone, kFailed };

class CFileTransfer {
public:
    CFileTransfer();
    ~CFileTransfer();
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // Downloads item index of the open container objId (or attachment index of the open message
    // objId) into the Linux path; done, when given, hears the download's result once it ends. 0,
    // 1010 when offline, 4106 while a download runs, a file code when the temporary file cannot
    // be made or the send's code (done is then not called).
    // sizeHint, when known (an entry's kilobytes), is the size shown until the server's answer
    // gives the exact one.
    Result Download(CTWApp& app, std::int16_t objId, std::int16_t index, const std::string& path,
                    std::function<void(Result)> done = {}, std::uint64_t sizeHint = 0);
    // Uploads the file at the Linux path into the open container objId under name (at most
    // 31 characters). 0, 1010 offline, 4106 while an upload runs, 4105 no such file, 4118
    // a file of 4 GB or more or a name too long.
    Result Upload(CTWApp& app, std::int16_t objId, const std::string& path, const std::string& name);
    // The periodic work: the busy counter and sending the upload's next blocks.
    void Idle(CTWApp& app);
    // Sends upload blocks while the link has free buffers; the blocks of one call leave the
    // device together. Driven (from the idle work, not from within the link's own receiving),
    // it also runs the link's rounds that write the blocks and free their buffers.
    void Pump(CTWApp& app, bool drive = false);
    // Asks the user whether a running transfer may stop; true when none runs or the user agrees.
    bool MayStop(CTWApp& app);
    // Stops every transfer: a download's temporary file is removed. The status becomes failed
    // with 1027 for a transfer that was running.
    void Stop(CTWApp& app);

    // The download's reply (22 or 42).
    bool DownloadReply(CTWApp& app, int code, const std::uint8_t* body, int length);
    // A data block (8) or the end of data (24) of the download object.
    void DownloadData(CTWApp& app, int code, const std::uint8_t* body, int length);
    // The upload's reply (21 or 27).
    bool UploadStarted(CTWApp& app, int code, const std::uint8_t* body, int length);
    // A reply 10 that ends the running upload; false when it is not the upload's.
    bool UploadReply(CTWApp& app, int code, const std::uint8_t* body, int length);
    // A download the server sends on its own: true when a temporary object takes it.
    bool UnsolicitedDownload(CTWApp& app, const std::uint8_t* body, int length);
    // Folder where unsolicited downloads go (default: the working folder).
    void SetInbox(const std::string& folder) { inbox_ = folder; }
    const std::string& Inbox() const { return inbox_; }
    // Whether a name the server gives may name a file in the inbox: not empty, no "." or "..",
    // no slash and no NUL (nothing that leaves the folder).
    static bool SafeFileName(const std::string& name);

    TransferStatus DownloadStatus() const { return downStatus_; }
    Result DownloadResult() const { return downResult_; }
    std::uint64_t BytesReceived() const { return received_; }
    std::uint64_t BytesExpected() const { return expected_; }
    const std::string& DownloadPath() const { return downPath_; }
    TransferStatus UploadStatus() const { return upStatus_; }
    Result UploadResult() const { return upResult_; }
    std::uint64_t BytesSent() const { return sent_; }
    std::uint64_t UploadSize() const { return upSize_; }
    // Object id and index of the item the last upload made.
    std::int16_t UploadedIndex() const { return upIndex_; }
    bool Running() const { return downStatus_ == TransferStatus::kRunning || upStatus_ == TransferStatus::kRunning; }

private:
    // The blocks of one pump, on the link.
    void PumpBlocks(comm::CTWP* link, bool drive);
    void EndDownload(CTWApp& app, Result result);
    void EndUpload(Result result);
    Result BeginDownloadFile(const std::string& path);
    // Writes the blocks held for the temporary file: 0 or the file's code.
    Result FlushDownload();

    // Download.
    TransferStatus downStatus_ = TransferStatus::kIdle;
    Result downResult_ = 0;
    std::string downPath_, tempPath_, inbox_ = ".";
    int tempFd_ = -1;
    std::vector<std::uint8_t> held_;  // blocks not yet written, up to kHeldBytes
    std::int16_t downId_ = 0;
    std::uint64_t received_ = 0, expected_ = 0;
    std::function<void(Result)> downDone_;
    // Upload.
    TransferStatus upStatus_ = TransferStatus::kIdle;
    Result upResult_ = 0;
    std::FILE* upFile_ = nullptr;
    std::int16_t upId_ = 0, upIndex_ = 0;
    std::uint64_t sent_ = 0, upSize_ = 0;
    bool upSending_ = false, upLastSent_ = false;
};

}  // namespace tw::client
