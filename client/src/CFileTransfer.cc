/*
 * Runs at most one download and one upload at a time, each a small state machine moved on by
 * server replies and, for uploads, by idle calls. A download collects blocks in a temporary file
 * and takes its real name only after the byte count matches the announced length. An upload waits
 * for the server's ID, then pumps blocks until the last one is marked, and finishes on a closing
 * reply. A started transfer ends through EndDownload or EndUpload, and the reply handlers first
 * check for kRunning, so messages that arrive late change nothing.
 */
#include "Fields.h"
#include "tw/client/CFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/comm/CommErrors.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CApp.h"
#include "tw/foundation/LBFile.h"

namespace tw::client {

using namespace detail;

namespace {

// Field offsets of the transfer messages (host order once the link converted them).
// The reply's object type and the resource fork's length are part of the layout; the
// transfer reads neither yet.
constexpr int kDownReplyId = 2, kDownReplyInfo = 8;
[[maybe_unused]] constexpr int kDownReplyType = 4;
// These offsets count from the start of the info record, not of the message. The record sits at 8
// in a download reply and at 6 in an upload request, so the data length is at 50 in the one and at
// 48 in the other.
constexpr int kInfoName = 10, kInfoDataLength = 42, kInfoSize = 58;
[[maybe_unused]] constexpr int kInfoRsrcLength = 46;
constexpr int kDataHead = 10;         // ObjID, fork, block, 0, length
constexpr int kUploadHead = 8;        // ObjID, fork, index, length
// The flag shares a 16-bit word with the block's length, so lengths must fit the low 15 bits: a
// last block of 100 bytes is sent as 0x8064.
constexpr std::uint16_t kLastBlock = 0x8000;
constexpr std::int16_t kForkData = 12;
constexpr int kMaxUploadData = comm::kMaxMessage - kUploadHead;
constexpr int kBlocksPerPump = 64;
constexpr int kBlocksQueued = 8;  // the most a link's window holds
constexpr std::size_t kHeldBytes = 65536;  // download blocks held before they are written


// Must be given errno before any other call can overwrite it.
Result FileCode(int e) { return foundation::LBMapErrno(e); }

// The live object of a running download: its data blocks and end of data go to file transfer.
class CDownloadObject : public CServerObject {
public:
    // The ID is the one from the server's reply, set directly so the object can be registered and
    // found under it.
    CDownloadObject(CTWApp& app, std::int16_t id) : CServerObject(ObjClass::kTempObj), app_(app) { id_ = id; }
    void Reply(int code, const std::uint8_t* body, int length) override {
        app_.Transfer().DownloadData(app_, code, body, length);
    }
    // The application stops file transfer before it tells the objects.

private:
    CTWApp& app_;
};

// The request of a download (22, 42) or an upload (21, 27): the reply goes to file
// transfer; without one the transfer stops.
class CTransferRequest : public CSendReply {
public:
    using Handler = bool (CFileTransfer::*)(CTWApp&, int, const std::uint8_t*, int);
    CTransferRequest(std::initializer_list<int> codes, Handler handler) : CSendReply(codes), handler_(handler) {}
    // The handler's own true or false is dropped: the reply counts as taken even when the transfer
    // had already ended.
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        CSendReply::Reply(app, code, body, length);
        (app.Transfer().*handler_)(app, code, body, length);
        return true;
    }
    // Stop works on both directions, whichever of them is running, and not only on the request
    // that timed out.
    void TimedOut(CTWApp& app) override {
        CSendReply::TimedOut(app);
        app.Transfer().Stop(app);
    }

private:
    Handler handler_;
};

}  // namespace

CFileTransfer::CFileTransfer() = default;

CFileTransfer::~CFileTransfer() {
    // A descriptor still open here means an unfinished download, so its partial file is removed;
    // the done callback isn't called.
    if (tempFd_ >= 0) {
        ::close(tempFd_);
        ::unlink(tempPath_.c_str());
    }
    if (upFile_) std::fclose(upFile_);
}

// The temporary file lies in the target's own directory, so the closing rename stays on one file
// system. No member changes until mkstemp succeeds, so a failure leaves the previous transfer's
// status and result as they were.
Result CFileTransfer::BeginDownloadFile(const std::string& path) {
    std::string pattern = path + ".partXXXXXX";
    std::string buf = pattern;
    int fd = mkstemp(buf.data());
    if (fd < 0) return FileCode(errno);
    tempFd_ = fd;
    tempPath_ = buf;
    held_.clear();
    // Room for the flush threshold plus one more message, since a block is appended before the
    // size is tested; the buffer then needn't reallocate.
    held_.reserve(kHeldBytes + comm::kMaxMessage);
    downPath_ = path;
    received_ = expected_ = 0;
    downStatus_ = TransferStatus::kRunning;
    downResult_ = 0;
    framework::gBusyCount = 50;
    return 0;
}

