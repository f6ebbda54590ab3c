#include <zedivi/opc/RelationshipType.h>

#include "text/Text.h"

#include <cwctype>
#include <map>

namespace ruv::opc {

namespace {

constexpr const char* kEcmaBase = "http://schemas.openxmlformats.org";
constexpr const char* kOfficeBase = "http://schemas.microsoft.com";

struct TypeRow {
    RelationshipType code;
    const char* base;
    const char* path; // lower case, as NormalizeRelationshipType leaves it
};

// Lower case throughout, even where the published URI has capitals, since
// every text is normalised before it is compared with these.
constexpr TypeRow kTypeRows[] = {
    {RelAfChunk, kEcmaBase, "/officedocument/2006/relationships/afchunk"},
    {RelComments, kEcmaBase, "/officedocument/2006/relationships/comments"},
    {RelSettings, kEcmaBase, "/officedocument/2006/relationships/settings"},
    {RelEndnotes, kEcmaBase, "/officedocument/2006/relationships/endnotes"},
    {RelFontTable, kEcmaBase, "/officedocument/2006/relationships/fonttable"},
    {RelFooter, kEcmaBase, "/officedocument/2006/relationships/footer"},
    {RelFootnotes, kEcmaBase, "/officedocument/2006/relationships/footnotes"},
    {RelGlossaryDocument, kEcmaBase, "/officedocument/2006/relationships/glossarydocument"},
    {RelHeader, kEcmaBase, "/officedocument/2006/relationships/header"},
    {RelOfficeDocument, kEcmaBase, "/officedocument/2006/relationships/officedocument"},
    {RelNumbering, kEcmaBase, "/officedocument/2006/relationships/numbering"},
    {RelStyles, kEcmaBase, "/officedocument/2006/relationships/styles"},
    {RelWebSettings, kEcmaBase, "/officedocument/2006/relationships/websettings"},
    {RelAttachedTemplate, kEcmaBase, "/officedocument/2006/relationships/attachedtemplate"},
    {RelFrame, kEcmaBase, "/officedocument/2006/relationships/frame"},
    {RelSubDocument, kEcmaBase, "/officedocument/2006/relationships/subdocument"},
    {RelMailMergeSource, kEcmaBase, "/officedocument/2006/relationships/mailmergesource"},
    {RelMailMergeHeaderSource, kEcmaBase, "/officedocument/2006/relationships/mailmergeheadersource"},
    {RelTransform, kEcmaBase, "/officedocument/2006/relationships/transform"},
    {RelImage, kEcmaBase, "/officedocument/2006/relationships/image"},
    {RelTheme, kEcmaBase, "/officedocument/2006/relationships/theme"},
    {RelHyperlink, kEcmaBase, "/officedocument/2006/relationships/hyperlink"},
    {RelCoreProperties, kEcmaBase, "/package/2006/relationships/metadata/core-properties"},
    {RelVbaProject, kOfficeBase, "/office/2006/relationships/vbaproject"},
    {RelOleObject, kEcmaBase, "/officedocument/2006/relationships/oleobject"},
    {RelVmlDrawing, kEcmaBase, "/officedocument/2006/relationships/vmldrawing"},
    {RelSlideMaster, kEcmaBase, "/officedocument/2006/relationships/slidemaster"},
    {RelSlideLayout, kEcmaBase, "/officedocument/2006/relationships/slidelayout"},
    {RelViewProps, kEcmaBase, "/officedocument/2006/relationships/viewprops"},
    {RelPresProps, kEcmaBase, "/officedocument/2006/relationships/presprops"},
    {RelThemeOverride, kEcmaBase, "/officedocument/2006/relationships/themeoverride"},
    {RelNotesSlide, kEcmaBase, "/officedocument/2006/relationships/notesslide"},
    {RelExtendedProperties, kEcmaBase, "/officedocument/2006/relationships/extended-properties"},
    {RelCustomProperties, kEcmaBase, "/officedocument/2006/relationships/custom-properties"},
    {RelThumbnail, kEcmaBase, "/package/2006/relationships/metadata/thumbnail"},
    {RelControl, kEcmaBase, "/officedocument/2006/relationships/control"},
    {RelDiagramDrawing, kOfficeBase, "/office/2007/relationships/diagramdrawing"},
    {RelDiagramColors, kEcmaBase, "/officedocument/2006/relationships/diagramcolors"},
    {RelDiagramQuickStyle, kEcmaBase, "/officedocument/2006/relationships/diagramquickstyle"},
    {RelDiagramLayout, kEcmaBase, "/officedocument/2006/relationships/diagramlayout"},
    {RelDiagramData, kEcmaBase, "/officedocument/2006/relationships/diagramdata"},
    {RelWordprocessingGroup, kOfficeBase, "/office/word/2010/wordprocessinggroup"},
    {RelWordprocessingShape, kOfficeBase, "/office/word/2010/wordprocessingshape"},
    {RelWordprocessingCanvas, kOfficeBase, "/office/word/2010/wordprocessingcanvas"},
    {RelPicture, kEcmaBase, "/drawingml/2006/picture"},
    {RelDiagram, kEcmaBase, "/drawingml/2006/diagram"},
    {RelChart, kEcmaBase, "/drawingml/2006/chart"},
    {RelLockedCanvas, kEcmaBase, "/drawingml/2006/lockedcanvas"},
    {RelCompatibility, kEcmaBase, "/drawingml/2006/compatibility"},
    {RelPackage, kEcmaBase, "/officedocument/2006/relationships/package"},
    {RelCommentAuthors, kEcmaBase, "/officedocument/2006/relationships/commentauthors"},
    {RelTableStyles, kEcmaBase, "/officedocument/2006/relationships/tablestyles"},
    {RelCustomXml, kEcmaBase, "/officedocument/2006/relationships/customxml"},
    {RelCustomXmlProps, kEcmaBase, "/officedocument/2006/relationships/customxmlprops"},
    {RelUserCustomization, kOfficeBase, "/office/2006/relationships/ui/usercustomization"},
    {RelUiExtensibility, kOfficeBase, "/office/2006/relationships/ui/extensibility"},
    {RelUiExtensibility2007, kOfficeBase, "/office/2007/relationships/ui/extensibility"},
    {RelActiveXControlBinary, kOfficeBase, "/office/2006/relationships/activexcontrolbinary"},
    {RelKeyMapCustomizations, kOfficeBase, "/office/2006/relationships/keymapcustomizations"},
    {RelAttachedToolbars, kOfficeBase, "/office/2006/relationships/attachedtoolbars"},
};

struct TypeTables {
    std::map<std::int32_t, zel_wstring> uriByCode;
    std::map<zel_wstring, std::int32_t> codeByUri;

