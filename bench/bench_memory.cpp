// What the package model holds per relationship and per part: the heap in
// use (glibc's mallinfo2) after Package::Open of a package with many
// package relationships, and after GetPart of many entries, divided by
// their number. The texts are those of a real package: Ids like "rId123",
// Word's relationship type and targets like "word/media/image123.png".
// Reported as the counters bytes_per_relationship and bytes_per_part;
// each benchmark also reports the bytes of text behind one item, the
// least any representation can hold.

#include <zedivi/opc/Package.h>
#include <zedivi/xmlfx/Library.h>
#include "support/PackageBuilder.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRelationships = 100000;
constexpr int kParts = 20000;
const std::string kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

using zedivi_test::Entry;

const std::string kTypes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                           "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>";

std::string Relationships(int count, bool toParts)
{
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 0; i < count; ++i) {
        const std::string target = toParts ? "word/media/image" + std::to_string(i) + ".png" : "word/media/absent.png";
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kImageType + "\" Target=\"" + target + "\"/>";
    }
    return rels + "</Relationships>";
}

// A package file written once and removed at exit, with its path as the
// library takes it.
class File {
public:
    explicit File(const std::vector<Entry>& entries)
        : file_(entries)
    {
        wide_.assign(file_.Path().begin(), file_.Path().end());
    }
    const rvn::zel_char* Path() const { return wide_.c_str(); }

private:
    zedivi_test::PackageFile file_;
    rvn::zel_wstring wide_;
};

void Start()
{
    static const bool started = (_zedivi_Initialize(nullptr), true);
    (void)started;
}

std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// Package relationships whose targets are absent: only the relationships
// stay.
void BM_BytesPerRelationship(benchmark::State& state)
{
    Start();
    static const File file({{"[Content_Types].xml", kTypes}, {"_rels/.rels", Relationships(kRelationships, false)}});
    double perRelationship = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(file.Path(), 0);
        if (!package || package->GetRelationships().size() != static_cast<std::size_t>(kRelationships)) {
            state.SkipWithError("the package did not open whole");
            return;
        }
        perRelationship = static_cast<double>(HeapInUse() - before) / kRelationships;
    }
    state.counters["bytes_per_relationship"] = perRelationship;
    // "rId12345", the type and the target, in UTF-16.
    state.counters["text_bytes"] = 2.0 * (8 + kImageType.size() + std::string("word/media/absent.png").size());
}
BENCHMARK(BM_BytesPerRelationship)->Unit(benchmark::kMillisecond)->Iterations(3);

// Parts opened by GetPart, without relationships of their own; the cost
// of the package with no part is measured first and taken away.
void BM_BytesPerPart(benchmark::State& state)
{
    Start();
    static const File docx([] {
        std::vector<Entry> entries = {{"[Content_Types].xml", kTypes}, {"_rels/.rels", Relationships(0, false)}};
        for (int i = 0; i < kParts; ++i)
            entries.push_back({"word/media/image" + std::to_string(i) + ".png", ""});
        return entries;
    }());
    double perPart = 0;
    std::vector<rvn::zel_wstring> names;
    for (int i = 0; i < kParts; ++i) {
        const std::string name = "word/media/image" + std::to_string(i) + ".png";
        names.emplace_back(name.begin(), name.end());
    }
    for (auto _ : state) {
        rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(docx.Path(), 0);
        if (!package) {
            state.SkipWithError("the package did not open");
            return;
        }
        // The archive's directory is listed by then; the parts come after.
        const std::size_t before = HeapInUse();
        for (const rvn::zel_wstring& name : names) {
            if (!package->GetPart(ruv::opc::Uri(name))) {
                state.SkipWithError("a part is missing");
                return;
            }
        }
        perPart = static_cast<double>(HeapInUse() - before) / kParts;
    }
    state.counters["bytes_per_part"] = perPart;
    // The part name and the content type "image/png", in UTF-16.
    state.counters["text_bytes"] = 2.0 * (std::string("word/media/image12345.png").size() + 9);
}
BENCHMARK(BM_BytesPerPart)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
