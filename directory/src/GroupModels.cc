// Privilege groups' model folders and their application to the groups' users.
#include "tw/directory/GroupModels.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Rights.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::directory {

namespace {

std::string Text(const unsigned char* p, std::size_t max) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0] < max ? p[0] : max);
}

// True when the group applies to a user of that entry.
bool InGroup(int group, const ODEntry& e) {
    if (group == BuiltInGroupIndex(kGroupEveryone)) return true;
    if (group == BuiltInGroupIndex(kGroupNetwork) && e.kind == kODKindUser) return true;
    if (group == BuiltInGroupIndex(kGroupTelecom) && e.kind == kODKindTelecom) return true;
    if (group == BuiltInGroupIndex(kGroupRemote) && (e.kind == kODKindGateway || e.kind == kODKindRoute)) return true;
    const int n = e.attributes[0] < kODAttrMax ? e.attributes[0] : kODAttrMax;
    for (int k = 0; k < n; ++k)
        if (e.attributes[1 + k] == group) return true;
    return false;
}

// An item record's deleted flag (bit 4 of its second flags byte).
constexpr std::uint16_t kItemDeleted = 0x1000;

// The record of the subscriptions the model gave: "ModelLinks" in the model's folder.
kernel::ObjSpec ModelLinksSpec(const kernel::ObjSpec& model) {
    kernel::ObjSpec spec = model;
    kernel::SetObjSpecName(spec, "ModelLinks");
    spec.kind = kernel::kObjType18;
    return spec;
}

// True when a live item of the open model links the object (volume, file).
bool ModelLinks(kernel::OFR& model, std::int16_t volume, std::uint32_t file) {
    const kernel::DirHeader& h = kernel::DirHeaderOf(&model);
    const std::int32_t n = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < n; ++i) {
        kernel::ItemRec item;
        std::uint32_t offset = 0;
        // An item that cannot be read is kept as given: nothing is taken on a doubt.
        if (kernel::ReadItemRec(model, i, &offset, item) != 0) return true;
        if (item.flags & (kernel::kItemHiddenMask | kItemDeleted)) continue;
        if (item.objVolume == volume && item.objFile == file) return true;
    }
    return false;
}

// Takes off the user's desktop the subscriptions the model gave that it no longer holds, with
// their back links ("Model: Remove subscription"). An entry whose item the user took off, or
// that no longer links its conference, only leaves the record: the user's own items are never
// touched.
void RemoveSubscriptions(kernel::OFR& model, kernel::OCB& desktop, kernel::OFR& links, std::uint32_t user,
                         const std::string& login) {
    std::uint32_t count = 0;
    std::memcpy(&count, links.header, sizeof count);
    for (std::int32_t i = std::int32_t(count) - 1; i >= 0; --i) {
        ModelLinkEntry e{};
        std::int32_t at = i;
        if (InsertModelLink(&links, &at, &e, kEntryRead) != 0 || e.userId != user) continue;
        const kernel::DirHeader& h = kernel::DirHeaderOf(desktop.ofr);
        kernel::ItemRec item{};
        std::uint32_t offset = 0;
        const bool linked = e.itemIndex < std::uint32_t(h.count1) + h.count2 &&
                            kernel::ReadItemRec(*desktop.ofr, std::int32_t(e.itemIndex), &offset, item) == 0 &&
                            !(item.flags & (kernel::kItemHiddenMask | kItemDeleted)) &&
                            item.kind == kernel::kObjConference && item.objVolume == e.volume &&
                            item.objFile == e.fileNumber;
        if (linked && ModelLinks(model, e.volume, e.fileNumber)) continue;
        if (linked) {
            item.flags = std::uint16_t(item.flags | kItemDeleted);
            Result r = kernel::WriteItemRec(*desktop.ofr, offset, item);
            if (r == 0) {
                BackLinkEntry link{};
                link.id = user;
                link.itemIndex = e.itemIndex;
                r = OpenBackLinkObj(ItemObjSpec(item), link, kEntryDelete);
            }
            if (r != 0) {
                kernel::ErrorLog("Model: Remove subscription", r);
                continue;
            }
            kernel::LogLine(("Model: Remove subscription '" + login + "' Item '" + Text(item.name, 31) + "'").c_str());
        }
        at = i;
        if (Result r = InsertModelLink(&links, &at, &e, kEntryDelete)) kernel::ErrorLog("Model: Remove subscription", r);
    }
}

}  // namespace

Result CreateGroupModel(int index, kernel::ObjSpec* spec) {
    PrivGroup* g = PrivGroupAt(index);
    if (!g) return 1003;
    kernel::ObjSpec model;
    std::memcpy(&model, g->model, sizeof model);
    if (model.fileNumber != 0) {
        *spec = model;
        return 0;
    }
    OpenObject root;
    std::string missing;
    if (Result r = OpenStorePath("", &root, nullptr, &missing)) return r;
    const long numbers[3] = {0, 0, 0};
    kernel::ObjSpec made{};
    Result r = CreateStoredObject(*root.ocb, kernel::kObjFolder, "Model " + std::to_string(index), "", numbers, &made);
    if (r) {
        kernel::ErrorLog(("Unable to create model for group " + Text(g->name, 23)).c_str(), r);
        return r;
    }
    std::memcpy(g->model, &made, sizeof g->model);
    if (Result s = SavePrivGroup(index)) return s;
    *spec = made;
    return 0;
}

