// The rules of form documents and messages that do not depend on a window:
// field updates to the server, option bytes, item-record requests, template
// choice, quotation and placement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::client {

// Field types of a field update.
enum FieldType : std::int32_t {
    kFldText = 0,
    kFldCheck = 6,
    kFldShort = 7,
    kFldLong = 14,
    kFldData = 101,
    kFldNone = 110,
    kFldRawData = -1,
};

inline constexpr int kFieldUpdateCode = 9;
inline constexpr std::size_t kMaxInlineField = 232;    // a field update's most bytes after its head
inline constexpr std::size_t kMaxFieldData = 65000;    // the most a data field sends
inline constexpr Result kAlertDataTooLarge = 4058;
inline constexpr Result kAlertRowTooHigh = 4051;
inline constexpr int kMaxFieldRow = 1024;

// The field type for a property id and data kind (a check box is always type 6); an unknown
// kind gives -1 and an unknown property the property id + 1000, each with a log line.
std::int32_t PropToFldType(int propId, int dataKind, bool checkBox = false);

// A field's value as the form holds it.
struct FieldValue {
    std::string text;                  // host characters (type 0)
    std::int32_t number = 0;           // types 6, 7, 14
    bool enumeration = false;          // type 14 that fits 16 bits goes as type 7
    std::vector<std::uint8_t> data;    // types 101 and -1
};

// One field update: the message (head words in host order as the link carries them, the
// type and value most significant byte first as the object stores them) and what follows it
// through the document's data-sending operation (long text or data), if anything: it goes
// into the field's datum after the bytes the update stored (its type word, and a text's
// length byte), so followingAt is where the first of it lands.
struct FieldUpdate {
    std::vector<std::uint8_t> message;
    std::vector<std::uint8_t> followingData;
    bool followingIsText = false;
    std::size_t followingAt = 0;
};

// Builds the update of field `fieldId`, row `index`; 0, or 4058 (nothing to send) for data
// over 65,000 bytes, or 1017 for a type that has no encoding.
Result EncodeFieldUpdate(std::int16_t objId, std::int32_t fieldId, std::int32_t index, std::int32_t type,
                         const FieldValue& value, FieldUpdate& out);

// The two option bytes of a message: priority, sensitivity and receipts.
struct MessageOptions {
    std::uint8_t first = 0, second = 0;
    int Priority() const { return first >> 5; }
    int Sensitivity() const { return (first >> 2) & 7; }
};
// Whether a command is an option command: priority (300-302), sensitivity (308-311), receipts
// and the further delivery options (316-322).
bool IsOptionCommand(std::int32_t command);
// Applies an option command (300-302, 308-311, 316-322) to the bytes; false for any other command.
bool ApplyOptionCommand(std::int32_t command, MessageOptions& options);
// Whether the menu item of an option command shows a check mark.
bool OptionChecked(std::int32_t command, const MessageOptions& options);
// The option update message (code 9, kind 3): the object id, 3, 0, then the two option bytes,
// where the server's update handler reads them.
std::vector<std::uint8_t> EncodeOptionUpdate(std::int16_t objId, const MessageOptions& options);

// The 126-byte record of an item-record request: the first 70 bytes of the item information,
// index -1 at byte 120, the object id at 122.
std::vector<std::uint8_t> ItemRecordFor(const std::uint8_t* itemInfo70, std::int16_t objId);
// Send (flag 0) or unsend (1), code 26: the target (the record's id when at least 1, else own), index, flag.
std::vector<std::uint8_t> EncodeSendRequest(const std::vector<std::uint8_t>& record, std::int16_t ownId, int flag);
// Forward, code 24: object id and index.
std::vector<std::uint8_t> EncodeForwardRequest(const std::vector<std::uint8_t>& record, std::int16_t ownId);

// Template resource type of a form id: "TWuf" for 128 to 7999, else "TWft".
const char* TemplateTypeFor(std::int32_t formId);
// The template to load: (type, id) by the rule above with form id 0 as 141; failing that
// ("TWfs", id); failing that ("TWft", 95). False when none exists.
bool ChooseTemplate(std::int32_t formId, const std::function<bool(const char* type, std::int32_t id)>& exists,
                    std::string& type, std::int32_t& id);
// The form id after the object's window style: 0 becomes 96 for styles 5 and 22.
std::int32_t FormIdForStyle(std::int32_t formId, int windowStyle);

// The split as a percentage of the window: (formH + 1) × 100 / (winH + 1), 101 without a height.
std::int32_t SplitPercent(std::int32_t formHeight, std::int32_t windowHeight);

// The attachment entry (64 bytes from offset 8) of an attachment reply body; false when the
// body is too short to hold it.
bool AttachmentEntry(const std::uint8_t* body, std::size_t length, std::uint8_t entry[64]);

// The range a reply quotes: the selection; an empty selection quotes the whole body when
// quoting was asked for, else nothing (an empty range).
std::pair<std::int32_t, std::int32_t> QuoteRange(std::int32_t selStart, std::int32_t selEnd, std::int32_t length,
                                                 bool withQuote);
// The line before a quotation: "^1 writes:\r\n" of the form with ^1 the author, line feeds removed.
std::string QuoteHeader(const std::string& author, const std::string& form = "^1 writes:\r\n");

}  // namespace tw::client
