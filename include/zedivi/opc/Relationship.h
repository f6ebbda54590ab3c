#pragma once

// A link from a source (the package, or one part) to a target (a part, or
// an external resource). Relationships belong to their source's owner (the
// package or the part) and stay valid until it is closed or destroyed;
// callers never release them.

#include <zedivi/base/Object.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/opc/RelationshipType.h>
#include <zedivi/uri/Uri.h>

#include <cstdint>
#include <map>

namespace ruv::opc {

class Relationship : public rvn::Object {
public:
    // The Id attribute; never null (empty when absent).
    virtual const zel_char* GetId() const = 0;
    // The RelationshipType code of the Type text, or -1 when not known.
    virtual std::int32_t GetTypeCode() const = 0;
    // The Type attribute exactly as read; never null.
    virtual const zel_char* GetType() const = 0;
    // The target resolved against the source part's name (a part name
    // without leading separator for internal targets), as ResolveTarget
    // (PartName.h) gives it: dot segments removed, the fragment dropped; a
    // target that is only a fragment names the source part, or for a
    // package relationship the empty name (the package is no part).
    virtual const Uri& GetResolvedTarget() const = 0;
    // The source part's name; empty text for package relationships.
    virtual const Uri& GetSource() const = 0;
    // 1 when TargetMode is "external" in any letter case, else 0.
    virtual std::int32_t IsExternal() const = 0;
    // The Target attribute exactly as written.
    virtual const Uri& GetTarget() const = 0;

protected:
    ~Relationship() override = default;
};

// Relationships by Id (code-unit order of the Ids), as the package and every
// part keep them. The pointers are borrowed.
using RelationshipMap = std::map<zel_wstring, Relationship*>;

// The pair returned by the by-type lookups; empty when first == second.
struct RelationshipRange {
    Relationship* first = nullptr;
    Relationship* second = nullptr;
};

} // namespace ruv::opc
