#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx::vocabulary {

using namespace rvn::literals;

// Package vocabulary: namespace id 0, 13 names.
// Local id = position - 1: __nullName comes first with token 0, which
// Transform takes for "no name".
constexpr const zel_char* kPackageVocabularyNames[] = {
    /*   1 */ "__nullName"_zw, "Id"_zw, "Relationships"_zw, "Relationship"_zw, "Type"_zw, "Target"_zw,
    /*   7 */ "TargetMode"_zw, "Types"_zw, "Override"_zw, "PartName"_zw, "ContentType"_zw, "Default"_zw,
    /*  13 */ "Extension"_zw,
};
static_assert(std::size(kPackageVocabularyNames) == 13);
constexpr auto kPackageVocabularyRows = NumberRows(
    0, kPackageVocabularyNames, [](std::size_t position, const zel_char*) { return position - 1; });
constinit const NameTable kPackageVocabulary =
    MakeTable(""_zw, kPackageVocabularyRows);

// Document relationships: namespace id 3, 10 names.
// Local id = position.
constexpr const zel_char* kDocumentRelationshipsNames[] = {
    /*   1 */ "id"_zw, "embed"_zw, "link"_zw, "dm"_zw, "lo"_zw, "qs"_zw, "cs"_zw, "blip"_zw, "pict"_zw, "href"_zw,
};
static_assert(std::size(kDocumentRelationshipsNames) == 10);
constexpr auto kDocumentRelationshipsRows = NumberRows(3, kDocumentRelationshipsNames, ByPosition);
constinit const NameTable kDocumentRelationships =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/relationships"_zw, kDocumentRelationshipsRows);

// Markup compatibility: namespace id 10, 5 names.
// Local id = position.
constexpr const zel_char* kMarkupCompatibilityNames[] = {
    /*   1 */ "legacyDrawing"_zw, "spid"_zw, "AlternateContent"_zw, "Choice"_zw, "Fallback"_zw,
};
static_assert(std::size(kMarkupCompatibilityNames) == 5);
constexpr auto kMarkupCompatibilityRows = NumberRows(10, kMarkupCompatibilityNames, ByPosition);
constinit const NameTable kMarkupCompatibility =
    MakeTable("http://schemas.openxmlformats.org/markup-compatibility/2006"_zw, kMarkupCompatibilityRows);

// Core properties: namespace id 12, 9 names.
// Local id = position.
constexpr const zel_char* kCorePropertiesNames[] = {
    /*   1 */ "coreProperties"_zw, "keywords"_zw, "lastModifiedBy"_zw, "revision"_zw, "category"_zw,
    /*   6 */ "contentStatus"_zw, "contentType"_zw, "lastPrinted"_zw, "version"_zw,
};
static_assert(std::size(kCorePropertiesNames) == 9);
constexpr auto kCorePropertiesRows = NumberRows(12, kCorePropertiesNames, ByPosition);
constinit const NameTable kCoreProperties =
    MakeTable("http://schemas.openxmlformats.org/package/2006/metadata/core-properties"_zw, kCorePropertiesRows);

// Dublin Core elements: namespace id 13, 6 names.
// Local id = position.
constexpr const zel_char* kDublinCoreElementsNames[] = {
    /*   1 */ "title"_zw, "subject"_zw, "creator"_zw, "description"_zw, "identifier"_zw, "language"_zw,
};
static_assert(std::size(kDublinCoreElementsNames) == 6);
constexpr auto kDublinCoreElementsRows = NumberRows(13, kDublinCoreElementsNames, ByPosition);
constinit const NameTable kDublinCoreElements =
    MakeTable("http://purl.org/dc/elements/1.1/"_zw, kDublinCoreElementsRows);

