// A parcel served in formats: plain text as CF_TEXT, RTF as "Rich Text
// Format", the parcel descriptor, file groups and file contents for parcels
// with file records, private formats for other data types.
#pragma once

#include "tw/framework/CDataSource.h"
#include "tw/framework/CParcel.h"

namespace tw::framework {

class CParcelSource : public CDataSource {
public:
    // Takes the parcel over (the caller's pointer is cleared); disposed of with the source.
    explicit CParcelSource(CParcel*& parcel);
    ~CParcelSource() override;
    CParcelSource(const CParcelSource&) = delete;
    CParcelSource& operator=(const CParcelSource&) = delete;

    std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t format, std::int32_t index) override;
    bool QueryGetData(std::uint32_t format, std::int32_t index) override;
    std::vector<std::uint32_t> Formats() override;
    CParcel* Parcel() const { return parcel_; }
    // Gives the parcel back to the caller; the source then serves nothing.
    CParcel* Release() {
        CParcel* p = parcel_;
        parcel_ = nullptr;
        return p;
    }

private:
    CParcel* parcel_;
};

}  // namespace tw::framework
