#pragma once

// Internal to the package model (and its tests): the package object behind
// Package::Open.

#include <zedivi/base/Object.h>
#include "opc/ContentTypes.h"
#include "opc/EntryNames.h"
#include <zedivi/opc/Package.h>
#include "opc/PartImpl.h"
#include "opc/RelationshipImpl.h"
#include "text/Text.h"
#include "zip/UnZipArchive.h"

#include <map>
#include <vector>

namespace ruv::opc {


class PackageImpl final : public Package, public rvn::Noncopyable {
public:
    explicit PackageImpl(unsigned int flags = 0)
        : names_(archive_)
        , flags_(flags)
    {
        relationships_.SetStrict((flags & OpenStrict) != 0);
        kept_.transient = (flags & OpenTransientData) != 0;
    }
    ~PackageImpl() override;

    void Release() override { delete this; }
    rvn::OwnerPtr<Package> ShallowClone() override { return rvn::OwnerPtr<Package>(); }

    void Close() override;
    rvn::Object* FindPartByName(const zel_char* name) override;
    Part* GetPart(const Uri& name) override;
    std::int32_t HasPart(const Uri& name) override;
    const RelationshipMap& GetRelationships() const override;
    Relationship* GetRelationshipByType(RelationshipType code, RelationshipRange* out) override;
    Relationship* GetRelationshipById(const zel_char* id) override;
    RelationshipRange GetRelationshipsByType(const zel_char* type) override;
    std::int32_t HasRelationship(const zel_char* id) override;

    // The steps of Package::Open, each a status; status (when not null)
    // receives the reason of a failure.
    HRESULT Attach(const zel_char* path, OpenStatus* status = nullptr);
    HRESULT LoadContentTypes(OpenStatus* status = nullptr);
    HRESULT LoadPackageRelationships(OpenStatus* status = nullptr);
    // All three in order.
    bool OpenSteps(const zel_char* path, OpenStatus* status);

    // GetPart for a name whose leading separators are already gone.
    Part* GetPartByEntryName(const zel_wstring& keyText);
    // The package's reader and its view of entry names, for the listings and
    // the conformance rules (which read the raw entry list, duplicates
    // included, and the entries no part stands for).
    rvn::Compression::Zip::UnZipArchive& Archive() { return archive_; }
    EntryNames& Names() { return names_; }

    // The path the package was opened from, as given, and its archive.
    const zel_wstring& FilePath() const { return path_; }
    const rvn::Compression::Zip::UnZipArchive& Archive() const { return archive_; }

    // The part data its parts keep, and the budget for it.
    KeptPartData& Kept() { return kept_; }
    const KeptPartData& Kept() const { return kept_; }

    // Every part opened so far, in order of opening (for tests and the
    // conformance rules, which judge what the package read).
    const std::vector<PartImpl*>& OpenedParts() const { return parts_; }
    // The package's own relationships as read, with what the reader kept
    // as written.
    const RelationshipSet& PackageRelationships() const { return relationships_; }

private:
    rvn::Compression::Zip::UnZipArchive archive_;
    KeptPartData kept_; // outlives the parts, which count into it
    std::vector<PartImpl*> parts_;
    zedivi::text::ZelHashMap<std::uint32_t> partCache_; // part name text -> index into parts
    // Consulted by FindPartByName; nothing ever registers a part here.
    std::map<zel_wstring, rvn::Object*> partsByName_;
    RelationshipSet relationships_;
    zel_wstring path_;
    ContentTypes contentTypes_;
    EntryNames names_;
    unsigned int flags_ = 0;
};

} // namespace ruv::opc