// Dublin Core terms: namespace id 14, 2 names.
// Local id = position.
constexpr const zel_char* kDublinCoreTermsNames[] = {
    /*   1 */ "created"_zw, "modified"_zw,
};
static_assert(std::size(kDublinCoreTermsNames) == 2);
constexpr auto kDublinCoreTermsRows = NumberRows(14, kDublinCoreTermsNames, ByPosition);
constinit const NameTable kDublinCoreTerms =
    MakeTable("http://purl.org/dc/terms/"_zw, kDublinCoreTermsRows);

// XML Schema instance: namespace id 16, 1 name.
// Local id = position.
constexpr const zel_char* kXmlSchemaInstanceNames[] = {
    /*   1 */ "type"_zw,
};
static_assert(std::size(kXmlSchemaInstanceNames) == 1);
constexpr auto kXmlSchemaInstanceRows = NumberRows(16, kXmlSchemaInstanceNames, ByPosition);
constinit const NameTable kXmlSchemaInstance =
    MakeTable("http://www.w3.org/2001/XMLSchema-instance"_zw, kXmlSchemaInstanceRows);

// Text formatting: namespace id 17, 7 names.
// Local id = position, except for the names listed with their own ids.
constexpr const zel_char* kTextFormattingNames[] = {
    /*   1 */ "div"_zw, "style"_zw, "font"_zw, "face"_zw, "size"_zw, "color"_zw, "xml"_zw,
};
static_assert(std::size(kTextFormattingNames) == 7);
constexpr auto kTextFormattingRows =
    NumberByPositionExcept(17, kTextFormattingNames, {{"xml"_zw, 36}});
constinit const NameTable kTextFormatting =
    MakeTable(""_zw, kTextFormattingRows);

// No-namespace space: namespace id 19, 1 name.
// Local id = position.
constexpr const zel_char* kNoNamespaceSpaceNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kNoNamespaceSpaceNames) == 1);
constexpr auto kNoNamespaceSpaceRows = NumberRows(19, kNoNamespaceSpaceNames, ByPosition);
constinit const NameTable kNoNamespaceSpace =
    MakeTable(""_zw, kNoNamespaceSpaceRows);

// Content types: namespace id 21, 1 name.
// Local id = position.
constexpr const zel_char* kContentTypesNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kContentTypesNames) == 1);
constexpr auto kContentTypesRows = NumberRows(21, kContentTypesNames, ByPosition);
constinit const NameTable kContentTypes =
    MakeTable("http://schemas.openxmlformats.org/package/2006/content-types"_zw, kContentTypesRows);

// Document property variant types (1): namespace id 22, 1 name.
// Local id = position.
constexpr const zel_char* kDocPropsVTypesSpaceNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kDocPropsVTypesSpaceNames) == 1);
constexpr auto kDocPropsVTypesSpaceRows = NumberRows(22, kDocPropsVTypesSpaceNames, ByPosition);
constinit const NameTable kDocPropsVTypesSpace =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"_zw, kDocPropsVTypesSpaceRows);

// Package relationships: namespace id 23, 1 name.
// Local id = position.
constexpr const zel_char* kPackageRelationshipsNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kPackageRelationshipsNames) == 1);
constexpr auto kPackageRelationshipsRows = NumberRows(23, kPackageRelationshipsNames, ByPosition);
constinit const NameTable kPackageRelationships =
    MakeTable("http://schemas.openxmlformats.org/package/2006/relationships"_zw, kPackageRelationshipsRows);

// Office math: namespace id 24, 1 name.
// Local id = position.
constexpr const zel_char* kOfficeMathNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kOfficeMathNames) == 1);
constexpr auto kOfficeMathRows = NumberRows(24, kOfficeMathNames, ByPosition);
constinit const NameTable kOfficeMath =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/math"_zw, kOfficeMathRows);

// Schema library: namespace id 25, 1 name.
// Local id = position.
constexpr const zel_char* kSchemaLibraryNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kSchemaLibraryNames) == 1);
constexpr auto kSchemaLibraryRows = NumberRows(25, kSchemaLibraryNames, ByPosition);
constinit const NameTable kSchemaLibrary =
    MakeTable("http://schemas.openxmlformats.org/schemaLibrary/2006/main"_zw, kSchemaLibraryRows);

