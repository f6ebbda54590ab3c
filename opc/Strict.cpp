#include "opc/Strict.h"

#include <zedivi/opc/PackageWalk.h>

#include "text/Text.h"

#include <map>

namespace ruv::opc {

namespace {

constexpr const char* kStrictBase = "http://purl.oclc.org/ooxml/";
constexpr const char* kTransitionalBase = "http://schemas.openxmlformats.org/";

// The Strict schemas (ISO/IEC 29500-1) drop the year from the path, and two
// property vocabularies are spelled without their hyphen.
struct Twin {
    const char* strict;       // after kStrictBase
    const char* transitional; // after kTransitionalBase
};

constexpr Twin kNamespaceTwins[] = {
    {"wordprocessingml/main", "wordprocessingml/2006/main"},
    {"spreadsheetml/main", "spreadsheetml/2006/main"},
    {"presentationml/main", "presentationml/2006/main"},
    {"drawingml/main", "drawingml/2006/main"},
    {"drawingml/chart", "drawingml/2006/chart"},
    {"drawingml/chartDrawing", "drawingml/2006/chartDrawing"},
    {"drawingml/diagram", "drawingml/2006/diagram"},
    {"drawingml/picture", "drawingml/2006/picture"},
    {"drawingml/lockedCanvas", "drawingml/2006/lockedCanvas"},
    {"drawingml/compatibility", "drawingml/2006/compatibility"},
    {"drawingml/wordprocessingDrawing", "drawingml/2006/wordprocessingDrawing"},
    {"drawingml/spreadsheetDrawing", "drawingml/2006/spreadsheetDrawing"},
    {"officeDocument/relationships", "officeDocument/2006/relationships"},
    {"officeDocument/math", "officeDocument/2006/math"},
    {"officeDocument/sharedTypes", "officeDocument/2006/sharedTypes"},
    {"officeDocument/customXml", "officeDocument/2006/customXml"},
    {"officeDocument/bibliography", "officeDocument/2006/bibliography"},
    {"officeDocument/docPropsVTypes", "officeDocument/2006/docPropsVTypes"},
    {"officeDocument/characteristics", "officeDocument/2006/characteristics"},
    {"officeDocument/extendedProperties", "officeDocument/2006/extended-properties"},
    {"officeDocument/customProperties", "officeDocument/2006/custom-properties"},
    {"schemaLibrary/main", "schemaLibrary/2006/main"},
};

// Relationship types, normalised (lower case): the folder and the type
// name, with the two renamed property types.
constexpr Twin kTypeFolderTwins[] = {
    {"officedocument/relationships/", "officedocument/2006/relationships/"},
    {"drawingml/", "drawingml/2006/"},
};
constexpr Twin kTypeNameTwins[] = {
    {"extendedproperties", "extended-properties"},
    {"customproperties", "custom-properties"},
};

using zedivi::text::Widen;

const std::map<zel_wstring, zel_wstring>& NamespaceTable()
{
    static const std::map<zel_wstring, zel_wstring> table = [] {
        std::map<zel_wstring, zel_wstring> built;
        for (const Twin& twin : kNamespaceTwins)
            built.emplace(Widen(kStrictBase) + Widen(twin.strict), Widen(kTransitionalBase) + Widen(twin.transitional));
        return built;
    }();
    return table;
}

bool StartsWith(const zel_wstring& text, const zel_wstring& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

zel_wstring TransitionalRelationshipType(const zel_wstring& normalised)
{
    static const zel_wstring strictBase = Widen(kStrictBase);
    if (!StartsWith(normalised, strictBase))
        return normalised;
    const zel_wstring rest = normalised.substr(strictBase.size());
    for (const Twin& folder : kTypeFolderTwins) {
        const zel_wstring strictFolder = Widen(folder.strict);
        if (!StartsWith(rest, strictFolder))
            continue;
        zel_wstring name = rest.substr(strictFolder.size());
        for (const Twin& renamed : kTypeNameTwins) {
            if (name == Widen(renamed.strict))
                name = Widen(renamed.transitional);
        }
        return Widen(kTransitionalBase) + Widen(folder.transitional) + name;
    }
    return normalised;
}

const zel_char* TransitionalNamespace(const zel_char* uri)
{
    if (!uri)
        return nullptr;
    const auto& table = NamespaceTable();
    const auto it = table.find(rvn::ZelFrom(uri));
    return it != table.end() ? it->second.c_str() : nullptr;
}

} // namespace ruv::opc
