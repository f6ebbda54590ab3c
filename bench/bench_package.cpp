// A reader's path through a Word document: Package::Open, then every part
// fetched by its relationship and its data read, and Transform over the
// attribute list of a paragraph. The package is made here, shaped as Word
// writes a long report: 202 parts (headers, footers, images, charts with
// their embedded workbooks, custom XML and the usual document parts), each
// reached through relationships, many with relationship parts of their own.

#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlMapper.h>
#include "support/PackageBuilder.h"
#include "support/ReadStream.h"
#include "text/Text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

#define REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
#define WML "application/vnd.openxmlformats-officedocument.wordprocessingml."
const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

using zedivi_test::Entry;

struct Target {
    std::string type; // after REL
    std::string target; // relative to word/
    std::string contentType; // empty: by extension
};

std::string Paragraphs(int count, int seed)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "<w:p w14:paraId=\"" + std::to_string(0x10000000 + seed * 1000 + i) +
             "\" w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00D4E5F6\"><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>"
             "<w:r><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">Paragraph " +
             std::to_string(i) + " of the report, with a run of ordinary text. </w:t></w:r></w:p>";
    return s;
}

std::string WordPart(const char* root, int paragraphs, int seed)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:") + root +
           " xmlns:w=\"" + kW +
           "\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           Paragraphs(paragraphs, seed) + "</w:" + root + ">";
}

std::string Rels(const std::vector<std::pair<std::string, std::string>>& typeAndTarget)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 1;
    for (const auto& [type, target] : typeAndTarget)
        s += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
    return s + "</Relationships>";
}