Result ModelApplication::Start(int group) {
    PrivGroup* g = PrivGroupAt(group);
    if (!g) return 1003;
    std::memcpy(&model_, g->model, sizeof model_);
    if (model_.fileNumber == 0) return 1048;
    group_ = group;
    users_.clear();
    next_ = 0;
    ODRetrieval s;
    ODInitRetrieval(s);
    int status = 0;
    ODEntry e;
    Result r = ODBeginNameSearch(&status, &e, s, kODFlagKind1 | kODFlagKind5 | kODFlagKind4 | kODFlagHidden | kODFlagExtended);
    while (r == 0 && status != 0) {
        if (ODIsUserKind(e.kind) && InGroup(group, e)) users_.push_back(std::uint32_t{e.cid});
        if (status == 1) break;
        r = ODRetrieveNext(s, &status, &e);
    }
    ODAbortRetrieval(s);
    if (r) {
        kernel::ErrorLog("Apply model failed", r);
        users_.clear();
    }
    return r;
}

bool ModelApplication::Step() {
    if (next_ >= users_.size()) return false;
    const std::uint32_t cid = users_[next_++];
    int status = 0;
    ODEntry e;
    if (ODFindByUserID(cid, &status, &e, 0) != 0 || status == 0) return next_ < users_.size();
    PrivGroup* g = PrivGroupAt(group_);
    const std::string group = g ? Text(g->name, 23) : std::string();
    kernel::LogLine(("Linking user '" + Text(e.userId, 23) + "' to model '" + group + "' (ID=" +
                     std::to_string(group_) + ")").c_str());
    OpenObject desktop, model;
    kernel::ObjSpec spec = model_;
    spec.name[0] = 6;
    std::memcpy(spec.name + 1, "ENInfo", 6);
    spec.kind = kernel::kObjFolder;
    Result r = OpenUserDesktop(std::int16_t(e.homeVolume), e.link, &desktop);
    if (r == 0) r = kernel::ObjOpen(spec, &model.ocb, 1, 0, 0);
    if (r) {
        kernel::ErrorLog("Apply model failed", r);
        return next_ < users_.size();
    }
    const std::string login = Text(e.userId, 23);
    // What the model gave before and holds no more goes first.
    OpenObject links;
    kernel::ObjSpec linksSpec = ModelLinksSpec(model_);
    if (Result l = kernel::ObjOpen(linksSpec, &links.ocb, 3, 0, 0); l == 0)
        RemoveSubscriptions(*model.ocb->ofr, *desktop.ocb, *links.ocb->ofr, cid, login);
    else if (l != 4105)
        kernel::ErrorLog("Model: Remove subscription", l);
    const kernel::DirHeader& h = kernel::DirHeaderOf(model.ocb->ofr);
    const std::int32_t n = std::int32_t(h.count1) + h.count2;
    for (std::int32_t i = 0; i < n; ++i) {
        kernel::ItemRec item, have;
        std::uint32_t offset = 0;
        if (kernel::ReadItemRec(*model.ocb->ofr, i, &offset, item) != 0) continue;
        if (item.flags & kernel::kItemHiddenMask) continue;
        const std::string name = Text(item.name, 31);
        if (FindItemNamed(*desktop.ocb, name, &have) == 0) continue;
        kernel::LogLine(("       Modelling '" + login + "' Item '" + name + "'").c_str());
        std::int32_t placed = -1;
        if (Result l = LinkItem(*desktop.ocb, item, &placed)) {
            kernel::ErrorLog("Apply model failed", l);
            continue;
        }
        // A conference of the model is a subscription: it lists the user's desktop among its
        // back links.
        if (item.kind == kernel::kObjConference) {
            BackLinkEntry link{};
            link.id = cid;
            link.itemIndex = std::uint32_t(placed);
            if (Result b = OpenBackLinkObj(ItemObjSpec(item), link, kEntryInsert)) kernel::ErrorLog("Model: Subscribe", b);
            // The model's record names it, so that it goes again when the model no longer holds it.
            ModelLinkEntry given{};
            given.userId = cid;
            given.itemIndex = std::uint32_t(placed);
            given.volume = item.objVolume;
            given.fileNumber = item.objFile;
            std::int32_t end = 0x7FFFFFFF;
            Result g = links.ocb ? 0 : kernel::ObjOpenOrCreate(linksSpec, &links.ocb, 3, 0, 0);
            if (g == 0) g = InsertModelLink(links.ocb->ofr, &end, &given, kEntryInsert);
            if (g) kernel::ErrorLog("Model: Subscribe", g);
        }
    }
    return next_ < users_.size();
}

int ModelApplication::Percent() const {
    return users_.empty() ? 100 : int(next_ * 100 / users_.size());
}

void ModelApplication::Stop() {
    if (next_ < users_.size()) kernel::LogLine("Apply model stopped");
    users_.clear();
    next_ = 0;
}

namespace {

// The groups whose models wait, and the run under way.
std::deque<int> gWaiting;
ModelApplication gRun;
bool gRunning = false;
// Users linked in one maintenance round: the other tasks run between rounds.
constexpr int kUsersPerRound = 16;

}  // namespace

void QueueModelApplication(int group) {
    if (std::find(gWaiting.begin(), gWaiting.end(), group) == gWaiting.end()) gWaiting.push_back(group);
}

bool ModelStep() {
    for (int n = 0; n < kUsersPerRound; ++n) {
        if (!gRunning) {
            if (gWaiting.empty()) return false;
            const int group = gWaiting.front();
            gWaiting.pop_front();
            if (Result r = gRun.Start(group)) {
                kernel::ErrorLog("Apply model failed", r);
                continue;
            }
            gRunning = true;
        }
        if (!gRun.Step()) gRunning = false;
    }
    return gRunning || !gWaiting.empty();
}

}  // namespace tw::directory
