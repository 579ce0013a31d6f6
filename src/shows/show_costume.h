#pragma once
// The costume a girl of a show wears: the selector's choice when its files are there, else
// the catalogue's uniform, and for a list of glTF costumes one composite of their files.
#include <cstdint>
#include <memory>

#include "showdata/costume.h"

namespace showdata {
struct HgSetting;
}

namespace shows {

// The uniform a girl falls back to: the first data set's with that set installed, else the
// second's; the catalogue's original uniform when it lacks that name.
const showdata::CostumeSelector* FallbackCostume(const showdata::CostumeCatalog& catalog,
                                                 bool vorlPresent);

// That uniform made for girl `hg`; null when the catalogue has none for her.
std::shared_ptr<showdata::VYNCostume> ResolveFallbackCostume(
    const showdata::CostumeCatalog& catalog, int32_t hg, bool vorlPresent);

// The costume of girl `hg` for `entry`. A costume whose files are missing, or a list that
// holds anything but glTF costumes, gives the fallback. Empty (with a warning) when not
// even the fallback resolves; the catalogue is never changed.
std::shared_ptr<showdata::VYNCostume> ChooseCostume(const showdata::HgSetting& entry, int32_t hg,
                                                    const showdata::CostumeCatalog& catalog,
                                                    bool vorlPresent);

}  // namespace shows
