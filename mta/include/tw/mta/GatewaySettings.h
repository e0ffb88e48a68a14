// A gateway's connection settings: the settings document its definition names
// (looked for in the home's "Settings" folder, else under the name as given),
// the connection document it points at ("TWP"), its modem description ("Modems")
// and dial script ("scripts"), and the link opened from them.
#pragma once

#include <memory>
#include <string>

#include "tw/Types.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/SettingsDoc.h"

namespace tw::mta {

// What a gateway takes from its settings: the document and the texts it names.
struct GatewaySettings {
    comm::SettingsDoc doc;
    std::string connText;    // the connection document (CONNVIA): its pairs, one a line, as the link reads them
    std::string modemText;   // the modem description (SCRIPT)
    std::string scriptText;  // the dial script (SCRIPT2)
    int kind = 8;            // the connection kind the link is built for
};

// Reads a file of folder (under the installation home, its name matched without case)
// or, when absent there, under the name as given, whole: 0; 4105 not found; 4118 longer
// than 10,000 bytes; 4108 without memory.
Result ReadSettingsFile(const std::string& folder, const std::string& name, std::string& out);

// Reads the settings document and the files it names: 0 or the first failure (a missing
// CONNVIA still yields the user id and password, with 0).
Result GatewayReadSettings(const std::string& name, GatewaySettings& out);

// GWOpenConnection: reads the settings document name and, when link is given, builds the
// link from it (not yet connected); user and password (may be null) get the login found.
// 0, the settings' failure, or the link's.
Result GWOpenConnection(const std::string& name, std::unique_ptr<comm::CTWP>* link, std::string* user,
                        std::string* password);

}  // namespace tw::mta
