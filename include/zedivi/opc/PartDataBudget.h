#pragma once

// How much part data a package keeps, and why a part's data did not open.
//
// A part keeps its data stream from the first GetStream or GetStreamBuffer
// until its package is closed, and its storage until the part's Close: a
// host that reads every part of a large package would otherwise hold all
// of them at once. Each package therefore counts the bytes its parts keep
// (the uncompressed size of each stream and storage it holds) against a
// budget. A stream or storage that would take the count past the budget is
// refused: GetStream and GetStorage give E_FAIL, GetStreamBuffer's record
// stays without a stream, and GetPartDataStatus says OverBudget. Released
// storages (Close) give their bytes back; streams give theirs back when the
// package closes.
//
// A host that reads each part once and lets it go opens the package with
// OpenTransientData (OpenStatus.h): its parts keep nothing, and the budget
// never applies.

#include <zedivi/base/Export.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/Part.h>

#include <cstdint>

namespace ruv::opc {

// The budget of a newly opened package: 1 GiB.
inline constexpr std::uint64_t DefaultPartDataBudget = std::uint64_t(1) << 30;

// Sets the package's budget in bytes (0: no part keeps any data). Data
// already kept stays; only later streams and storages are weighed. Ignored
// for a package not opened by Package::Open.
ZEDIVI_API void SetPartDataBudget(Package& package, std::uint64_t bytes);
// The package's budget; 0 for a package not opened by Package::Open.
ZEDIVI_API std::uint64_t GetPartDataBudget(const Package& package);
// The bytes its parts keep now.
ZEDIVI_API std::uint64_t GetKeptPartData(const Package& package);

enum class PartDataFailure : std::int32_t {
    Ok = 0,          // the last stream or storage asked for opened
    OverBudget = 1,  // it would have taken the package past its budget
    Unreadable = 2,  // the entry could not be extracted (archive says why)
    OutOfMemory = 3, // no memory for its block or stream
    NotAStorage = 4, // GetStorage: the data is no compound file
};

struct PartDataStatus {
    PartDataFailure failure = PartDataFailure::Ok;
    ArchiveDetail archive = ArchiveDetail::Ok; // the zip reader's detail for Unreadable
    std::uint64_t size = 0;                    // the entry's uncompressed size
};

// Why the part's last GetStream, GetStreamBuffer or GetStorage gave no
// data; failure Ok when it gave some, or for a part not made by a
// package of Package::Open.
ZEDIVI_API PartDataStatus GetPartDataStatus(const Part& part);

} // namespace ruv::opc
