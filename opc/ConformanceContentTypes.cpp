// The rules of the content types: the media types given, the Default and
// Override elements, and a content type for every part.

#include "opc/ConformanceRules.h"

namespace ruv::opc::rules {

using namespace rvn::literals;

namespace {

// One raw element of the content types: an attribute left out is null
// there, so that "absent" and "empty" stay apart.
struct TypeEntry {
    // Kept apart from key because a zel_wstring cannot hold null: a missing attribute and an empty
    // one both leave key empty.
    bool hasKey = false;
    zel_wstring key; // Extension or PartName as written
    bool hasContentType = false;
    zel_wstring contentType;
};

// Serves both kinds of element: Default is keyed by Extension, Override by PartName. Nothing is
// judged or dropped here, so the caller can report a faulty element and still use the rest.
std::vector<TypeEntry> ReadTypeEntries(XDOMDocument& document, const zel_char* tag, const zel_char* keyName)
{
    std::vector<TypeEntry> out;
    ForEachPackageElement(document, kContentTypesNamespace, tag, [&](XDOMElement& element) {
        TypeEntry entry;
        const OLECHAR* key = AttributeText(element, keyName);
        const OLECHAR* type = AttributeText(element, "ContentType"_zw);
        entry.hasKey = key != nullptr;
        entry.key = rvn::ZelFrom(key);
        entry.hasContentType = type != nullptr;
        entry.contentType = rvn::ZelFrom(type);
        out.push_back(std::move(entry));
    });
    return out;
}

// An XPS document sequence ("application/vnd.ms-package.xps-
// fixeddocumentsequence+xml", and OpenXPS's form of it).
bool IsMarkupReachedContentType(const zel_wstring& contentType)
{
    // The suffix is written in lower case, so the type has to be folded before the comparison.
    return EndsWith(FoldAsciiCase(contentType), Z("fixeddocumentsequence+xml"));
}

} // namespace

// The strict parse decides whether there is a finding, the lenient one which. "text/xml" passes at
// once; "text / xml" passes only the lenient parse and gets M1.14; "text" fails both for want of a
// "/" and gets M1.13.
void Checker::CheckContentTypeText(const zel_wstring& contentType, const zel_wstring& where)
{
    if (ParseMediaType(contentType, false))
        return;
    if (ParseMediaType(contentType, true))
        Add("M1.14", FindingSeverity::Error, where,
            Z("The content type ") + Quoted(contentType) + Z(" has white space around a delimiter or at an end."));
    else
        Add("M1.13", FindingSeverity::Error, where,
            Z("The content type ") + Quoted(contentType) + Z(" is not a media type of the form type/subtype."));
}

// Fills defaultTypes_ and overrideTypes_, then asks ContentTypeOf about every part. CheckEntries
// must have filled partEntries_ before, or no part is checked for a type.
void Checker::CheckContentTypes()
{
    const zel_wstring where = Z(kContentTypesEntry);
    if (!contentTypesRead_)
        return;
    const std::string& bytes = contentTypesBytes_;
    // The same bytes are read twice: the scan serves the checks of prolog and namespace, the
    // document supplies the elements. CheckPackageXml comes before the test for well-formedness,
    // so its findings are made for broken XML too.
    const ScannedXml scanned = ScanXml(DecodeXmlBytes(bytes));
    CheckPackageXml(where, scanned);
    const std::unique_ptr<XmlEntryDocument> document = ParseBytes(bytes);
    if (!document || !WellFormed(*document)) {
        Add("M1.20", FindingSeverity::Error, where, Z("The content types are not well-formed XML."));
        return;
    }
    CheckPackageNamespace(where, scanned, kContentTypesNamespace);
    const std::vector<TypeEntry> defaults = ReadTypeEntries(*document->Document(), "Default"_zw, "Extension"_zw);
    const std::vector<TypeEntry> overrides = ReadTypeEntries(*document->Document(), "Override"_zw, "PartName"_zw);

    // Holds folded extensions, so "xml" and "XML" count as the same one.
    zedivi::text::ZelHashSet extensions;
    for (const TypeEntry& d : defaults) {
        if (!d.hasKey || d.key.empty())
            Add("M2.6", FindingSeverity::Error, where, Z("A Default element has no extension."));
        if (!d.hasContentType || d.contentType.empty())
            Add("M2.6", FindingSeverity::Error, where,
                Z("The Default element for ") + Quoted(d.key) + Z(" has no content type."));
        else
            CheckContentTypeText(d.contentType, where);
        // An element without an extension has its M2.6 already and takes no part in the search for
        // duplicates.
        if (d.hasKey && !d.key.empty() && !extensions.insert(FoldAsciiCase(d.key)).second)
            Add("M2.5", FindingSeverity::Error, where,
                Z("More than one Default element is given for the extension ") + Quoted(d.key) + Z("."));
        // emplace keeps an entry that exists, so the first Default with a content type wins. A
        // Default without one is not entered, and a later one for the same extension can still
        // supply the type.
        if (d.hasKey && !d.key.empty() && d.hasContentType && !d.contentType.empty())
            defaultTypes_.emplace(FoldAsciiCase(d.key), d.contentType);
        // Once true it stays true through the loop. CheckReachability then gives no warnings of
        // unreferenced parts.
        markupReached_ = markupReached_ || IsMarkupReachedContentType(d.contentType);
    }
    zedivi::text::ZelHashSet partNames;
    for (const TypeEntry& o : overrides) {
        if (!o.hasKey || o.key.empty())
            Add("M2.7", FindingSeverity::Error, where, Z("An Override element has no part name."));
        // The finding is placed at the part if the element names one, else at the content types
        // themselves.
        if (!o.hasContentType || o.contentType.empty())
            Add("M2.7", FindingSeverity::Error, o.key.empty() ? where : o.key,
                Z("The Override element has no content type."));
        else
            CheckContentTypeText(o.contentType, o.key.empty() ? where : o.key);
        if (!o.hasKey || o.key.empty())
            continue;
        // Skipping the element here keeps the content types' own name out of overrideTypes_.
        if (FoldAsciiCase(o.key) == FoldAsciiCase(PartNameOf(Z(kContentTypesEntry)))) {
            Add("M2.1", FindingSeverity::Error, o.key, Z("An Override element makes the content types stream a part."));
            continue;
        }
        CheckPartName(o.key, o.key);
        if (!partNames.insert(FoldAsciiCase(o.key)).second)
            Add("M2.5", FindingSeverity::Error, o.key,
                Z("More than one Override element is given for the part name."));
        // As with the defaults, the first Override of a name that has a content type wins, and an
        // empty type is never stored.
        if (o.hasContentType && !o.contentType.empty())
            overrideTypes_.emplace(FoldAsciiCase(o.key), o.contentType);
        markupReached_ = markupReached_ || IsMarkupReachedContentType(o.contentType);
    }
    // Set once both tables are filled. The checks of relationship parts and core properties read
    // it to tell a part without a type from content types that could not be used.
    haveContentTypes_ = true;
    for (const zel_wstring* listed : partEntries_) {
        const zel_wstring& entry = *listed;
        // Neither table holds an empty type, so an empty result can only mean that no rule
        // applied.
        if (ContentTypeOf(entry).empty())
            Add("M2.4", FindingSeverity::Error, PartNameOf(entry),
                Z("The part has no content type: no Override names it and no Default gives its extension."));
    }
}

// The content type by the content types' own rules: an Override for the
// part name, else the Default for its extension, both without regard to
// case. Empty when none applies.
zel_wstring Checker::ContentTypeOf(const zel_wstring& entry) const
{
    // Overrides are keyed by part name while entry is the archive's name, hence the conversion
    // before folding.
    const auto byName = overrideTypes_.find(FoldAsciiCase(PartNameOf(entry)));
    if (byName != overrideTypes_.end())
        return byName->second;
    const std::size_t slash = entry.rfind(u'/');
    const std::size_t dot = entry.rfind(u'.');
    // A dot before the last slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at
    // 3, so it has no extension. "_rels/.rels" has them at 6 and 5 and gives "rels".
    if (dot == zel_wstring::npos || (slash != zel_wstring::npos && dot < slash))
        return zel_wstring();
    const auto byExtension = defaultTypes_.find(FoldAsciiCase(entry.substr(dot + 1)));
    return byExtension != defaultTypes_.end() ? byExtension->second : zel_wstring();
}

} // namespace ruv::opc::rules
