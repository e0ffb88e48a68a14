#include "tw/client/ConnectionSettings.h"

#include <strings.h>

#include <cstring>

#include "tw/client/CTWApp.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CWind.h"
#include "tw/platform/HostPath.h"

namespace tw::client {

namespace {

CConnectionSettings* gOpen = nullptr;

using forms::KWEntry;
const KWEntry kSettingsKeys[] = {
    {"CONNVIA", forms::kKWString, 0, CConnectionSettings::kFieldConnVia},
    {"USERID", forms::kKWString, 0, CConnectionSettings::kFieldUserId},
    {"RETRIES", forms::kKWShort, 0, CConnectionSettings::kFieldRetries},
    {"RETRYDELAY", forms::kKWShort, 0, CConnectionSettings::kFieldRetryDelay},
    {"", 0, 0, 0},
};
const KWEntry* const kSettingsTable[] = {kSettingsKeys, nullptr};

}  // namespace

CConnectionSettings* CConnectionSettings::Current() { return gOpen; }

Result CConnectionSettings::Open(const std::string& path) {
    if (gOpen) {
        gOpen->Select();
        return 0;
    }
    auto* dialog = new CConnectionSettings();
    std::string host;
    Result rc = platform::HostPathFromLinux(path, host) ? dialog->file_.SetPathC(host.c_str()) : 4105;
    if (rc == 0) {
        gOpen = dialog;
        rc = dialog->IKWFormFromFile(&dialog->file_, kFormId, kSettingsTable, nullptr);
        if (rc == 0) return 0;
        // a dialog whose window could not be made has gone already (its destructor cleared gOpen);
        // one that failed before (the file unread) is still here
        if (gOpen == dialog) {
            gOpen = nullptr;
            dialog->Dispose();
        }
    } else {
        dialog->Dispose();
    }
    PString name;
    foundation::CToPStrNCopy(name, path.substr(path.find_last_of('/') + 1).c_str(), 127);
    foundation::ShowMessageAlert(rc, name);
    return rc;
}

CConnectionSettings::~CConnectionSettings() {
    if (gOpen == this) gOpen = nullptr;
}

int CConnectionSettings::TransferData(int direction) {
    if (direction == 1 && Form()) {
        ListFolderIntoField(kFieldConnVia, "TWP", "TWP", true);
        // A document the settings name that the folder does not hold (one beside the settings) is
        // offered as it is named, never shown as another one.
        std::string named;
        auto* field = dynamic_cast<forms::CLongField*>(Form()->Model().FindBox(kFieldConnVia, 0));
        if (field && Document().KeywordValue("CONNVIA", &named) && !named.empty() &&
            named.find_first_of(";=") == std::string::npos) {
            const std::string list = field->GetEnums();
            bool listed = false;
            for (const forms::Choice& c : forms::ParseChoices(list))
                listed = listed || strcasecmp(c.name.c_str(), named.c_str()) == 0;
            if (!listed) {
                const std::string more = named + ";" + list;
                field->AddExtraData(forms::key::kChoices, more.data(), std::uint32_t(more.size()));
            }
        }
    }
    const int ok = forms::CKWForm::TransferData(direction);
    if (direction == 0 && ok) {
        if (CTWApp* app = CTWApp::Get()) {
            // saved as another file, that file is the program's settings from now on
            char host[1024] = "";
            std::string path;
            if (file_.GetFullNameC(host, sizeof host) == 0 && platform::ResolveHostPath(host, path) == 0)
                app->SetSettingsPath(path);
            app->OpenSettings(false);
        }
    }
    return ok;
}

}  // namespace tw::client