// A failure to start is told by the return value alone, without calling done. Once this returns 0,
// done is called when the download ends, with its final result. The size hint stands in for the
// expected length until the reply brings the real one.
Result CFileTransfer::Download(CTWApp& app, std::int16_t objId, std::int16_t index, const std::string& path,
                               std::function<void(Result)> done, std::uint64_t sizeHint) {
    if (app.State() != kStateLoggedIn) return kRcOffline;
    if (downStatus_ == TransferStatus::kRunning) return 4106;
    if (Result r = BeginDownloadFile(path)) return r;
    expected_ = sizeHint;
    downDone_ = std::move(done);
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, objId);
    Put16(body, 2, index);
    Result r = app.SendRequest(22, body, 12, std::make_unique<CTransferRequest>(std::initializer_list<int>{22, 42}, &CFileTransfer::DownloadReply));
    if (r) {
        // the caller hears this failure from the answer
        downDone_ = nullptr;
        // The status is already kRunning, so the normal ending removes the temporary file.
        EndDownload(app, r);
    }
    return r;
}

// Checks the server's answer and registers the object that will receive the data blocks. A true
// return means the reply was used, not that the download goes on: a refusal or a short record also
// ends in true.
bool CFileTransfer::DownloadReply(CTWApp& app, int code, const std::uint8_t* body, int length) {
    if (downStatus_ != TransferStatus::kRunning) return false;
    if (Word(body, 0) != 0) {
        EndDownload(app, Word(body, 0));
        return true;
    }
    if (length < kDownReplyInfo + kInfoSize) {
        EndDownload(app, 4118);
        return true;
    }
    downId_ = Word(body, kDownReplyId);
    expected_ = std::uint64_t(Long(body, kDownReplyInfo + kInfoDataLength));
    auto object = std::make_unique<CDownloadObject>(app, downId_);
    if (Result r = app.Objects().Add(std::move(object))) EndDownload(app, r);
    return true;
}

// Code 24 closes the download; a message with another code is read as a data block.
void CFileTransfer::DownloadData(CTWApp& app, int code, const std::uint8_t* body, int length) {
    if (downStatus_ != TransferStatus::kRunning) return;
    framework::gBusyCount = 50;
    if (code == 24) {
        // received_ also counts bytes still held in memory, so the totals can match before the
        // tail is written; EndDownload flushes it.
        if (received_ != expected_) {
            foundation::DebugPrintf("Download ended after %llu of %llu bytes\n", (unsigned long long)received_,
                                    (unsigned long long)expected_);
            EndDownload(app, 4118);
        } else {
            EndDownload(app, 0);
        }
        return;
    }
    if (length < kDataHead) return;
    // The top bit is masked off and not used as an end mark here: 0x8064 gives 100 bytes.
    int n = std::uint16_t(Word(body, 8)) & 0x7FFF;
    if (kDataHead + n > length) {
        foundation::DebugPrintf("Download block of %d bytes in a message of %d\n", n, length);
        EndDownload(app, 4118);
        return;
    }
    // Only the data fork goes into the file.
    if (Word(body, 2) != kForkData) return;
    // Tested before anything is kept: with 900 of 1000 bytes received, a block of 200 would make
    // 1100 and fails the download.
    if (received_ + std::uint64_t(n) > expected_) {
        EndDownload(app, 4118);
        return;
    }
    // The blocks go to the file some 64 KB at a time rather than a write each.
    held_.insert(held_.end(), body + kDataHead, body + kDataHead + n);
    received_ += std::uint64_t(n);
    if (held_.size() >= kHeldBytes)
        if (Result r = FlushDownload()) EndDownload(app, r);
}

// write may take only part of the data, so the loop continues from where it stopped and retries
// after a signal. The buffer is emptied only when all of it is written.
Result CFileTransfer::FlushDownload() {
    const std::uint8_t* p = held_.data();
    std::size_t left = held_.size();
    while (left > 0) {
        ssize_t w = ::write(tempFd_, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return FileCode(errno);
        }
        p += w;
        left -= std::size_t(w);
    }
    held_.clear();
    return 0;
}

