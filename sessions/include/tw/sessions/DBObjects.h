// Database forms opened by a session: a form item whose form number is a
// database form (8000 to 8999) opens as a database result (object type 19); its
// query runs as a transaction of the extension the form names, and the result
// streams to the client from the background sender, one part a round, as data
// replies (the part id as the data type) ended by the end of data.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

// Lets the database extensions' call-backs answer for the current session (its user's names,
// kind, groups, time left and home).
void InstallDBSessionData();

// Runs the form ocb (opened from an item of parent) when it is a database form: the OCB
// becomes a result of type 19 with its stream. 0 also for any other object; 1030 without the
// database right, or DBRunStoredForm's code.
Result OpenDBForm(kernel::OCB& ocb, kernel::OCB& parent);
// The reserved ObjID of the open request that runs a calling server's database query.
inline constexpr std::int16_t kGatewayQueryObjID = -4;
// Opens the database query of a calling server (ObjID -4) into a new result object of type 19
// whose parts stream from the background sender: the extension is the one the definition of
// the session's gateway names. 1081 for a session that is no calling server's, 1069 when no
// extension has that name, else DBGatewayQuery's or the open's code.
Result OpenGatewayQuery(kernel::OCB** ocb);
// True when the OCB is a database result of this server.
bool IsDBResult(const kernel::OCB& ocb);
// True for the result list of an extension other than the built-in search: the client shows
// it on the form it was asked with (told as a form document, type 17), *form that form's
// number (0 for a calling server's query, which has none). The search's result is a list of
// items (type 19).
bool DBResultShownOnForm(const kernel::OCB& ocb, std::uint16_t* form);
// One round of the background sender for a database result: at most one part goes out; the
// end of data follows the last (or a bad answer of the extension). The send's result.
Result SendDBStep(kernel::OCB& ocb);
// Opening item index of a database result that holds a unique-id record there (and no hit):
// the record is fetched from the extension as a new query of the result's form
// (DBFetchRecord), whose result opens as a new result object. False when objId names no such
// result and item; true with *r: 0 and *ocb, 1014 for a result asked with no form or whose
// transaction ended, else the extension's or the open's code.
bool OpenDBRecord(std::int32_t objId, std::int32_t index, kernel::OCB** ocb, Result* r);
// Whether the background sender's next round for the database result has something to send:
// *ready is false while its extension answers that nothing is ready yet (the round would
// only poll). 0, or 1014 for an OCB that is no database result.
Result DBBackgroundReady(kernel::OCB& ocb, bool* ready);
// Where hit index of a database result was found: the extension's record text of the hit (the
// built-in search: the path of its folder) appended to the Pascal string path. 0; 1014 for an
// OCB that is no database result or whose transaction has ended; 1020 for no such hit; the
// extension's code.
Result DBHitLocation(kernel::OCB& ocb, std::int32_t index, StringPtr path);
// Puts part partId (n bytes of data, the client's index, end on its last block) into the
// running transaction of a database result: 0 or the extension's code; 1014 for another
// object or a result whose transaction has ended; 1017 for a part id below 1000.
Result PutResultPart(kernel::OCB& ocb, int partId, const void* data, std::int32_t n, std::int32_t index, bool end);
// A name the client inserts into the result (a 58-byte name record, index its place) goes to
// the extension as a name record: 0, 1014 when the result has no transaction, 1020 for a
// record of another size, or the extension's result.
// replace: the name takes the place of the name at index (an update of the name in place).
Result PutResultName(kernel::OCB& ocb, const std::uint8_t* data, std::int32_t n, std::int32_t index,
                     bool replace = false);
// The name at index of one of the result's name lists was removed: the extension is told. 0,
// 1014 when the result has no transaction, 1020 for a bad index, or the extension's result.
Result RemoveResultName(kernel::OCB& ocb, std::int32_t index);
// Ends the transaction of a database result that closes (nothing for another OCB).
void CloseDBResult(kernel::OCB& ocb);
// Ends the transactions of the session's database results (at the session's end).
void DBSessionEnds(kernel::SessionRecord& session);

}  // namespace tw::sessions
