// The rules of the core properties: one relationship to them, their
// content type, and the markup their elements may use.

#include "opc/ConformanceRules.h"

#include <zedivi/uri/PartName.h>

namespace ruv::opc::rules {

using namespace rvn::literals;

namespace {

// These are compared as whole strings with the namespaces the scanner reports, so letter case and
// a closing slash count.
constexpr const char* kMarkupCompatibilityNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kDcTermsNs = "http://purl.org/dc/terms/";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

} // namespace

// Works on coreRelationships_, which CheckRelationship fills from the package's own relationships,
// so the relationship parts must be checked first. The comparison of content types also needs
// CheckContentTypes to have run.
void Checker::CheckCoreProperties()
{
    const zel_wstring where = Z("/_rels/.rels");
    // Counts relationships, not parts: two that lead to the same part break the rule, and so does
    // one that is external.
    if (coreRelationships_.size() > 1)
        Add("M4.1", FindingSeverity::Error, where,
            Z("The package has more than one core properties relationship."));
    zedivi::text::ZelHashSet checked;
    for (const CoreRelationship& r : coreRelationships_) {
        if (EqualsIgnoringAsciiCase(r.mode.c_str(), "external"_zw))
            continue;
        zel_wstring resolved;
        // TargetEntry must come first, since it fills resolved for the insert. The set keeps a
        // part that two relationships target from being judged twice.
        if (!TargetEntry(zedivi::text::StripLeadingSeparators(ResolveTarget(zel_wstring(), r.target)), resolved) ||
            !checked.insert(resolved).second)
            continue;
        const zel_wstring part = PartNameOf(resolved);
        const zel_wstring type = haveContentTypes_ ? ContentTypeOf(resolved) : zel_wstring();
        // A part without any type is reported by CheckContentTypes as M2.4, so it is passed over
        // here. Only the part's type is folded, so the constant must be in lower case to match.
        if (haveContentTypes_ && !type.empty() && FoldAsciiCase(type) != Z(kCorePropertiesContentType))
            Add("M4.1", FindingSeverity::Error, part,
                Z("The core properties relationship targets a part of the content type ") + Quoted(type) + Z("."));
        CheckCorePropertiesPart(resolved, part);
    }
}

// The parsed document serves only to establish that the XML is well formed. The rules themselves
// walk the scanner's elements, which keep prefixes and namespace declarations as attributes.
void Checker::CheckCorePropertiesPart(const zel_wstring& entry, const zel_wstring& where)
{
    std::string bytes;
    // No finding here: CheckData reports entries that cannot be read, unless ConformanceSkipData
    // turns it off.
    if (!ReadEntryBytes(archive_, entry, bytes, nullptr))
        return;
    const ScannedXml scanned = ScanXml(DecodeXmlBytes(bytes));
    CheckPackageXml(where, scanned);
    const std::unique_ptr<XmlEntryDocument> document = ParseBytes(bytes);
    // The scan has to be complete as well, because the loop below judges what the scanner found
    // and not what the parser found.
    if (!document || !WellFormed(*document) || !scanned.complete) {
        Add("M1.20", FindingSeverity::Error, where, Z("The core properties are not well-formed XML."));
        return;
    }
    // One finding per rule and name, however often the name occurs.
    std::set<std::pair<std::string, zel_wstring>> reported;
    // The first message for a rule and name stands. If one dcterms:created lacks its type and a
    // second has a wrong one, only the first is reported.
    const auto once = [&](const char* id, const zel_wstring& name, const zel_wstring& message) {
        if (reported.insert({id, name}).second)
            Add(id, FindingSeverity::Error, where, message);
    };
    const zel_wstring mc = Z(kMarkupCompatibilityNs);
    const zel_wstring dcterms = Z(kDcTermsNs);
    const zel_wstring xsi = Z(kXsiNs);
    for (const ScannedElement& element : scanned.elements) {
        const zel_wstring tag = Z("<") + element.name + Z(">");
        if (element.ns == mc)
            once("M4.2", element.name, Z("The element ") + tag + Z(" is in the Markup Compatibility namespace."));
        // Decided by namespace and local name, so the prefix the markup chose does not matter.
        const bool dated = element.ns == dcterms && (element.localName == Z("created") || element.localName == Z("modified"));
        if (element.ns == dcterms && !dated)
            once("M4.3", element.name,
                 Z("The element ") + tag + Z(" refines a Dublin Core element, which only created and modified may."));
        bool typed = false;
        for (const ScannedAttribute& attribute : element.attributes) {
            // Covers both forms, xmlns="..." and xmlns:p="...". A declaration carries the
            // namespace in its value, another attribute in its own ns, so declaring the namespace
            // breaks the rule even if nothing uses it.
            const bool declaration = attribute.name == Z("xmlns") || attribute.prefix == Z("xmlns");
            if ((declaration && attribute.value == mc) || (!declaration && attribute.ns == mc))
                once("M4.2", attribute.name,
                     Z("The attribute ") + attribute.name + Z(" uses the Markup Compatibility namespace."));
            if (attribute.ns == Z(kXmlNamespace) && attribute.localName == Z("lang"))
                once("M4.4", element.name, Z("The element ") + tag + Z(" has an xml:lang attribute."));
            if (attribute.ns != xsi || attribute.localName != Z("type"))
                continue;
            typed = true;
            // The value is a qualified name: in "dcterms:W3CDTF" the colon is at 7 and local
            // becomes "W3CDTF". The prefix is judged through valueNs, so another prefix bound to
            // the same namespace passes.
            const std::size_t colon = attribute.value.find(u':');
            const zel_wstring local = colon == zel_wstring::npos ? attribute.value : attribute.value.substr(colon + 1);
            // On any other element the attribute itself is the error, whatever its value.
            if (!dated)
                once("M4.5", element.name, Z("The element ") + tag + Z(" has an xsi:type attribute."));
            else if (attribute.valueNs != dcterms || local != Z("W3CDTF"))
                once("M4.5", element.name,
                     Z("The element ") + tag + Z(" has the xsi:type ") + Quoted(attribute.value) +
                         Z(", not the Dublin Core W3CDTF."));
        }
        // Absence is known only after all attributes have been seen. A wrong type also sets typed,
        // so it is not called missing too.
        if (dated && !typed)
            once("M4.5", element.name, Z("The element ") + tag + Z(" has no xsi:type attribute of dcterms:W3CDTF."));
    }
}

} // namespace ruv::opc::rules
