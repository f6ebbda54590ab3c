#include <zedivi/opc/Conformance.h>

#include "opc/ConformanceRules.h"

#include <memory>
#include <new>

namespace ruv::opc {

namespace rules {

bool Checker::Prepare()
{
    if (FAILED(archive_.ListEntries()) && !archive_.GetData()) {
        Add("not-checked", FindingSeverity::Error, zel_wstring(), Z("The archive's entries could not be listed."));
        return false;
    }
    listed_ = archive_.GetData();
    if (!listed_) {
        Add("not-checked", FindingSeverity::Error, zel_wstring(), Z("The package is closed, so nothing could be checked."));
        return false;
    }
    listedDetail_ = listed_->detail;
    contentTypesRead_ = ReadEntryBytes(archive_, Z(kContentTypesEntry), contentTypesBytes_, nullptr);
    return true;
}

void Checker::RunArchiveRules()
{
    CheckEntries(listed_->entries, listedDetail_);
    CheckPartNames();
    CheckContentTypes();
    contentTypesBytes_ = std::string();
}

void Checker::RunPackageRules()
{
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

// The findings come first: the checker adds to them.
struct ConformanceCheck::Steps {
    std::vector<Finding> findings;
    std::unique_ptr<rules::Checker> checker; // null when nothing more is to be checked
    bool outOfMemory = false;
};

ConformanceCheck::ConformanceCheck(Package& package, unsigned int flags) : steps_(std::make_unique<Steps>())
{
    auto* impl = dynamic_cast<PackageImpl*>(&package);
    if (!impl) {
        steps_->findings.push_back(MakeFinding("not-checked", FindingSeverity::Error, zel_wstring(),
                                               Z("The package was not opened by this library, so nothing could be checked.")));
        return;
    }
    try {
        steps_->checker = std::make_unique<rules::Checker>(*impl, flags, steps_->findings);
        if (!steps_->checker->Prepare())
            steps_->checker.reset();
    } catch (const std::bad_alloc&) {
        steps_->checker.reset();
        steps_->outOfMemory = true;
    }
}

ConformanceCheck::~ConformanceCheck() = default;

void ConformanceCheck::CheckArchive()
{
    if (!steps_->checker)
        return;
    try {
        steps_->checker->RunArchiveRules();
    } catch (const std::bad_alloc&) {
        steps_->checker.reset();
        steps_->outOfMemory = true;
    }
}

std::vector<Finding> ConformanceCheck::Finish()
{
    if (steps_->checker) {
        try {
            steps_->checker->RunPackageRules();
        } catch (const std::bad_alloc&) {
            steps_->outOfMemory = true;
        }
        steps_->checker.reset();
    }
    if (steps_->outOfMemory) {
        steps_->findings.push_back(MakeFinding("not-checked", FindingSeverity::Error, zel_wstring(),
                                               Z("The package could not be checked completely: out of memory.")));
        steps_->outOfMemory = false;
    }
    return std::move(steps_->findings);
}

std::vector<Finding> CheckConformance(Package& package, unsigned int flags)
{
    ConformanceCheck check(package, flags);
    check.CheckArchive();
    return check.Finish();
}

} // namespace ruv::opc
