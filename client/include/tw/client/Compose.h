// Writing mail: the name records an address entry inserts, the quotation a
// reply carries into its new message, and the request that makes a reply or
// a forward and takes the new message as a live object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tw/Types.h"
#include "tw/client/CSendReply.h"
#include "tw/styled/CStyledText.h"

namespace tw::client {

inline constexpr int kNameRecordSize = 58;

// Reply kinds of the reply commands.
enum ReplyKind : int { kReplySender = 0, kReplyAll = 1, kReplyOnlySender = 2, kReplyConference = 3 };

// The name record of a name the user typed (host text): the name (wire characters, at most 39)
// with id 0 and the person kind, for the server to look up by user id; an empty array of
// zeros for an empty name.
std::array<std::uint8_t, kNameRecordSize> NameRecordFor(const std::string& name);

// The text and styles a reply quotes, and whose words they are.
struct QuoteScrap {
    std::vector<std::pair<std::string, styled::StyleRec>> pieces;  // text in host characters
    std::string author;
    bool Empty() const { return pieces.empty(); }
};

// The range [start, end) of a body, run by run, with the author.
QuoteScrap CopyQuote(const styled::CStyledText& body, std::int32_t start, std::int32_t end, const std::string& author);

// Puts the quotation at the start of a body: the header "^1 writes:\r\n" (form of string list
// 1300, ^1 the author) and the quoted pieces with the quoted face on, then the closing form
// with it off. The number of characters inserted (0 when the store refused them).
std::int32_t InsertQuotation(styled::CStyledText& body, const QuoteScrap& quote, const std::string& headerForm,
                             const std::string& closingForm);

// Marks a forward's body: every run of the forwarded text takes the quoted face, and a plain empty
// line goes before it for the forwarder's note. The characters inserted (0 for an empty body or
// when the store refused).
std::int32_t MarkForwarded(styled::CStyledText& body);

// A reply (25) or forward (24) request: on success the new message the server made becomes a
// live object (holding the quotation, when one was given) and `done` hears of its ObjID; on
// failure `done` hears the code (and alerts it when no `done` was given).
class CReplyRequest : public CSendReply {
public:
    CReplyRequest(int code, QuoteScrap quote, std::function<void(Result, std::int16_t)> done);
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override;
    void TimedOut(CTWApp& app) override;

private:
    QuoteScrap quote_;
    std::function<void(Result, std::int16_t)> done_;
    bool forward_;
};

// The reply or forward request body: ObjID, index -1, the reply kind.
std::vector<std::uint8_t> EncodeReplyRequest(std::int16_t objId, int kind);

}  // namespace tw::client
