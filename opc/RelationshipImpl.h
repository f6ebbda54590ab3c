#pragma once

// Internal to the package model (and its tests): the relationship object,
// the two maps every owner of relationships keeps, and the one reader of
// relationship parts that the package and its parts share.

#include <zedivi/base/Object.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/platform/Types.h>
#include "text/Text.h"

#include <map>
#include <memory>
#include <vector>

namespace ruv::opc {

// A relationship keeps the texts it was read with and nothing more: the
// Type text and the source name are shared by the relationships of one
// part (a million relationships of one type hold that type once), and the
// three Uri values are parsed only when asked for.
class RelationshipImpl final : public Relationship, public rvn::Noncopyable {
public:
    // All five texts may be null: null id, type and target count as empty,
    // a null targetMode as not external. The target is resolved against
    // source whether it is external or not.
    RelationshipImpl(const zel_char* id, const zel_char* type, const zel_char* source, const zel_char* target,
                     const zel_char* targetMode);
    // The same with the Type text and the source shared; typeCode is the
    // code of the type (computed once per distinct text by the reader).
    RelationshipImpl(const zel_char* id, std::shared_ptr<const zel_wstring> type, std::int32_t typeCode,
                     std::shared_ptr<const Uri> source, const zel_char* target, const zel_char* targetMode);
    ~RelationshipImpl() override = default;

    void Release() override { delete this; }

    const zel_char* GetId() const override { return id_.c_str(); }
    std::int32_t GetTypeCode() const override { return typeCode_; }
    const zel_char* GetType() const override { return type_->c_str(); }
    const Uri& GetResolvedTarget() const override;
    const Uri& GetSource() const override { return *source_; }
    std::int32_t IsExternal() const override { return external_; }
    const Uri& GetTarget() const override;

    // The texts behind the Uri values, without parsing them.
    const zel_wstring& TargetText() const { return targetText_; }
    zel_wstring ResolvedTargetText() const;
    const zel_wstring& TypeText() const { return *type_; }

private:
    std::int32_t external_ = 0;
    std::int32_t typeCode_ = -1;
    zel_wstring id_;
    std::shared_ptr<const zel_wstring> type_;
    std::shared_ptr<const Uri> source_;
    zel_wstring targetText_;
    mutable std::unique_ptr<Uri> target_;
    mutable std::unique_ptr<Uri> resolvedTarget_;
};

// Where the walks of a package go from relationship: its resolved target,
// as the package names entries (no leading "/"); empty for an external
// relationship and for one to a place in the package itself, which lead to
// no part. Known relationships are resolved without building Uri values,
// which a large package would otherwise keep for every relationship.
zel_wstring FollowedEntry(const Relationship& relationship);

// Texts compare with ASCII letters folded, as the C runtime's
// case-insensitive wide comparison does in the "C" locale; the outcome does
// not depend on the process's locale.
using zedivi::text::EqualsIgnoringAsciiCase;

// The relationships of one owner (the package or a part): it owns every
// relationship added, those a duplicate Id keeps out of the Id map
// included, and files them by Id and by normalised type, the first of each
// key winning. With strict set, the type key of a Strict type is its
// transitional twin's.
class RelationshipSet : public rvn::Noncopyable {
public:
    RelationshipSet() = default;
    ~RelationshipSet() { Clear(); }

    void SetStrict(bool value) { strict_ = value; }
    bool Strict() const { return strict_; }

    // Takes ownership of relationship, also when filing it throws.
    void Add(RelationshipImpl* relationship);
    // The same with the key it is filed under by type given: the
    // normalised Type (its transitional twin under the Strict flag), as a
    // reader that meets one Type many times has it already.
    void Add(RelationshipImpl* relationship, const zel_wstring& typeKey);
    // Destroys every relationship and empties both maps.
    void Clear();

    // Every relationship added, in reading order.
    const std::vector<Relationship*>& InReadingOrder() const { return owned_; }

    // What the reader saw of a relationship element that the relationship
    // no longer tells: an attribute left out (read as empty) or a
    // TargetMode other than "Internal" and "External" (read as external or
    // not). Kept only for elements that have any, so sound relationship
    // parts keep nothing; the conformance rules judge the part by them.
    struct AsWritten {
        std::size_t index = 0; // in InReadingOrder
        bool noId = false;
        bool noTarget = false;
        bool oddMode = false;
        zel_wstring mode; // when oddMode: the TargetMode as written
    };
    // Notes the last relationship added as written with these attributes.
    void NoteAsWritten(const zel_char* id, const zel_char* target, const zel_char* targetMode);
    const std::vector<AsWritten>& Unusual() const { return unusual_; }

    // What the reader saw of the part's markup, so that the rules on the
    // package's own XML judge a part it read without reading it again.
    // known is false for a set not read from a part, and for a declared
    // encoding too long to keep.
    struct Markup {
        bool known = false;
        bool hasDoctype = false;
        zel_wstring encoding;         // the XML declaration's, as written; empty for none
        zel_wstring foreignElement;   // the first element outside the package's namespace, as written; empty for none
        zel_wstring foreignNamespace; // its namespace; empty for none
    };
    void NoteMarkup(Markup read) { markup_ = std::move(read); }
    const Markup& MarkupRead() const { return markup_; }

    const RelationshipMap& GetRelationships() const { return byId_; }
    Relationship* GetRelationshipById(const zel_char* id) const;
    std::int32_t HasRelationship(const zel_char* id) const;
    Relationship* GetRelationshipByType(RelationshipType code, RelationshipRange* out) const;
    RelationshipRange GetRelationshipsByType(const zel_char* type) const;

private:
    RelationshipMap byId_;
    RelationshipMap byType_;
    std::vector<Relationship*> owned_;
    std::vector<AsWritten> unusual_;
    Markup markup_;
    bool strict_ = false;
};

// How reading one package XML entry ended: the status of the step, the
// reason when it failed, and the parser's word when it ran and failed.
struct XmlReadStatus {
    HRESULT result = S_OK;
    OpenReason reason = OpenReason::Ok;
    std::int32_t parserStatus = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// Reads the relationship part held in block (a global memory block, 0 for
// an empty entry; taken over and freed on every path) into set, with source
// as the source part name of every relationship. Every "Relationship"
// element the document model finds, at any depth and under any root, is
// read. S_OK, or E_FAIL when no stream could be made or the data is not a
// well-formed document within the bounds of OpenStatus.h; what was read
// before a failure stays in set. Running out of memory throws.
XmlReadStatus ReadRelationshipPart(HGLOBAL block, const zel_wstring& source, RelationshipSet& set);

} // namespace ruv::opc
