#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx {

namespace vocabulary {

namespace {

// The order matters where tables share a namespace URI or a token: the
// first registration wins in both maps (spreadsheet drawing's txBox before
// chart, the package vocabulary before the other tables in no namespace).
constexpr const NameTable* kRegistrationOrder[] = {
    &kWordprocessingML,
    &kPackageVocabulary,
    &kPresentationML,
    &kDocumentRelationships,
    &kDrawingML,
    &kVml,
    &kOfficeVml,
    &kDrawingMLPicture,
    &kMarkupCompatibility,
    &kWordprocessingDrawing,
    &kWordVml,
    &kSpreadsheetDrawing,
    &kChart,
    &kCoreProperties,
    &kDublinCoreElements,
    &kDublinCoreTerms,
    &kExcelVml,
    &kXmlSchemaInstance,
    &kTextFormatting,
    &kWord2006Extensions,
    &kNoNamespaceSpace,
    &kContentTypes,
    &kDocPropsVTypesSpace,
    &kPackageRelationships,
    &kOfficeMath,
    &kSchemaLibrary,
    &kDcmiTypes,
    &kDocPropsVTypes,
    &kExtendedProperties,
    &kCustomProperties,
    &kOfficeActivation,
    &kPowerPointVml,
    &kActiveX,
    &kDiagram,
    &kWord2010Shapes,
    &kWord2010Groups,
    &kOffice2008DiagramDrawing,
    &kWord2010Drawing,
    &kWord2010Canvas,
    &kLockedCanvas,
    &kDrawingMLCompatibility,
    &kSuiteCustomData,
    &kCustomXml,
    &kWord2010Extensions,
};
static_assert(std::size(kRegistrationOrder) == 44);

} // namespace

std::span<const NameTable* const> AllTables()
{
    return kRegistrationOrder;
}

} // namespace vocabulary

} // namespace ruv::xmlfx
