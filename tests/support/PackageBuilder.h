#pragma once

// Packages written by libzip from a list of entries, with the content types
// and relationship parts written from short descriptions: the one package
// builder of the tests, the fuzz targets and the benchmarks. It depends on
// nothing but libzip (no test framework), so that fuzz targets and
// benchmarks can link it; tests use MakeZip (TestSupport.h), which fails the
// current test on error.

#include <string>
#include <utility>
#include <vector>

namespace zedivi_test {

// One archive entry. A name ending in "/" makes a directory.
struct Entry {
    Entry() = default;
    Entry(std::string entryName, std::string bytes, bool stored = false, std::string entryPassword = {},
          long long modified = 0)
        : name(std::move(entryName)), data(std::move(bytes)), store(stored), password(std::move(entryPassword)),
          mtime(modified)
    {
    }

    std::string name;
    std::string data;
    bool store = false;     // stored instead of deflated
    std::string password;   // non-empty: encrypted (traditional PKWARE)
    long long mtime = 0;    // 0: now
    bool rawName = false;   // the name's bytes as given, not required to be UTF-8 (fuzz inputs)
};
using Entries = std::vector<Entry>;

// The package's own parts, written from short descriptions.

inline constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Relationship type prefixes, as producers write them, for literal
// concatenation: DOC_REL "image".
#define DOC_REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
#define PKG_REL "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"

// One "Relationship" element. A null attribute is left out.
struct Rel {
    const char* id;
    const char* type;
    const char* target;
    const char* mode = nullptr;
};

// A relationship part with these elements under a "Relationships" root.
std::string RelsXml(const std::vector<Rel>& rels);

// "[Content_Types].xml" with Defaults for rels and xml, after the given
// Defaults (extension, content type), plus, per pair of overrides, an
// Override (part name, content type).
std::string ContentTypesXml(const std::vector<std::pair<std::string, std::string>>& overrides = {},
                            const std::vector<std::pair<std::string, std::string>>& defaults = {});

// An officeDocument relationship to word/document.xml, the usual content
// types, and the given entries after them.
Entries MinimalPackage(Entries more = {});

// Writes the archive at path. Returns "" on success, or what libzip said
// went wrong (an empty or repeated name, an unwritable path); on failure no
// archive is left half written by this call.
std::string WriteZip(const std::string& path, const Entries& entries);

// A package written to a fresh file under TMPDIR, removed with the object,
// for programs without a test framework (benchmarks). Throws
// std::runtime_error when the file cannot be made or written.
class PackageFile {
public:
    explicit PackageFile(const Entries& entries, const std::string& suffix = ".docx");
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace zedivi_test
