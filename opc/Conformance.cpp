#include <zedivi/opc/Conformance.h>

#include "opc/ConformanceRules.h"

#include <new>

namespace ruv::opc {

namespace rules {

void Checker::Run()
{
    if (FAILED(archive_.ListEntries()) && !archive_.GetData()) {
        Add("not-checked", FindingSeverity::Error, zel_wstring(), Z("The archive's entries could not be listed."));
        return;
    }
    const auto* data = archive_.GetData();
    if (!data) {
        Add("not-checked", FindingSeverity::Error, zel_wstring(), Z("The package is closed, so nothing could be checked."));
        return;
    }
    CheckEntries(data->entries, data->detail);
    CheckPartNames();
    CheckContentTypes();
    CheckRelationshipParts();
    CheckCoreProperties();
    CheckReachability();
}

// Checks the markup rules every XML part of the package itself obeys.
void Checker::CheckPackageXml(const zel_wstring& where, const ScannedXml& scanned)
{
    if (scanned.hasDoctype)
        Add("M1.18", FindingSeverity::Error, where, Z("The XML holds a document type declaration."));
    const zel_wstring encoding = FoldAsciiCase(scanned.encoding);
    if (!encoding.empty() && encoding != Z("utf-8") && encoding != Z("utf-16"))
        Add("M1.17", FindingSeverity::Error, where,
            Z("The XML declares the encoding ") + Quoted(scanned.encoding) + Z(", neither UTF-8 nor UTF-16."));
}

// The package's own XML has no element of another namespace (its
// schemas allow none), unprefixed ones included: one finding per part,
// for the first such element.
void Checker::CheckPackageNamespace(const zel_wstring& where, const ScannedXml& scanned, const char* ns)
{
    const zel_wstring wanted = Z(ns);
    for (const ScannedElement& element : scanned.elements) {
        if (element.ns == wanted)
            continue;
        Add("M1.20", FindingSeverity::Error, where,
            Z("The element <") + element.name + Z(">") +
                (element.ns.empty() ? Z(" is in no namespace") : Z(" is in the namespace ") + Quoted(element.ns)) +
                Z(", not ") + Quoted(wanted) + Z("."));
        return;
    }
}

} // namespace rules

using rules::Z;

std::vector<Finding> CheckConformance(Package& package, unsigned int flags)
{
    std::vector<Finding> findings;
    auto* impl = dynamic_cast<PackageImpl*>(&package);
    if (!impl) {
        findings.push_back(MakeFinding("not-checked", FindingSeverity::Error, zel_wstring(),
                                       Z("The package was not opened by this library, so nothing could be checked.")));
        return findings;
    }
    try {
        rules::Checker(*impl, flags, findings).Run();
    } catch (const std::bad_alloc&) {
        findings.push_back(MakeFinding("not-checked", FindingSeverity::Error, zel_wstring(),
                                       Z("The package could not be checked completely: out of memory.")));
    }
    return findings;
}

} // namespace ruv::opc
