// The resource compiler: reads resource sources (see resources/README.md for
// the language) and builds the resource container a program embeds.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tw/foundation/ResContainer.h"

namespace tw::rezc {

class Compiler {
public:
    // Compiles a source file, following its includes; false when it has errors.
    bool CompileFile(const std::string& path);
    // Compiles source text; name is used in messages, files are found from baseDir.
    bool CompileText(const std::string& text, const std::string& name, const std::string& baseDir);
    // Checks the strings against each other: no two declarations share a string id, and
    // no list string lies where a known result code looks for its text. False with errors.
    bool Check();
    // The container bytes; false with an error when it cannot be built.
    bool Finish(std::vector<std::uint8_t>* out);

    // "file:line: message" for each error found so far.
    const std::vector<std::string>& Errors() const { return errors_; }
    // The data of a resource with that id compiled so far (type as the container keeps it), or null.
    const std::string* Find(std::uint32_t type, std::int32_t id) const {
        auto it = data_.find({type, id});
        return it == data_.end() ? nullptr : &it->second;
    }
    // Every file read (sources and the files they name).
    const std::vector<std::string>& Dependencies() const { return deps_; }

    struct StringDecl {
        std::string what;  // "list 161 index 3", "string 2701", "code 4105"
        std::string where; // "file:line"
        std::string text;
    };

private:
    friend class Parser;
    void Error(const std::string& where, const std::string& message) { errors_.push_back(where + ": " + message); }

    foundation::ContainerWriter writer_;
    std::multimap<std::uint32_t, StringDecl> strings_;  // by string id
    std::set<std::int32_t> codes_;                      // codes with a text of their own
    std::vector<std::pair<std::int32_t, std::int32_t>> known_;  // result-code ranges that may occur
    std::map<std::pair<std::uint32_t, std::int32_t>, std::string> ids_;      // (type, id) -> where
    std::map<std::pair<std::uint32_t, std::string>, std::string> names_;     // (type, name) -> where
    std::map<std::pair<std::uint32_t, std::int32_t>, std::string> data_;  // numbered resources' data
    std::vector<std::string> errors_;
    std::vector<std::string> deps_;
    std::set<std::string> including_;
};

// The C++ source that embeds a container in a program and registers it at start-up.
std::string EmbedSource(const std::vector<std::uint8_t>& bytes);

}  // namespace tw::rezc