// The order matters: flush, sync and close the temporary file, then rename it, so the target name
// doesn't appear before its contents are complete. The status leaves kRunning first, which makes a
// nested call return at once.
void CFileTransfer::EndDownload(CTWApp& app, Result result) {
    if (downStatus_ != TransferStatus::kRunning) return;
    downStatus_ = result ? TransferStatus::kFailed : TransferStatus::kDone;
    if (tempFd_ >= 0) {
        // Skipped when the download has already failed, so a failed flush isn't tried again on the
        // way out.
        if (result == 0) result = FlushDownload();
        held_.clear();
        if (result == 0 && ::fsync(tempFd_) != 0) result = FileCode(errno);
        ::close(tempFd_);
        tempFd_ = -1;
    }
    // An existing file at the target path is replaced in one step.
    if (result == 0 && ::rename(tempPath_.c_str(), downPath_.c_str()) != 0) result = FileCode(errno);
    if (result) {
        ::unlink(tempPath_.c_str());
        // The status set at the top was provisional; the flush, sync or rename may have failed
        // since.
        downStatus_ = TransferStatus::kFailed;
    }
    downResult_ = result;
    std::int16_t id = downId_;
    downId_ = 0;
    if (id > 0 && app.Objects().Find(id)) {
        app.Objects().Close(id);
        // Nothing is sent after kLinkFailed, which Stop also passes, because the link can't be
        // relied on then.
        if (app.State() == kStateLoggedIn && result != comm::kLinkFailed) {
            std::uint8_t body[comm::kMaxMessage] = {};
            Put16(body, 0, id);
            app.SendRequest(12, body, 4, nullptr);
        }
    }
    if (result && result != comm::kLinkFailed) foundation::QueueAlert(result, nullptr);
    // Called last, when the status and members are settled, so the callback may itself start the
    // next download.
    if (auto done = std::move(downDone_)) {
        // A moved-from std::function has an unspecified value, so it's emptied before the callback
        // can store a new one.
        downDone_ = nullptr;
        done(result);
    }
}

Result CFileTransfer::Upload(CTWApp& app, std::int16_t objId, const std::string& path, const std::string& name) {
    if (app.State() != kStateLoggedIn) return kRcOffline;
    if (upStatus_ == TransferStatus::kRunning) return 4106;
    // The name field runs from 10 to 42 in the info record: one count byte and at most 31
    // characters.
    if (name.size() > 31) return 4118;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kRcFileNotFound;
    // The length travels in a 32-bit field.
    if (std::uint64_t(st.st_size) >= 0xFFFFFFFFull) return 4118;
    upFile_ = std::fopen(path.c_str(), "rb");
    if (!upFile_) return FileCode(errno);
    upSize_ = std::uint64_t(st.st_size);
    sent_ = 0;
    upSending_ = upLastSent_ = false;
    upStatus_ = TransferStatus::kRunning;
    upResult_ = 0;
    std::uint8_t body[comm::kMaxMessage] = {};
    Put16(body, 0, objId);
    Put16(body, 4, 6);
    std::uint8_t* info = body + 6;
    info[kInfoName] = std::uint8_t(name.size());
    std::memcpy(info + kInfoName + 1, name.data(), name.size());
    Put32(info, kInfoDataLength, std::uint32_t(upSize_));
    framework::gBusyCount = 50;
    // The 64 bytes are the 6-byte head and the 58-byte info record.
    Result r = app.SendRequest(21, body, 64, std::make_unique<CTransferRequest>(std::initializer_list<int>{21, 27}, &CFileTransfer::UploadStarted));
    if (r) EndUpload(r);
    return r;
}

bool CFileTransfer::UploadStarted(CTWApp& app, int code, const std::uint8_t* body, int length) {
    if (upStatus_ != TransferStatus::kRunning) return false;
    if (Word(body, 0) != 0) {
        EndUpload(Word(body, 0));
        return true;
    }
    upId_ = Word(body, 2);
    upIndex_ = length >= 6 ? Word(body, 4) : 0;
    // Blocks may go only from here on, since each one carries the ID and index just received.
    upSending_ = true;
    Pump(app);
    return true;
}

// Does nothing before the server's answer or after the last block, so it can be called at any idle
// moment.
void CFileTransfer::Pump(CTWApp& app, bool drive) {
    if (upStatus_ != TransferStatus::kRunning || !upSending_ || upLastSent_) return;
    comm::CTWP* link = app.Link();
    if (!link || app.State() != kStateLoggedIn) return;
    framework::gBusyCount = 50;
    // The blocks of one pump leave the device together.
    comm::CDLink* line = link->Link();
    line->GatherOutput(true);
    PumpBlocks(link, drive);
    // Sending may have cost the application its link, so the line is touched again only if the
    // same link is still in place.
    if (app.Link() == link) line->GatherOutput(false);
}

