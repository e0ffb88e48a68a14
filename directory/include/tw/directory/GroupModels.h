// A privilege group's model folder and its application: the items of the
// model are linked onto the desktop of every user of the group, one user per
// step, so that the server's other tasks run in between. A user whose desktop
// already lists an item of the same name keeps it: applying a model again, or
// after an interrupted run, links only what is missing.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::directory {

// Creates the group's model folder in the root container ("Model <index>") and stores its
// specifier with the group: 0 with *spec, 1003 no such group, or the store's code. A group
// that has a model keeps it.
Result CreateGroupModel(int index, kernel::ObjSpec* spec);

class ModelApplication {
public:
    // Starts applying the model of group to its users (its members by their lists; all users
    // for the everyone group, the users of a kind for the kind groups): 0, 1003 no such group,
    // 1048 a group without a model, or the directory's code.
    Result Start(int group);
    // Links the model's items onto the next user's desktop: true while users are left.
    bool Step();
    // How far the run is, in per cent.
    int Percent() const;
    // Ends the run before its end ("Apply model stopped").
    void Stop();

private:
    int group_ = -1;
    kernel::ObjSpec model_{};
    std::vector<std::uint32_t> users_;
    std::size_t next_ = 0;
};

// Queues the application of the group's model to its users (a group already waiting is not
// queued twice): closing a group's model folder asks for it, and the maintenance rounds run it
// a few users at a time (ModelStep).
void QueueModelApplication(int group);
// Runs the queued applications for a few users ("Apply model failed" for a group that cannot
// start): true while work is left.
bool ModelStep();

}  // namespace tw::directory
