/*
 * Reads a gateway's settings document and the files it names, and opens a connection from them.
 * GWOpenConnection calls GatewayReadSettings, which parses the settings first because they hold
 * the names of the connection, modem and script files. ReadSettingsFile finds each file by folder
 * and name. A nonzero Result stops the reading and is passed up, with what was read so far left in
 * the GatewaySettings.
 */
#include "tw/mta/GatewaySettings.h"

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <new>

#include "tw/platform/Home.h"

namespace tw::mta {

namespace {

constexpr Result kNotFound = 4105;
constexpr Result kNoMemory = 4108;
constexpr Result kBadData = 4118;

// The entry of dir whose name equals leaf without case; "" when none.
std::string FindNoCase(const std::string& dir, const std::string& leaf) {
    // Entries are compared one by one, so "settings" on disk answers to "Settings"; if two differ
    // only in case, the first one readdir gives wins.
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, leaf.c_str()) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

Result ReadWhole(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return kNotFound;
    try {
        // One byte over the limit is asked for, so a file of exactly kMaxSettingsBytes passes and
        // a longer one shows as got > kMaxSettingsBytes.
        out.assign(comm::kMaxSettingsBytes + 1, '\0');
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return kNoMemory;
    }
    std::size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    if (got > comm::kMaxSettingsBytes) {
        out.clear();
        return kBadData;
    }
    out.resize(got);
    return 0;
}

}  // namespace

Result ReadSettingsFile(const std::string& folder, const std::string& name, std::string& out) {
    out.clear();
    if (name.empty()) return kNotFound;
    std::string home = platform::InstallationHome();
    // Only a plain leaf name is looked for in the folder.
    if (!home.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
        std::string dir = FindNoCase(home, folder);
        if (!dir.empty()) {
            std::string path = FindNoCase(dir, name);
            if (!path.empty()) return ReadWhole(path, out);
        }
    }
    // Reached when the name is not a plain leaf, home is unknown, or the folder lacks the file. A
    // file found there but failing to read returns its error without coming here.
    std::string path = platform::ResolveHomeFile(name);
    if (path.empty()) return kNotFound;
    return ReadWhole(path, out);
}

Result GatewayReadSettings(const std::string& name, GatewaySettings& out) {
    out = GatewaySettings{};
    std::string text;
    if (Result r = ReadSettingsFile("Settings", name, text)) return r;
    if (Result r = comm::ParseSettingsText(text.data(), text.size(), out.doc)) return r;
    if (!out.doc.connVia.empty()) {
        if (Result r = ReadSettingsFile("TWP", out.doc.connVia, out.connText)) return r;
        // The connection document may name the kind; the settings document overrides it.
        comm::SettingsDoc conn;
        if (Result r = comm::ParseSettingsText(out.connText.data(), out.connText.size(), conn)) return r;
        // A negative connType means unset: settings -1 with connection 3 gives 3, while settings 2
        // stays 2.
        if (out.doc.connType < 0) out.doc.connType = conn.connType;
        out.connText = conn.text;  // its pairs as the link reads them, comments left out
    }
    if (!out.doc.script.empty())
        if (Result r = ReadSettingsFile("Modems", out.doc.script, out.modemText)) return r;
    if (!out.doc.script2.empty())
        if (Result r = ReadSettingsFile("scripts", out.doc.script2, out.scriptText)) return r;
    out.kind = out.doc.connType >= 0 ? out.doc.connType : 8;
    return 0;
}

Result GWOpenConnection(const std::string& name, std::unique_ptr<comm::CTWP>* link, std::string* user,
                        std::string* password) {
    GatewaySettings s;
    Result r = GatewayReadSettings(name, s);
    // The login is kept whatever the named files did.
    if (user) *user = s.doc.userId;
    if (password) *password = s.doc.password;
    // With a null link the call only fetches the login and reports how the reading went.
    if (r || !link) return r;
    comm::LinkSettings ls;
    // These pointers borrow from s and end with it when this function returns. Empty texts go as
    // null, except keys2.
    ls.keys1 = s.connText.empty() ? nullptr : s.connText.c_str();
    ls.keys2 = s.doc.text.c_str();
    ls.modemText = s.modemText.empty() ? nullptr : s.modemText.c_str();
    ls.script = s.scriptText.empty() ? nullptr : s.scriptText.c_str();
    return comm::CreateTWPConnection(*link, s.kind, ls, {}, 0);
}

}  // namespace tw::mta