std::vector<Entry> DocxEntries()
{
    std::vector<Target> targets = {
        {"styles", "styles.xml", WML "styles+xml"},
        {"settings", "settings.xml", WML "settings+xml"},
        {"webSettings", "webSettings.xml", WML "webSettings+xml"},
        {"fontTable", "fontTable.xml", WML "fontTable+xml"},
        {"theme", "theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
        {"numbering", "numbering.xml", WML "numbering+xml"},
        {"footnotes", "footnotes.xml", WML "footnotes+xml"},
        {"endnotes", "endnotes.xml", WML "endnotes+xml"},
        {"comments", "comments.xml", WML "comments+xml"},
    };
    for (int i = 1; i <= 30; ++i) {
        targets.push_back({"header", "header" + std::to_string(i) + ".xml", WML "header+xml"});
        targets.push_back({"footer", "footer" + std::to_string(i) + ".xml", WML "footer+xml"});
    }
    for (int i = 1; i <= 80; ++i)
        targets.push_back({"image", "media/image" + std::to_string(i) + ".png", ""});
    for (int i = 1; i <= 20; ++i)
        targets.push_back({"chart", "charts/chart" + std::to_string(i) + ".xml",
                           "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"});
    for (int i = 1; i <= 10; ++i)
        targets.push_back({"customXml", "../customXml/item" + std::to_string(i) + ".xml", ""});

    std::vector<Entry> entries;
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                        "<Default Extension=\"xlsx\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\"/>"
                        "<Override PartName=\"/word/document.xml\" ContentType=\"" WML "document.main+xml\"/>"
                        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                        "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    std::vector<std::pair<std::string, std::string>> documentRels;
    int seed = 0;
    for (const Target& t : targets) {
        documentRels.emplace_back(REL + t.type, t.target);
        const std::string name = t.target.starts_with("../") ? t.target.substr(3) : "word/" + t.target;
        if (!t.contentType.empty())
            types += "<Override PartName=\"/" + name + "\" ContentType=\"" + t.contentType + "\"/>";
        ++seed;
        if (t.type == "image")
            entries.push_back({name, "\x89PNG\r\n\x1a\n" + std::string(2000 + seed * 37 % 6000, '\x5a')});
        else if (t.type == "header" || t.type == "footer")
            entries.push_back({name, WordPart(t.type == "header" ? "hdr" : "ftr", 3, seed)});
        else
            entries.push_back({name, WordPart("root", 12, seed)});
        // Every header shows a logo, as letterheads do.
        if (t.type == "header")
            entries.push_back({"word/_rels/" + t.target + ".rels", Rels({{REL "image", "media/image1.png"}})});
        // Every chart keeps its data in an embedded workbook.
        if (t.type == "chart") {
            const std::string sheet = "embeddings/sheet" + std::to_string(seed) + ".xlsx";
            entries.push_back({"word/charts/_rels/" + t.target.substr(7) + ".rels", Rels({{REL "package", "../" + sheet}})});
            entries.push_back({"word/" + sheet, "PK\x03\x04" + std::string(3000, '\x11')});
        }
    }
    types += "</Types>";
    entries.push_back({"[Content_Types].xml", types});
    entries.push_back({"_rels/.rels", Rels({{REL "officeDocument", "word/document.xml"},
                                            {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                             "docProps/core.xml"},
                                            {REL "extended-properties", "docProps/app.xml"}})});
    entries.push_back({"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/"
                                            "2006/metadata/core-properties\"/>"});
    entries.push_back({"docProps/app.xml", "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                           "extended-properties\"/>"});
    entries.push_back({"word/document.xml", WordPart("document", 400, 0)});
    entries.push_back({"word/_rels/document.xml.rels", Rels(documentRels)});
    return entries;
}

// The package file, written once per process in the temporary folder and
// removed at exit.
class DocxFile {
public:
    DocxFile()
        : file_(StoredAsWordDoes(DocxEntries()))
    {
        path16_.assign(file_.Path().begin(), file_.Path().end());
    }

    const rvn::zel_char* Path() const { return path16_.c_str(); }

private:
    // Word stores images and embedded workbooks as they are: they do not
    // deflate.
    static std::vector<Entry> StoredAsWordDoes(std::vector<Entry> entries)
    {
        for (Entry& e : entries)
            e.store = e.name.ends_with(".png") || e.name.ends_with(".xlsx");
        return entries;
    }

    zedivi_test::PackageFile file_;
    rvn::zel_wstring path16_;
};

const DocxFile& Docx()
{
    static const bool started = (_zedivi_Initialize(nullptr), true);
    (void)started;
    static const DocxFile file;
    return file;
}

std::size_t ReadWhole(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::size_t total = 0;
    zedivi_test::ReadToEnd(stream, [&total](const char*, std::size_t size) { total += size; });
    return total;
}

struct WalkCount {
    std::size_t parts = 0;
    std::size_t bytes = 0;
};

// The library's walk of the reachable parts, each part's data read.
WalkCount ReadEveryPart(ruv::opc::Package& package)
{
    WalkCount count;
    for (ruv::opc::Part* part : ruv::opc::WalkReachableParts(package).parts) {
        IStream* stream = nullptr;
        if (part->GetStream(&stream) == S_OK && stream) {
            count.bytes += ReadWhole(stream);
            stream->Release();
        }
        ++count.parts;
    }
    return count;
}

void BM_PackageOpen(benchmark::State& state)
{
    const DocxFile& docx = Docx();
    for (auto _ : state) {
        rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(docx.Path(), 0);
        if (!package) {
            state.SkipWithError("Package::Open failed");
            return;
        }
        benchmark::DoNotOptimize(package.Get());
    }
}
BENCHMARK(BM_PackageOpen)->Unit(benchmark::kMicrosecond);

// Every part fetched for the first time from a freshly opened package (the
// opening is not timed).
void BM_ReadEveryPart(benchmark::State& state)
{
    const DocxFile& docx = Docx();
    WalkCount total;
    for (auto _ : state) {
        state.PauseTiming();
        rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(docx.Path(), 0);
        state.ResumeTiming();
        if (!package) {
            state.SkipWithError("Package::Open failed");
            return;
        }
        const WalkCount count = ReadEveryPart(*package);
        total.parts += count.parts;
        total.bytes += count.bytes;
        state.PauseTiming();
        package.Reset();
        state.ResumeTiming();
    }
    if (state.iterations() && total.parts / state.iterations() < 200)
        state.SkipWithError("the walk reached fewer than 200 parts");
    state.SetItemsProcessed(static_cast<std::int64_t>(total.parts));
    state.SetBytesProcessed(static_cast<std::int64_t>(total.bytes));
}
BENCHMARK(BM_ReadEveryPart)->Unit(benchmark::kMillisecond);

// The same walk again on a package whose parts are already open: the
// lookups of cached parts and the reading of their data.
void BM_ReadEveryPartAgain(benchmark::State& state)
{
    rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(Docx().Path(), 0);
    if (!package) {
        state.SkipWithError("Package::Open failed");
        return;
    }
    ReadEveryPart(*package);
    WalkCount total;
    for (auto _ : state) {
        const WalkCount count = ReadEveryPart(*package);
        total.parts += count.parts;
        total.bytes += count.bytes;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(total.parts));
    state.SetBytesProcessed(static_cast<std::int64_t>(total.bytes));
}
BENCHMARK(BM_ReadEveryPartAgain)->Unit(benchmark::kMicrosecond);

// The attribute list of a Word paragraph as a reader reports it.
class AttributeList final : public Attributes {
public:
    struct Attribute {
        rvn::zel_wstring uri, localName, value;
    };
    std::vector<Attribute> list;

    std::uint32_t AttributeCount() const override { return static_cast<std::uint32_t>(list.size()); }
    const rvn::zel_char* AttributeUri(std::uint32_t i) const override { return list[i].uri.c_str(); }
    const rvn::zel_char* AttributeLocalName(std::uint32_t i) const override { return list[i].localName.c_str(); }
    const rvn::zel_char* AttributeValue(std::uint32_t i) const override { return list[i].value.c_str(); }
};

constexpr auto& Zw = zedivi::text::Widen;

void BM_TransformParagraphAttributes(benchmark::State& state)
{
    Docx(); // starts the library
    const rvn::zel_wstring w = Zw(kW), w14 = Zw("http://schemas.microsoft.com/office/word/2010/wordml");
    AttributeList attributes;
    attributes.list = {{w14, Zw("paraId"), Zw("1F2E3D4C")}, {w14, Zw("textId"), Zw("77777777")},
                       {w, Zw("rsidR"), Zw("00A1B2C3")},    {w, Zw("rsidRPr"), Zw("00F0E1D2")},
                       {w, Zw("rsidRDefault"), Zw("00D4E5F6")}, {w, Zw("rsidP"), Zw("00C3B2A1")}};
    // A name the vocabulary lacks would measure the miss path instead.
    const auto& forward = ruv::xmlfx::XmlMapper::GetNSMap();
    for (const auto& a : attributes.list) {
        const auto names = forward.find(a.uri);
        if (names == forward.end() || !names->second.contains(a.localName)) {
            state.SkipWithError("an attribute name is not in the vocabulary");
            return;
        }
    }
    for (auto _ : state) {
        rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr> node = ruv::xmlfx::Transform(&attributes, w.c_str(), nullptr);
        if (node->GetChildCount() != attributes.list.size()) {
            state.SkipWithError("Transform left out an attribute");
            return;
        }
        benchmark::DoNotOptimize(node.Get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * attributes.list.size()));
}
BENCHMARK(BM_TransformParagraphAttributes);

} // namespace