    TypeTables()
    {
        for (const TypeRow& row : kTypeRows) {
            zel_wstring uri = zedivi::text::Widen(row.base) + zedivi::text::Widen(row.path);
            codeByUri.emplace(uri, row.code);
            uriByCode.emplace(row.code, std::move(uri));
        }
    }
};

// A function-local static: its construction is complete before any caller,
// on any thread, sees it.
const TypeTables& Tables()
{
    static const TypeTables tables;
    return tables;
}

bool IsLeadingBlank(zel_char c)
{
    return c == 0x20 || c == 0x09 || c == 0x0D || c == 0x0A;
}

using zedivi::text::IsSurrogate;

// The C library's wide-character tests take one code unit at a time. Half of
// a surrogate pair is no character of its own, so it is neither white space
// nor a letter and passes unchanged.
bool IsWideSpace(zel_char c)
{
    return !IsSurrogate(c) && std::iswspace(static_cast<std::wint_t>(c)) != 0;
}

zel_char ToLowerUnit(zel_char c)
{
    if (IsSurrogate(c) || std::iswlower(static_cast<std::wint_t>(c)) != 0)
        return c;
    const std::wint_t lower = std::towlower(static_cast<std::wint_t>(c));
    // A mapping outside the 16-bit range cannot be stored in one unit.
    return lower <= 0xFFFF ? static_cast<zel_char>(lower) : c;
}

} // namespace

zel_wstring NormalizeRelationshipType(const zel_wstring& text)
{
    std::size_t start = 0;
    while (start < text.size() && IsLeadingBlank(text[start]))
        ++start;

    zel_wstring out;
    for (std::size_t i = start; i < text.size(); ++i) {
        const zel_char c = text[i];
        if (IsWideSpace(c))
            break;
        out.push_back(c == u'\\' ? zel_char(u'/') : ToLowerUnit(c));
    }
    return out;
}

zel_wstring RelationshipTypeUri(RelationshipType code, int* found)
{
    const auto& table = Tables().uriByCode;
    const auto it = table.find(static_cast<std::int32_t>(code));
    if (found)
        *found = it != table.end() ? 1 : 0;
    return it != table.end() ? it->second : zel_wstring();
}

std::int32_t RelationshipTypeFromUri(const zel_char* text, int* found)
{
    const auto& table = Tables().codeByUri;
    const auto it = table.find(NormalizeRelationshipType(rvn::ZelFrom(text)));
    if (found)
        *found = it != table.end() ? 1 : 0;
    return it != table.end() ? it->second : -1;
}

} // namespace ruv::opc
