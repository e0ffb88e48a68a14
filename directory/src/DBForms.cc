// Stored database forms run as transactions.
#include "tw/directory/DBForms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Store.h"
#include "tw/directory/DBResultStream.h"
#include "tw/directory/ObjectFields.h"
#include "tw/kernel/ObjHeaders.h"

namespace tw::directory {

namespace {

constexpr std::uint16_t kExtensionField = 4;

}  // namespace

bool IsDBFormNumber(int form) { return form >= 8000 && form <= 8999; }

// Turns the stored form into a query in memory, sends it through DBRunQuery and hands out the
// extension with the open transaction. The outputs are cleared first, so a failing form leaves a
// null extension and transaction 0. On success the caller has to end the transaction.
Result DBRunStoredForm(const kernel::ObjSpec& form, const kernel::ObjSpec* folder, ConstStringPtr folderName,
                       bool databaseRight, DBExtension** ext, std::uint32_t* transaction, std::uint16_t* options,
                       std::uint32_t* reuse) {
    *ext = nullptr;
    if (options) *options = 0;
    if (reuse) *reuse = 0;
    *transaction = 0;
    std::vector<std::uint8_t> image;
    std::string leaf(reinterpret_cast<const char*>(form.name + 1), form.name[0] > 31 ? 31 : form.name[0]);
    if (Result r = ReadFileByName(form.volume, form.fileNumber, leaf.c_str(), &image)) return r;
    if (image.size() < sizeof(kernel::DocHeader)) return 1014;
    kernel::DocHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (h.formatVersion != kernel::kFormatVersion35 || !IsDBFormNumber(h.formId)) return 1014;
    const std::int32_t at = kernel::DataTypeOffset(h, kFormFieldsPart, true);
    // The sum is made in 64 bits, so a large length cannot wrap around and pass the check.
    if (at < 0 || std::uint64_t(at) + h.length20 > image.size()) return 1050;
    // The query's fields, and the extension a form other than the search's names.
    const std::uint8_t* p = image.data() + at;
    const std::size_t size = h.length20;
    std::vector<std::uint8_t> query;
    std::string name = h.formId == 8000 ? kBuiltInSearchName : "";
    // Entries are a big-endian id and length, then the data: 03 E8 00 02 and two bytes is id 1000
    // and moves i by 6. Fewer than 4 bytes left at the end are ignored.
    for (std::size_t i = 0; i + 4 <= size;) {
        const std::uint16_t id = std::uint16_t(p[i] << 8 | p[i + 1]);
        const std::size_t length = std::size_t(p[i + 2] << 8 | p[i + 3]);
        if (length > size - i - 4) return 1050;
        // Copied with its 4-byte head, as DBRunQuery parses the same layout again; ids below 1000
        // stay out because DBPutPart refuses them.
        if (id >= 1000) query.insert(query.end(), p + i, p + i + 4 + length);
        else if (id == kExtensionField && length > 0 && h.formId != 8000)
            name.assign(reinterpret_cast<const char*>(p + i + 5), std::min<std::size_t>(p[i + 4], length - 1));
        i += 4 + length;
    }
    DBExtension* found = DBExtensions().Find(name);
    if (!found) return 1069;
    // Volume in bytes 0 and 1, file number in 2 to 5, then zeros up to the 40 bytes DBRunQuery
    // sends.
    std::uint8_t address[40] = {}, named[32] = {};
    if (folder) {
        std::memcpy(address, &folder->volume, 2);
        std::memcpy(address + 2, &folder->fileNumber, 4);
    }
    if (folderName) std::memcpy(named, folderName, std::size_t(folderName[0] > 31 ? 31 : folderName[0]) + 1);
    TWDBRequest status{};
    Result r = DBRunQuery(*found, h.formId, query.data(), query.size(), databaseRight, transaction, &status,
                          folder ? address : nullptr, folder ? named : nullptr);
    if (r == 0) *ext = found;
    if (r == 0 && options) *options = status.u.status.options;
    if (r == 0 && reuse) *reuse = status.u.status.transaction;
    return r;
}

}  // namespace tw::directory