// DCMI types: namespace id 26, 1 name.
// Local id = position.
constexpr const zel_char* kDcmiTypesNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kDcmiTypesNames) == 1);
constexpr auto kDcmiTypesRows = NumberRows(26, kDcmiTypesNames, ByPosition);
constinit const NameTable kDcmiTypes =
    MakeTable("http://purl.org/dc/dcmitype/"_zw, kDcmiTypesRows);

// Document property variant types (2): namespace id 27, 5 names.
// Local id = position.
constexpr const zel_char* kDocPropsVTypesNames[] = {
    /*   1 */ "bool"_zw, "i4"_zw, "lpwstr"_zw, "filetime"_zw, "r8"_zw,
};
static_assert(std::size(kDocPropsVTypesNames) == 5);
constexpr auto kDocPropsVTypesRows = NumberRows(27, kDocPropsVTypesNames, ByPosition);
constinit const NameTable kDocPropsVTypes =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"_zw, kDocPropsVTypesRows);

// Extended properties: namespace id 28, 28 names.
// Local id = position up to 14, position + 1 from then on: local id 15 is
// not used.
constexpr const zel_char* kExtendedPropertiesNames[] = {
    /*   1 */ "Properties"_zw, "Template"_zw, "TotalTime"_zw, "Pages"_zw, "Words"_zw, "Characters"_zw,
    /*   7 */ "Application"_zw, "DocSecurity"_zw, "Lines"_zw, "Paragraphs"_zw, "ScaleCrop"_zw, "Company"_zw,
    /*  13 */ "LinksUpToDate"_zw, "CharactersWithSpaces"_zw, "SharedDoc"_zw, "HyperlinksChanged"_zw,
    /*  17 */ "AppVersion"_zw, "Manager"_zw, "PresentationFormat"_zw, "Slides"_zw, "Notes"_zw, "HiddenSlides"_zw,
    /*  23 */ "MMClips"_zw, "HeadingPairs"_zw, "TitlesOfParts"_zw, "HyperlinkBase"_zw, "HLinks"_zw, "DigSig"_zw,
};
static_assert(std::size(kExtendedPropertiesNames) == 28);
constexpr auto kExtendedPropertiesRows = NumberRows(
    28, kExtendedPropertiesNames, [](std::size_t position, const zel_char*) {
        return position <= 14 ? position : position + 1;
    });
constinit const NameTable kExtendedProperties =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"_zw, kExtendedPropertiesRows);

// Custom properties: namespace id 29, 5 names.
// Local id = position.
constexpr const zel_char* kCustomPropertiesNames[] = {
    /*   1 */ "Properties"_zw, "property"_zw, "fmtid"_zw, "pid"_zw, "name"_zw,
};
static_assert(std::size(kCustomPropertiesNames) == 5);
constexpr auto kCustomPropertiesRows = NumberRows(29, kCustomPropertiesNames, ByPosition);
constinit const NameTable kCustomProperties =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"_zw, kCustomPropertiesRows);

// Custom XML: namespace id 43, 5 names.
// Local id = position.
constexpr const zel_char* kCustomXmlNames[] = {
    /*   1 */ "datastoreItem"_zw, "itemID"_zw, "schemaRefs"_zw, "schemaRef"_zw, "uri"_zw,
};
static_assert(std::size(kCustomXmlNames) == 5);
constexpr auto kCustomXmlRows = NumberRows(43, kCustomXmlNames, ByPosition);
constinit const NameTable kCustomXml =
    MakeTable("http://schemas.openxmlformats.org/officeDocument/2006/customXml"_zw, kCustomXmlRows);

} // namespace ruv::xmlfx::vocabulary
