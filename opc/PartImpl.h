#pragma once

// Internal to the package model (and its tests): the part object the
// package creates, caches and owns.

#include <zedivi/base/Object.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/PartDataBudget.h>

#include <memory>
#include "opc/EntryNames.h"
#include "opc/RelationshipImpl.h"
#include "zip/UnZipArchive.h"

namespace ruv::opc {

// The part data a package's parts keep, against the package's budget;
// owned by the package, shared by its parts.
struct KeptPartData {
    std::uint64_t budget = DefaultPartDataBudget;
    std::uint64_t bytes = 0;
    bool transient = false; // OpenTransientData: GetStream and GetStorage keep nothing
};

class PartImpl final : public Part, public rvn::Noncopyable {
public:
    static constexpr std::uint32_t kBufferCapacity = 4096;

    // name is the part name as the package keyed it: its text is the
    // archive entry read for every extraction. archive stays the package's,
    // and so does contentType, a text that outlives the part (the
    // package's content types hold a few texts for all its parts).
    PartImpl(const Uri& name, const zel_char* contentType, rvn::Compression::Zip::UnZipArchive* archive);
    // The same from the name's text, which is all a part needs until a
    // caller asks for its name as a Uri.
    PartImpl(const zel_wstring& name, const zel_char* contentType, rvn::Compression::Zip::UnZipArchive* archive);
    ~PartImpl() override;

    void Release() override { delete this; }

    void Close() override;
    const Uri& GetName() const override;
    const zel_wstring& NameText() const { return nameText_; }
    const zel_char* GetContentType() const override { return contentType_; }
    Relationship* GetRelationshipByType(RelationshipType code, RelationshipRange* out) override;
    Relationship* GetRelationshipById(const zel_char* id) override;
    const RelationshipMap& GetRelationships() const override;
    RelationshipRange GetRelationshipsByType(const zel_char* type) override;
    std::int32_t HasRelationship(const zel_char* id) override;
    StreamBuffer* GetStreamBuffer() override;
    HRESULT GetStream(IStream** out) override;
    HRESULT GetStorage(IStorage** out) override;
    std::uint32_t GetSize() override;

    // How the part names its relationship part's entry (letter case), and
    // whether Strict types read as transitional; set by the package before
    // it loads the relationships.
    void SetLookup(EntryNames* entryNames, bool strict);
    // How reading the relationship part ended (EntryMissing when the part
    // has none).
    const XmlReadStatus& RelationshipsStatus() const { return relationshipsStatus_; }
    // What was read of it, with what the reader kept as written.
    const RelationshipSet& Relationships() const { return relationships_ ? *relationships_ : NoRelationships(); }
    // The package's account of kept data; without one the part keeps
    // whatever it opens.
    void SetKeptData(KeptPartData* account) { kept_ = account; }
    const PartDataStatus& DataStatus() const { return dataStatus_; }

private:
    friend HRESULT LoadPartRelationships(PartImpl& part);

    // A fresh extraction of the part's entry into a global memory block.
    HRESULT ExtractData(HGLOBAL* block);
    // A stream over a fresh extraction, with one reference for the caller;
    // null with dataStatus saying why. keep: the part will keep it, so it is
    // weighed against the budget first.
    IStream* OpenDataStream(bool keep);
    // Whether GetStream and GetStorage hand out data the part keeps.
    bool KeepsData() const { return !kept_ || !kept_->transient; }
    // Whether the entry's data may be kept within the budget; records the
    // refusal when not.
    bool FitsBudget(bool keep);
    void Keep(std::uint64_t& slot);
    void Unkeep(std::uint64_t& slot);
    // The refusal of the extraction that failed with hr.
    void NoteExtractionFailure(HRESULT hr);

    zel_wstring nameText_;
    mutable std::unique_ptr<Uri> name_; // parsed on first GetName
    // The set the part's relationships are read into; shared and empty
    // for the many parts without a relationship part.
    static const RelationshipSet& NoRelationships();

    const zel_char* contentType_; // not owned
    std::unique_ptr<RelationshipSet> relationships_; // made when a relationship part is read
    bool strict_ = false;                            // Strict types read as transitional
    rvn::Compression::Zip::UnZipArchive* archive_;
    StreamBuffer streamBuffer_;
    IStream* stream_ = nullptr; // the same object as streamBuffer.stream; its reference is the record's
    IStorage* storage_ = nullptr;
    EntryNames* names_ = nullptr;
    XmlReadStatus relationshipsStatus_;
    KeptPartData* kept_ = nullptr;
    std::uint64_t keptStream_ = 0;  // bytes of the stream counted in kept
    std::uint64_t keptStorage_ = 0; // bytes of the storage counted in kept
    PartDataStatus dataStatus_;
};

// Reads the part's relationship part into its relationships: S_OK, or
// E_FAIL when it is missing or cannot be extracted or parsed (the part then
// has none). Running out of memory throws.
HRESULT LoadPartRelationships(PartImpl& part);

// The zip library's pattern that matches exactly the archive entry
// HasEntry finds for name: the pattern characters "*", "?", "[", "]" and
// "\" quoted. The runtime's literal lookup then takes the entry of exactly
// that name first and reads "\" as "/" only after, as HasEntry does.
zel_wstring LiteralEntryPattern(const zel_wstring& name);

} // namespace ruv::opc
