// twscript's steps on objects: a request with a body built from fields, its
// reply's result checked and a word of it kept in a variable, and the data
// replies of an open object collected into a file until its end of data.
//
//   call CODE FIELD... [expect RC] [save VAR OFFSET] [busy RC]
//                                  (a reply with result busy RC repeats the call 50 ms later)
//       FIELD: wN=V (16-bit at N), lN=V (32-bit), bN=V (byte), sN=TEXT (Pascal string; '_'
//       stands for a blank), fN=PATH:START:COUNT (bytes of a file); V is a number or $VAR.
//       Waits for the reply of CODE; save keeps its 16-bit word at OFFSET as VAR.
//   post CODE FIELD...
//       The request with its body; no reply awaited.
//   await CODE FIELD... [save VAR OFFSET]
//       Waits for a reply of CODE whose fields hold the values given (sN=TEXT: the Pascal
//       string at N), others passing by.
//   collect OBJID FILE
//       Waits for the end of data (24) of OBJID, writing each data reply (8) of it to FILE as
//       the data type, index and fourth word (16-bit each) and the 524 bytes after them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace twscript {

using Vars = std::map<std::string, long>;

struct ObjectStep {
    std::vector<std::string> fields;  // call: the body's fields
    std::string save;                 // call: the variable
    int saveOffset = -1;
    int busy = 0;                     // call: a result that means "not now": the call goes again
    std::string objId;                // collect: the object (a number or $VAR)
    std::string file;                 // collect: where the replies go
};

// Whether verb is one of these steps.
bool IsObjectVerb(const std::string& verb);
// Reads the step's words after the verb (expect is left to the caller): false on a bad word.
bool ParseObjectStep(const std::string& verb, std::vector<std::string> words, ObjectStep& step, int* code,
                     bool* checkResult, int* expect);
// Fills body for a call: false (with *error) when a field is bad or a file cannot be read.
bool BuildObjectBody(const ObjectStep& step, const Vars& vars, std::uint8_t* body, std::string* error);
// A reply during a collect: true once the object's end of data came. Writes the data replies.
bool CollectReply(const ObjectStep& step, const Vars& vars, int code, const std::uint8_t* body);
// Whether a reply's body holds the values of the step's fields.
bool MatchReply(const ObjectStep& step, const Vars& vars, const std::uint8_t* body);
// After the reply of a call: keeps the saved word.
void SaveFromReply(const ObjectStep& step, Vars& vars, const std::uint8_t* body);

}  // namespace twscript
