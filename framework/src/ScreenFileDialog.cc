/*
 * Shows an open or save dialog for a request and returns the chosen file as a host path. The
 * request is copied field by field into the dialog's structure, and a check callback translates
 * the Linux path it is given, so the result comes from the callback and not from the structure.
 */
#include "tw/framework/ScreenFileDialog.h"

#include "tw/platform/HostPath.h"
#include "tw/platform/ui/FileDialogs.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

bool ScreenFileDialog::ChooseFile(const foundation::FileDialogRequest& request, std::string& hostPath) {
    ui::OpenFileName o;
    o.owner = ui::WindowSystem::Get().GetActiveWindow();
    o.title = request.title;
    std::string folder;
    // A folder that cannot be resolved is left unset, and the dialog is still shown.
    if (!request.initialFolder.empty() && platform::ResolveHostPath(request.initialFolder, folder) == 0) o.folder = folder;
    o.fileName = request.initialName;
    o.filters = ui::ParseFileFilter(request.filter);
    o.filterIndex = request.filterIndex ? request.filterIndex : 1;
    o.defaultExtension = request.defaultExtension;
    o.flags = request.options;
    if (request.fileMustExist) o.flags |= ui::OFN_FILEMUSTEXIST;
    std::string host;
    // The callback writes into host by reference, so host must outlive the dialog call below.
    o.check = [&host](const std::string& path) -> std::string {
        if (platform::HostPathFromLinux(path, host)) return "";
        return "This file lies on no drive of the program, or its name cannot be written in the program's characters.";
    };
    if (!(request.save ? ui::GetSaveFileName(o) : ui::GetOpenFileName(o))) return false;
    hostPath = host;
    return true;
}

}  // namespace tw::framework
