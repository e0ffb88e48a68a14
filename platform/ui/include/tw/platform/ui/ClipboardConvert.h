// The clipboard's conversions between its formats and the targets other
// programs name: text (UTF-8 and Latin-1), RTF, PNG images of packed DIBs,
// URI lists of file lists, private formats under their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::platform::ui {

// What a format's data is offered as: (target, bytes) pairs; empty when nothing can be made of it.
// name is the format's registered name (empty for the standard formats).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> ExportClipboardData(std::uint32_t format,
                                                                                   const std::string& name,
                                                                                   const std::vector<std::uint8_t>& data);
// The targets another program may offer a format under, most wanted first (name as above).
std::vector<std::string> ImportTargets(std::uint32_t format, const std::string& name);
// Data another program offers under a target, as the format's data; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ImportClipboardData(std::uint32_t format, const std::string& target,
                                                             std::vector<std::uint8_t> data);
// A file list (paths each ended by a zero, then a zero) as text/uri-list, and back (file URIs
// only; names Windows-1252 cannot write are left out).
std::string FileListToUriList(const std::vector<std::uint8_t>& list);
std::vector<std::uint8_t> UriListToFileList(const std::string& uris);

}  // namespace tw::platform::ui
