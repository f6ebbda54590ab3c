// The functions that libzedivi.so and libvudo.so export, read from their
// dynamic symbol tables with nm: exactly the interface marked for export
// (ZEDIVI_API in base/, xmlfx/, uri/, opc/; VUDO_API in platform/; the
// zip reader is internal to the package model and stays unexported),
// so that a helper that loses its hidden visibility, or an exported
// function that is dropped or changes its signature, fails here.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Demangled names with two abbreviations, to keep the tables readable: the
// library's string type is written zel_wstring, and libstdc++'s ABI tags
// ("[abi:cxx11]") are dropped.
const std::set<std::string> kZediviFunctions = {
    "_zedivi_Initialize",
    "_zedivi_Terminate",
    "ruv::xmlfx::XmlMapper::GetNSMap()",
    "ruv::xmlfx::XmlMapper::GetNSMapInverse()",
    "ruv::xmlfx::XmlMapper::SetNamespaceKeyLimit(unsigned long)",
    "ruv::xmlfx::XmlMapper::GetNamespaceKeyLimit()",
    "ruv::xmlfx::XmlMapper::DropEmptyNamespaces()",
    "ruv::xmlfx::XmlMapper::FreezeMaps()",
    "ruv::xmlfx::XmlMapper::ThawMaps()",
    "ruv::xmlfx::XmlMapper::MapsFrozen()",
    "ruv::xmlfx::Transform(unsigned short const*, unsigned int)",
    "ruv::xmlfx::Transform(Attributes const*, unsigned short const*, unsigned short const*)",
    "ruv::xmlfx::XmlAttrBuilder::New(ruv::xmlfx::XmlAttrCallback*)",
    "ruv::opc::Uri::Uri(unsigned short const*)",
    "ruv::opc::Uri::Uri(zel_wstring const&)",
    "ruv::opc::ParseUri(char const*)",
    "ruv::opc::FreeUriParts(ruv::opc::UriParts*)",
    "ruv::opc::ClearUriParts(ruv::opc::UriParts*)",
    "ruv::opc::GetRelsPartName(zel_wstring const&)",
    "ruv::opc::IsRelativeReference(unsigned short const*)",
    "ruv::opc::ResolveTarget(zel_wstring, zel_wstring)",
    "ruv::opc::CheckConformance(ruv::opc::Package&, unsigned int)",
    "ruv::opc::ConformanceCheck::ConformanceCheck(ruv::opc::Package&, unsigned int)",
    "ruv::opc::ConformanceCheck::~ConformanceCheck()",
    "ruv::opc::ConformanceCheck::CheckArchive()",
    "ruv::opc::ConformanceCheck::Finish()",
    "ruv::opc::FindingKinds(unsigned long*)",
    "ruv::opc::FindFindingKind(char const*)",
    "ruv::opc::DescribeFinding(zel_wstring const&)",
    "ruv::opc::MakeFinding(char const*, ruv::opc::FindingSeverity, zel_wstring const&, zel_wstring const&)",
    "ruv::opc::IsArchiveDamage(vudo::ArchiveDetail)",
    "ruv::opc::Package::Open(unsigned short const*, unsigned int)",
    "ruv::opc::Package::Open(unsigned short const*, unsigned int, ruv::opc::OpenStatus*)",
    "ruv::opc::WalkReachableParts(ruv::opc::Package&)",
    "ruv::opc::WalkPackage(ruv::opc::Package&, ruv::opc::PackageVisitor&)",
    "ruv::opc::PackageVisitor::OnRelationship(ruv::opc::Part*, ruv::opc::Relationship const&, int)",
    "ruv::opc::PackageVisitor::OnPart(ruv::opc::Part&, int)",
    "ruv::opc::PackageVisitor::OnMissingTarget(ruv::opc::Part*, ruv::opc::Relationship const&, zel_wstring const&, int)",
    "ruv::opc::ListArchiveEntries(unsigned short const*)",
    "ruv::opc::Describe(vudo::ArchiveDetail)",
    "ruv::opc::Describe(ruv::opc::OpenReason)",
    "ruv::opc::Describe(ruv::opc::OpenStatus const&)",
    "ruv::opc::CompressionMethodName(unsigned short)",
    "ruv::opc::ListPackageEntries(ruv::opc::Package&)",
    "ruv::opc::PartNameText(ruv::opc::Part const&)",
    "ruv::opc::ListPackageEntries(ruv::opc::Package&, std::vector<ruv::opc::Part*, std::allocator<ruv::opc::Part*> > const&)",
    "ruv::opc::TransitionalNamespace(unsigned short const*)",
    "ruv::opc::NormalizeRelationshipType(zel_wstring const&)",
    "ruv::opc::RelationshipTypeUri(ruv::opc::RelationshipType, int*)",
    "ruv::opc::RelationshipTypeFromUri(unsigned short const*, int*)",
    "ruv::opc::SetPartDataBudget(ruv::opc::Package&, unsigned long)",
    "ruv::opc::GetPartDataBudget(ruv::opc::Package const&)",
    "ruv::opc::GetKeptPartData(ruv::opc::Package const&)",
    "ruv::opc::GetPartDataStatus(ruv::opc::Part const&)",
    "ruv::opc::PartDataReader::Create(ruv::opc::Package const&)",
    "ruv::opc::PartDataReader::Create(unsigned short const*)",
    "ruv::opc::PartReadPool::Create(ruv::opc::Package const&, unsigned int, ruv::opc::PartDataSink*)",
    "ruv::opc::PartDataReader::Create(unsigned short const*)",
    "ruv::opc::PartReadPool::Create(unsigned short const*, unsigned int, ruv::opc::PartDataSink*)",
};

