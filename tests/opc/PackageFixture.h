#pragma once

// Packages built in the tests: a zip of (entry, bytes) with the content
// types and relationship parts written from short descriptions, opened
// through Package::Open.

#include <zedivi/base/OwnerPtr.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include "opc/PackageImpl.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace opc_test {

using zedivi_test::Entries;
using zedivi_test::Entry;
using zedivi_test::W;

using zedivi_test::ContentTypesXml;
using zedivi_test::MinimalPackage;
using zedivi_test::Rel;
using zedivi_test::RelsXml;

// Reads the whole stream from its current position.
std::string ReadStream(IStream* stream);
// Reads a part's data through GetStream (releasing the reference taken).
std::string ReadPart(ruv::opc::Part* part);

// What the library's walk of the internal relationships reached: each
// part once, in the order first reached, with its data read; the resolved
// targets that named no part, each once.
struct Walk {
    std::vector<std::string> parts;
    std::vector<std::string> missing;
    std::vector<std::string> unreadable; // parts whose data stream did not open
    std::size_t bytes = 0;
};
Walk WalkPackage(ruv::opc::Package& package);

// The minimal package's entries deflated as raw entries, and more after
// them, written as folder/file; returns its path.
std::string WriteRawPackage(const std::string& folder, const std::string& file,
                            std::vector<zip_fixture::RawEntry> more);

// A Uri from UTF-8 text.
ruv::opc::Uri U(const char* text);

class PackageTest : public ::testing::Test {
protected:
    // Writes the entries as a zip archive and opens it.
    rvn::OwnerPtr<ruv::opc::Package> Open(const Entries& entries,
                                          const std::string& file = "p.zip");
    // Opens a file by its path.
    // Writes the entries as a zip archive; returns its path.
    std::string Write(const Entries& entries, const std::string& file = "p.zip");
    static rvn::OwnerPtr<ruv::opc::Package> OpenPath(const std::string& path);
    static ruv::opc::PackageImpl& Impl(ruv::opc::Package& package)
    {
        return static_cast<ruv::opc::PackageImpl&>(package);
    }

    zedivi_test::TempDir dir_;
};

} // namespace opc_test