void CFileTransfer::PumpBlocks(comm::CTWP* link, bool drive) {
    comm::CDLink* line = link->Link();
    // The link writes one queued packet and frees one written buffer a round: driven, the
    // pump runs those rounds itself, so a whole batch goes out in one call.
    auto room = [&] {
        // Without drive, only the space already free is used; with it, one link round is run to
        // free a buffer before giving up.
        if (line->TxFree() > 0) return true;
        return drive && line->Idle() == 0 && line->TxFree() > 0;
    };
    bool sentLast = false;
    for (int i = 0; i < kBlocksPerPump && !sentLast && room(); ++i) {
        std::uint8_t body[comm::kMaxMessage] = {};
        std::size_t n = std::fread(body + kUploadHead, 1, kMaxUploadData, upFile_);
        // A short read is normal at the end of the file; only a stream error ends the upload.
        if (n < std::size_t(kMaxUploadData) && std::ferror(upFile_)) {
            EndUpload(4101);
            return;
        }
        // Measured against the size taken at the start. An empty file still sends one block, with
        // 0 bytes and a length word of 0x8000, so the server gets its end mark.
        bool last = sent_ + n >= upSize_;
        Put16(body, 0, upId_);
        Put16(body, 2, kForkData);
        Put16(body, 4, upIndex_);
        Put16(body, 6, std::int32_t(n | (last ? kLastBlock : 0)));
        if (Result r = link->SendWithLength(10, body, kUploadHead + int(n), false)) {
            EndUpload(r);
            return;
        }
        sent_ += n;
        sentLast = last;
    }
    // The packets still queued go to the device now rather than one per idle call.
    for (int k = 0; drive && k < kBlocksQueued && line->Idle() == 0; ++k) {
    }
    if (sentLast) upLastSent_ = true;
}

// Accepts the closing reply only after the last block was sent and only for this upload's ID;
// otherwise false leaves the message to the caller.
bool CFileTransfer::UploadReply(CTWApp& app, int code, const std::uint8_t* body, int length) {
    if (upStatus_ != TransferStatus::kRunning || !upLastSent_ || length < 4 || Word(body, 2) != upId_) return false;
    EndUpload(Word(body, 0));
    return true;
}

void CFileTransfer::EndUpload(Result result) {
    if (upFile_) std::fclose(upFile_);
    upFile_ = nullptr;
    upStatus_ = result ? TransferStatus::kFailed : TransferStatus::kDone;
    upResult_ = result;
    upSending_ = false;
    // kLinkFailed is left without an alert here, so a stopped transfer ends quietly.
    if (result && result != comm::kLinkFailed) foundation::QueueAlert(result, nullptr);
}

// Keeps the name a single entry directly under the inbox. A zero byte is refused too, as it would
// cut the path short when passed on as a C string.
bool CFileTransfer::SafeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool CFileTransfer::UnsolicitedDownload(CTWApp& app, const std::uint8_t* body, int length) {
    if (downStatus_ == TransferStatus::kRunning || Word(body, 0) != 0 || length < kDownReplyInfo + kInfoSize)
        return false;
    // The file takes the name the server gives, in the inbox; names that could leave it are refused.
    const std::uint8_t* info = body + kDownReplyInfo;
    // The count byte could claim more than the field holds, so it's capped at 31.
    int n = info[kInfoName] > 31 ? 31 : info[kInfoName];
    std::string name(reinterpret_cast<const char*>(info + kInfoName + 1), std::size_t(n));
    if (!SafeFileName(name)) return false;
    if (BeginDownloadFile(inbox_ + "/" + name)) return false;
    DownloadReply(app, 22, body, length);
    // DownloadReply returns true even when it ended the download, so the status tells whether it
    // really started.
    return downStatus_ == TransferStatus::kRunning;
}

void CFileTransfer::Idle(CTWApp& app) {
    // Held while a transfer runs, then lowered by one each idle call, so the busy state fades over
    // up to 50 calls.
    if (framework::gBusyCount > 0 && !Running()) --framework::gBusyCount;
    Pump(app, true);
}

// Only asks; the caller does the stopping. Nothing is asked when no transfer runs or the
// application is quitting.
bool CFileTransfer::MayStop(CTWApp& app) {
    if (!Running() || app.Quitting()) return true;
    return foundation::ShowMessageBox("Tarnwick", "A file transfer is running. Stop it?", foundation::BoxButtons::kYesNo,
                                      foundation::BoxIcon::kQuestion) == foundation::kIdYes;
}

void CFileTransfer::Stop(CTWApp& app) {
    if (downStatus_ == TransferStatus::kRunning) EndDownload(app, comm::kLinkFailed);
    if (upStatus_ == TransferStatus::kRunning) EndUpload(comm::kLinkFailed);
}

}  // namespace tw::client
