/*
 * Prepares messages that answer or pass on others: name records, quotations, the marking of
 * forwarded text, and the request that opens a reply. CopyQuote cuts a stretch of styled text into
 * one piece per style run, and InsertQuotation and MarkForwarded work from such pieces, so that
 * fonts and sizes survive. CReplyRequest keeps a quote while the server is asked and hands it to
 * the message it creates from the answer.
 */
#include "tw/client/Compose.h"

#include <algorithm>
#include <cstring>

#include "Fields.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/comm/Charset.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

using detail::Put16;
using detail::Word;

namespace {
constexpr int kNameMax = 39;
constexpr int kNameKindOffset = 50;
constexpr std::uint8_t kPersonKind = 1;
}  // namespace

// "Ann" gives 3 in byte 0, the letters in wire characters in bytes 1 to 3, the kind in byte 50 and
// zeros elsewhere. Names are cut at 39 characters, and an empty name gives a record without even
// the kind.
std::array<std::uint8_t, kNameRecordSize> NameRecordFor(const std::string& name) {
    std::array<std::uint8_t, kNameRecordSize> record{};
    if (name.empty()) return record;
    const int n = std::min<int>(int(name.size()), kNameMax);
    record[0] = std::uint8_t(n);
    for (int i = 0; i < n; ++i) record[std::size_t(1 + i)] = comm::HostToWireChar(std::uint8_t(name[std::size_t(i)]));
    record[kNameKindOffset] = kPersonKind;
    return record;
}

// With runs starting at 0, 5 and 9 in a text of 12, the range 3 to 10 yields the pieces 3-5, 5-9
// and 9-10. start moves up as pieces are taken, so whatever lies between it and end is still to be
// copied.
QuoteScrap CopyQuote(const styled::CStyledText& body, std::int32_t start, std::int32_t end, const std::string& author) {
    QuoteScrap scrap;
    scrap.author = author;
    start = std::clamp(start, 0, body.nText());
    // Uses the start already clamped, so a reversed range becomes an empty one.
    end = std::clamp(end, start, body.nText());
    const styled::RunRec* runs = body.Runs();
    for (std::int32_t i = 0; i < body.nRuns() && start < end; ++i) {
        const std::int32_t runEnd = i + 1 < body.nRuns() ? runs[i + 1].StartCh : body.nText();
        if (runEnd <= start) continue;
        const std::int32_t pieceEnd = std::min(runEnd, end);
        scrap.pieces.emplace_back(body.Substring(start, pieceEnd), body.RunStyle(i));
        start = pieceEnd;
    }
    // text outside every run (a store without runs) keeps the first style
    if (start < end) scrap.pieces.emplace_back(body.Substring(start, end), body.StyleAt(start));
    return scrap;
}

// Returns how many characters were put in at the front of the body. The header carries the quoted
// face like the quotation itself, the closing line does not.
std::int32_t InsertQuotation(styled::CStyledText& body, const QuoteScrap& quote, const std::string& headerForm,
                             const std::string& closingForm) {
    if (quote.Empty()) return 0;
    std::int32_t at = 0;
    auto put = [&](const std::string& text, styled::StyleRec style, bool quoted) {
        if (text.empty()) return;
        style.Face = quoted ? std::uint16_t(style.Face | styled::kFaceQuoted) : std::uint16_t(style.Face & ~styled::kFaceQuoted);
        // The count copied along belongs to the store the style was taken from.
        style.RefCount = 0;
        // The position advances only after a successful insertion, so a piece that fails is left
        // out and the next one takes its place.
        if (body.InsertTextWithStyle(at, text.data(), std::int32_t(text.size()), style) == 0)
            at += std::int32_t(text.size());
    };
    // the lines around it in the quoted text's font and size, plain
    styled::StyleRec frame = quote.pieces.front().second;
    frame.Face = 0;
    frame.r = frame.g = frame.b = 0;
    put(QuoteHeader(quote.author, headerForm), frame, true);
    for (const auto& [text, style] : quote.pieces) put(text, style, true);
    put(QuoteHeader(quote.author, closingForm), frame, false);
    return at;
}

std::int32_t MarkForwarded(styled::CStyledText& body) {
    const std::int32_t n = body.nText();
    if (n == 0) return 0;
    // Copied before anything changes, because setting styles below can alter the runs being
    // walked.
    const QuoteScrap forwarded = CopyQuote(body, 0, n, "");
    // the forwarded text, run by run, takes the quoted face
    std::int32_t at = 0;
    for (const auto& [text, style] : forwarded.pieces) {
        styled::StyleRec quoted = style;
        quoted.Face = std::uint16_t(quoted.Face | styled::kFaceQuoted);
        quoted.RefCount = 0;
        const std::int32_t end = at + std::int32_t(text.size());
        if (body.SetStyleRange(at, end, quoted, styled::kMaskFace) != 0) return 0;
        at = end;
    }
    // before it a line of its own for the forwarder's note, plain, in the forwarded text's font
    styled::StyleRec plain = forwarded.pieces.front().second;
    plain.Face = 0;
    plain.r = plain.g = plain.b = 0;
    plain.RefCount = 0;
    // Done last: an earlier insertion would shift the text by one against the positions counted
    // above. The result is the length of the new line, or 0 when it could not be added.
    return body.InsertTextWithStyle(0, "\r", 1, plain) == 0 ? 1 : 0;
}

std::vector<std::uint8_t> EncodeReplyRequest(std::int16_t objId, int kind) {
    std::vector<std::uint8_t> body(6);
    Put16(body.data(), 0, objId);
    Put16(body.data(), 2, -1);
    Put16(body.data(), 4, kind);
    return body;
}

CReplyRequest::CReplyRequest(int code, QuoteScrap quote, std::function<void(Result, std::int16_t)> done)
    : CSendReply({code}), quote_(std::move(quote)), done_(std::move(done)), forward_(code == kMsgForwardRequest) {}

bool CReplyRequest::Reply(CTWApp& app, int code, const std::uint8_t* body, int length) {
    // The base class goes first, as replyResult_ is read straight after it.
    CSendReply::Reply(app, code, body, length);
    Result r = replyResult_;
    std::int16_t id = 0;
    if (r == 0) {
        // An answer too short to hold an id leaves 0, which makes no message and ends as
        // kRcUnexpectedReply.
        id = length >= 4 ? Word(body, 2) : 0;
        // Shaped like the reply to opening an object, so that CreateServerObject can build the
        // message from it.
        std::uint8_t record[kOpenReplySize] = {};
        record[2] = std::uint8_t(length >= 6 ? Word(body, 4) : 4);
        Put16(record, 4, id);
        auto* made = id > 0 ? dynamic_cast<CMessage*>(app.CreateServerObject(nullptr, 0, record, kOpenReplySize)) : nullptr;
        if (made) {
            made->SetComposing(true);
            made->SetQuote(std::move(quote_));
            made->SetForwarded(forward_);
        }
        else r = kRcUnexpectedReply;
    }
    // A caller that gave done_ takes over the reporting of errors; the alert is for requests
    // without one. TimedOut follows the same rule.
    if (done_) done_(r, r == 0 ? id : 0);
    else if (r) foundation::QueueAlert(r, nullptr);
    return true;
}

void CReplyRequest::TimedOut(CTWApp& app) {
    if (done_) done_(kRcReplyTimeout, 0);
    else CSendReply::TimedOut(app);
}

}  // namespace tw::client
