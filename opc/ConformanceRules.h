#pragma once

// Internal to the conformance rules: what their families (archive entries,
// part names, content types, relationships, core properties) share: the
// grammars of media types and part names, the reads of entries, and the
// checker whose members each family's file defines.

#include <zedivi/opc/Conformance.h>

#include "opc/EntryNames.h"
#include "opc/PackageImpl.h"
#include "opc/RelationshipImpl.h"
#include "opc/XmlEntry.h"
#include "opc/XmlScan.h"
#include "text/Text.h"
#include "zip/UnZipArchive.h"

#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

namespace ruv::opc::rules {

inline constexpr const char* kContentTypesEntry = "[Content_Types].xml";
inline constexpr const char* kRelationshipsContentType = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kCorePropertiesContentType = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr const char* kCorePropertiesTypeEnd = "/metadata/core-properties";

// The rules read best with this short name.
inline constexpr auto& Z = zedivi::text::Widen;

// The grammars (ConformanceGrammar.cpp).
bool EndsWith(const zel_wstring& text, const zel_wstring& end);
bool IsHex(zel_char c);
int HexValue(zel_char c);
bool IsUnreserved(zel_char c);
bool IsPchar(zel_char c);
zel_wstring PercentEncodeNonAscii(const zel_wstring& name);
bool ParseMediaType(const zel_wstring& text, bool lenient);
bool IsNcName(const zel_wstring& text);
bool HasScheme(const zel_wstring& text);
bool ClimbsAboveRoot(const zel_wstring& source, const zel_wstring& target);
bool RelationshipsSource(const zel_wstring& entry, zel_wstring& source);
bool IsRelationshipsEntry(const zel_wstring& entry);

// The reads of entries (ConformanceEntries.cpp).
bool ReadEntryBytes(rvn::Compression::Zip::UnZipArchive& archive, const zel_wstring& entry, std::string& bytes,
                    ArchiveDetail* detail);
bool BlockOf(const std::string& bytes, HGLOBAL& block);
std::unique_ptr<XmlEntryDocument> ParseBytes(const std::string& bytes);
bool WellFormed(const XmlEntryDocument& document);

// A relationship element's attributes, null where it left one out.
struct RawRelationship {
    const OLECHAR* id;
    const OLECHAR* type;
    const OLECHAR* target;
    const OLECHAR* targetMode;
};

class Checker {
public:
    Checker(PackageImpl& opened, unsigned int options, std::vector<Finding>& sink)
        : package_(opened)
        , archive_(opened.Archive())
        , entryNames_(opened.Names())
        , flags_(options)
        , out_(sink)
    {
    }

    // The rules in their steps: Prepare reads, on the package's thread, what the
    // archive's rules need (false when nothing can be checked, with the
    // finding that says so); RunArchiveRules then reads nothing more of
    // the package unless data is to be checked; RunPackageRules judges
    // what the package has read.
    bool Prepare();
    void RunArchiveRules();
    void RunPackageRules();

private:
    void Add(const char* id, FindingSeverity severity, const zel_wstring& part, const zel_wstring& message)
    {
        out_.push_back(MakeFinding(id, severity, part, message));
    }

    static zel_wstring PartNameOf(const zel_wstring& entry) { return Z("/") + entry; }

    static zel_wstring Quoted(const zel_wstring& text) { return Z("\"") + text + Z("\""); }

    // The markup every XML entry of the package itself obeys (Conformance.cpp).
    void CheckPackageXml(const zel_wstring& where, const ScannedXml& scanned);
    void CheckPackageNamespace(const zel_wstring& where, const ScannedXml& scanned, const char* ns);

    // Archive entries (ConformanceEntries.cpp).
    void CheckEntries(const std::vector<rvn::Compression::Zip::ZipEntry>& entries, ArchiveDetail detail);
    void CheckData(const zel_wstring& entry);

    // Part names (ConformancePartNames.cpp).
    void CheckPartName(const zel_wstring& name, const zel_wstring& where);
    void CheckSegment(const zel_wstring& segment, const zel_wstring& where);
    void CheckPartNames();

    // Content types (ConformanceContentTypes.cpp).
    void CheckContentTypeText(const zel_wstring& contentType, const zel_wstring& where);
    void CheckContentTypes();
    zel_wstring ContentTypeOf(const zel_wstring& entry) const;

    // Relationships and reachability (ConformanceRelationships.cpp).
    void CheckRelationshipParts();
    void NoteReadByPackage();
    void CheckRelationshipPart(const zel_wstring& entry, const zel_wstring& source, const zel_wstring& where);
    static RawRelationship AsWrittenOf(const RelationshipImpl& relationship, const RelationshipSet::AsWritten* odd);
    void CheckRelationship(const RawRelationship& r, const zel_wstring& source, const zel_wstring& where,
                           zedivi::text::ZelHashSet& ids, std::vector<zel_wstring>& targets);
    bool TargetEntry(const zel_wstring& resolved, zel_wstring& entry);
    using NameViews = std::unordered_set<zedivi::text::ZelView, zedivi::text::ZelHash, zedivi::text::ZelEqual>;
    bool Reach(const zel_wstring& target, NameViews& reached, zedivi::text::ZelHashSet& foldedReached) const;
    void CheckReachability();

    // Core properties (ConformanceCoreProperties.cpp).
    struct CoreRelationship {
        zel_wstring id;
        zel_wstring target;
        zel_wstring mode;
    };
    void CheckCoreProperties();
    void CheckCorePropertiesPart(const zel_wstring& entry, const zel_wstring& where);

    const PackageImpl& package_;
    rvn::Compression::Zip::UnZipArchive& archive_;
    EntryNames& entryNames_; // the package's own lookup of part names
    const unsigned int flags_;
    std::vector<Finding>& out_;
    // The names below are the listing's own texts, which outlive the
    // check: a package of many parts is not copied name by name.
    NameViews names_;                              // every item name, exactly
    std::vector<const zel_wstring*> partEntries_; // items that stand for parts, in archive order, each once
    // Every item name as FoldEntryName gives it, made when a name is first
    // looked for in another spelling: most packages never ask.
    const zedivi::text::ZelHashSet& FoldedNames();
    bool HasFoldedName(const zel_wstring& entry) { return FoldedNames().count(FoldEntryName(entry)) != 0; }
    zedivi::text::ZelHashSet foldedNames_;
    bool foldedNamesMade_ = false;
    bool haveContentTypes_ = false;
    zedivi::text::ZelHashMap<zel_wstring> defaultTypes_;  // folded extension -> content type
    zedivi::text::ZelHashMap<zel_wstring> overrideTypes_; // folded part name -> content type
    zedivi::text::ZelHashMap<const RelationshipSet*> readByPackage_; // relationship part entry -> what the package read
    zedivi::text::ZelHashMap<std::vector<zel_wstring>> internalTargets_; // source -> targets present
    std::set<std::pair<zel_wstring, zel_wstring>> reportedMissing_; // (source, target): once on each part
    std::vector<CoreRelationship> coreRelationships_;
    bool markupReached_ = false; // the package's format reaches its parts through markup
    const rvn::Compression::Zip::UnZipArchiveData* listed_ = nullptr; // the package's listing
    ArchiveDetail listedDetail_ = ArchiveDetail::Ok;                    // the listing's condition
    bool contentTypesRead_ = false;
    std::string contentTypesBytes_;
};

} // namespace ruv::opc::rules
