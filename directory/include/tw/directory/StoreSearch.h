// The built-in search's folders in the running server's store: containers
// opened through the stored-object layer, item records read under their lock,
// a document's subject, author, recipients and attachment names from its
// header and data parts, its body from data part 6.
#pragma once

#include <functional>

#include "tw/directory/DBSearch.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

class StoreSearchSource final : public SearchSource {
public:
    // mayRead decides whether the searching user may list and read an open container (null:
    // its rights word holds both the list and the read right, 0x200 and 0x400).
    explicit StoreSearchSource(std::function<bool(kernel::OCB&)> mayRead = {});
    // Opens the container (a specifier without a name means its "ENInfo"): 0, or the store's code.
    Result Open(const kernel::ObjSpec& folder, std::unique_ptr<SearchFolder>* out, bool* readable) override;
    // Yields to the other tasks when the server's tasks run.
    void Yield() override;

private:
    std::function<bool(kernel::OCB&)> mayRead_;
};

}  // namespace tw::directory
