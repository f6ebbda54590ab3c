#pragma once

// An Office Open XML package: the entry point of the package model.

#include <zedivi/base/Export.h>
#include <zedivi/base/Object.h>
#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/ShallowCloneable.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/uri/Uri.h>

#include <cstdint>

namespace ruv::opc {

class ZEDIVI_API Package : public rvn::Object, public rvn::ShallowCloneable<Package> {
public:
    // Opens the package at path (UTF-16, null allowed): attaches the archive,
    // reads "[Content_Types].xml" and "_rels/.rels", and opens every part a
    // package relationship targets. An empty owner when the file cannot be
    // read, is not a zip archive, or lacks or has malformed content types or
    // package relationships. A package relationship whose target is
    // external or absent from the archive does not fail it (the absent
    // part is simply not opened). flags: 0, or OpenStrict (OpenStatus.h).
    // Running out of memory throws std::bad_alloc.
    static rvn::OwnerPtr<Package> Open(const zel_char* path, unsigned int flags);
    // The same, and *status (when not null) says why the package did not
    // open, or that it opened (reason Ok; the archive detail may still
    // say Recovered). Never throws: running out of memory is a reason.
    static rvn::OwnerPtr<Package> Open(const zel_char* path, unsigned int flags, OpenStatus* status);

    // Releases every part and relationship and detaches the archive. Pointers
    // handed out earlier become invalid.
    virtual void Close() = 0;
    // Always null: no operation registers parts by name.
    virtual rvn::Object* FindPartByName(const zel_char* name) = 0;
    // The part of that name (leading "/" and "\" ignored), opened and cached
    // on first request; null when the archive holds no such entry. When no
    // entry has exactly that name, its percent-encoded octets are decoded
    // (UTF-8; "%2F", "%5C" and "%00" stay as written) and that name is
    // tried; when neither is an entry but exactly one entry matches one of
    // them ignoring ASCII letter case, that entry is the part (named as the
    // archive names it).
    virtual Part* GetPart(const Uri& name) = 0;
    // 1 when the archive holds the entry named by name without its first
    // character (part names are written with a leading "/"), else 0; the
    // same letter-case rule as GetPart applies.
    virtual std::int32_t HasPart(const Uri& name) = 0;
    virtual const RelationshipMap& GetRelationships() const = 0;
    virtual Relationship* GetRelationshipByType(RelationshipType code, RelationshipRange* out) = 0;
    virtual Relationship* GetRelationshipById(const zel_char* id) = 0;
    virtual RelationshipRange GetRelationshipsByType(const zel_char* type) = 0;
    virtual std::int32_t HasRelationship(const zel_char* id) = 0;

protected:
    ~Package() override = default;
};

} // namespace ruv::opc
