// Reading a stored form's fields into records.
#include "tw/directory/ObjectFields.h"

#include <cstring>
#include <string>

#include "Store.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

namespace {

Result Unpack(const kernel::DocHeader& h, const std::uint8_t* part, std::size_t length, int formId,
              const FieldTarget& first, const FieldTarget& second, int* stored) {
    if (formId >= 0 && h.formId != formId) return 0;
    *stored = UnpackFieldList(part, length, first, second);
    return 0;
}

}  // namespace

Result GetObjectFieldsFromImage(const std::vector<std::uint8_t>& image, int formId, const FieldTarget& first,
                                const FieldTarget& second, int* stored) {
    *stored = 0;
    if (image.size() < sizeof(kernel::DocHeader)) return 1050;
    kernel::DocHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (h.formatVersion != kernel::kFormatVersion35) return 1050;
    std::int32_t at = kernel::DataTypeOffset(h, kFormFieldsPart, true);
    if (at < 0 || std::uint64_t(at) + h.length20 > image.size()) return 1050;
    return Unpack(h, image.data() + at, h.length20, formId, first, second, stored);
}

Result GetObjectFields(const kernel::ObjSpec& spec, int formId, const FieldTarget& first, const FieldTarget& second,
                       int* stored) {
    *stored = 0;
    if (kernel::OFR* ofr = kernel::FindOFR(spec, 0)) {
        const kernel::DocHeader& h = kernel::DocHeaderOf(ofr);
        if (h.formatVersion != kernel::kFormatVersion35) return 1050;
        if (formId >= 0 && h.formId != formId) return 0;
        std::int32_t fileLength = 0;
        if (Result r = kernel::ObjGetFileSize(ofr, &fileLength)) return r;
        if (h.length20 > std::uint32_t(fileLength)) return 1050;
        std::vector<std::uint8_t> part(h.length20);
        if (!part.empty())
            if (Result r = kernel::ObjReadData(ofr, ofr->objType, kFormFieldsPart, 0, std::int32_t(part.size()),
                                               part.data()))
                return r;
        return Unpack(h, part.data(), part.size(), formId, first, second, stored);
    }
    std::vector<std::uint8_t> image;
    std::string leaf(reinterpret_cast<const char*>(spec.name + 1), spec.name[0] > 31 ? 31 : spec.name[0]);
    if (Result r = ReadFileByName(spec.volume, spec.fileNumber, leaf.c_str(), &image)) return r;
    return GetObjectFieldsFromImage(image, formId, first, second, stored);
}

}  // namespace tw::directory