const std::set<std::string> kVudoFunctions = {
    // Vudo.h
    "_XDllMainInit",
    "_XMLInitialize",
    "_XMLTerminate",
    "_XDOMParse",
    "_XDOMParseChecked",
    "_XGblAlloc",
    "_XGblLock",
    "_XGblUnlock",
    "_XGblSize",
    "_XGblFree",
    "_XCreateStreamOnHGBL",
    "_XCreateILockBytesOnHGBL",
    "_Xaccess",
    "_XDateFromTm",
    // Com.h
    "StgOpenStorageOnILockBytes",
    "CoTaskMemAlloc",
    "CoTaskMemFree",
    // Unzip.h
    "Wiz_SingleEntryUnzip",
    "Wiz_UnzipToMemory",
    "Wiz_UnzipToGlobal",
    "Wiz_LastDetail",
    "Wiz_AttachArchive",
    "Wiz_DetachArchive",
    "Wiz_ReleaseArchives",
};

std::string Demangle(const std::string& symbol)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : symbol;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string Abbreviate(std::string name)
{
    ReplaceAll(name, "std::__cxx11::basic_string<unsigned short, rvn::zel_char_traits, std::allocator<unsigned short> >",
               "zel_wstring");
    ReplaceAll(name, "[abi:cxx11]", "");
    return name;
}

// libstdc++ declares namespace std with default visibility, so the templates
// of the standard library that a library instantiates for itself are
// exported as weak symbols whatever the library's own visibility; which
// ones depends on the compiler and the optimisation level. They are not
// the library's interface, and a second copy elsewhere is the same code.
bool IsStandardLibraryInstance(char type, const std::string& name)
{
    return type == 'W' && (name.starts_with("std::") || name.starts_with("__gnu_cxx::"));
}

struct Exports {
    std::set<std::string> functions;
    std::string error;
};

// The defined functions of the dynamic symbol table: nm's types T (text), W
// (weak, untagged as object) and i (indirect function). Constructors and
// destructors come in several variants under one demangled name.
Exports ExportedFunctions(const std::string& library)
{
    Exports out;
    const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        out.error = "cannot run: " + command;
        return out;
    }
    std::string listing;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        listing.append(buffer, n);
    if (pclose(pipe) != 0) {
        out.error = command + " failed:\n" + listing;
        return out;
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, symbol;
        if (!(fields >> address >> type >> symbol) || type.size() != 1)
            continue;
        const char t = type[0];
        if (t != 'T' && t != 'W' && t != 'i')
            continue;
        const std::string name = Demangle(symbol);
        if (!IsStandardLibraryInstance(t, name))
            out.functions.insert(Abbreviate(name));
    }
    return out;
}

std::string Difference(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::string out;
    for (const std::string& name : a)
        if (!b.contains(name))
            out += "  " + name + "\n";
    return out;
}

void ExpectExports(const std::string& library, const std::set<std::string>& expected)
{
    const Exports exports = ExportedFunctions(library);
    ASSERT_TRUE(exports.error.empty()) << exports.error;
    EXPECT_EQ(Difference(exports.functions, expected), "") << "exported by " << library << " but not in the table";
    EXPECT_EQ(Difference(expected, exports.functions), "") << "in the table but not exported by " << library;
}

TEST(Exports, ZediviExportsExactlyItsInterface)
{
    ExpectExports(ZEDIVI_LIBRARY_FILE, kZediviFunctions);
}

TEST(Exports, VudoExportsExactlyThePlatformFunctions)
{
    ExpectExports(VUDO_LIBRARY_FILE, kVudoFunctions);
}

// The filter above must not hide the library's own weak symbols.
TEST(Exports, OnlyStandardLibraryInstancesAreSetAside)
{
    EXPECT_TRUE(IsStandardLibraryInstance('W', "std::_Hashtable<int>::clear()"));
    EXPECT_FALSE(IsStandardLibraryInstance('T', "std::_Hashtable<int>::clear()"));
    EXPECT_FALSE(IsStandardLibraryInstance('W', "ruv::xmlfx::XmlRoAttr::ShallowClone() const"));
    EXPECT_FALSE(IsStandardLibraryInstance('W', "rvn::OwnerPtr<std::string>::Reset()"));
}

} // namespace
