// The name registry's lookups against a perfect hash of the same keys.
//
// The baseline is a gperf table of every distinct (namespace URI, local
// name) pair of the vocabulary, keyed "URI|name" and generated at build time
// from the library's own tables (support/gperf_keys.cpp). Every benchmark
// walks all 2,614 pairs in one shuffled order, so caches see the whole
// vocabulary rather than one hot key.
//
// Two ways of asking:
// - ready-made keys: the caller holds the texts with their lengths
//   (zel_wstrings for the registry, narrow "URI|name" strings for gperf);
// - from text: the caller holds zero-terminated UTF-16 pointers, the way
//   Transform gets them from the host's attribute list. The map then copies
//   both texts into zel_wstrings, the index measures their lengths, and
//   gperf's caller narrows "URI|name" into a buffer first.

#include "xmlfx/NameIndex.h"
#include "text/Text.h"
#include "xmlfx/VocabularyTables.h"
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlAttrBuilder.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
struct GperfToken {
    const char* name;
    unsigned token;
};
const struct GperfToken* GperfLookup(const char* str, std::size_t len);
}

namespace {

using namespace ruv::xmlfx;
using rvn::zel_char;
using rvn::zel_wstring;

struct Key {
    zel_wstring uri;
    zel_wstring name;
    std::string narrow; // "URI|name"
    NameToken token;
};

std::string Narrow(const zel_char* s)
{
    std::string out;
    for (; s && *s; ++s)
        out.push_back(static_cast<char>(*s));
    return out;
}

// Every distinct pair once, first registration winning, in a fixed shuffle.
const std::vector<Key>& Keys()
{
    static const std::vector<Key> keys = [] {
        std::vector<Key> out;
        std::set<std::string> seen;
        for (const vocabulary::NameTable* table : vocabulary::AllTables()) {
            for (std::uint32_t i = 0; i < table->count; ++i) {
                std::string narrow = Narrow(table->nsUri) + "|" + Narrow(table->rows[i].localName);
                if (seen.insert(narrow).second)
                    out.push_back(Key {rvn::ZelFrom(table->nsUri), rvn::ZelFrom(table->rows[i].localName),
                                       narrow, table->rows[i].token});
            }
        }
        std::mt19937 random(20261224);
        std::shuffle(out.begin(), out.end(), random);
        return out;
    }();
    return keys;
}

// Starts the library once for the whole program.
void StartLibrary()
{
    static const bool started = [] {
        _zedivi_Initialize(nullptr);
        if (!name_index::IsBuilt())
            throw std::runtime_error("the name index was not built");
        // Every baseline must agree with the registry before it is timed.
        for (const Key& k : Keys()) {
            const GperfToken* g = GperfLookup(k.narrow.data(), k.narrow.size());
            if (!g || g->token != XmlMapper::GetNSMap().at(k.uri).at(k.name))
                throw std::runtime_error("gperf and the forward map disagree on " + k.narrow);
        }
        return true;
    }();
    (void)started;
}

void ReportPerLookup(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
}

void BM_ForwardMap_ReadyKeys(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    const NSMap& forward = XmlMapper::GetNSMap();
    std::size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        const auto ns = forward.find(k.uri);
        const auto it = ns->second.find(k.name);
        benchmark::DoNotOptimize(it->second);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_ForwardMap_ReadyKeys);

void BM_ForwardMap_FromText(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    NSMap& forward = XmlMapper::GetNSMap();
    std::size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        NameTokenMap& names = forward[rvn::ZelFrom(k.uri.c_str())];
        const auto it = names.find(rvn::ZelFrom(k.name.c_str()));
        benchmark::DoNotOptimize(it == names.end() ? 0 : it->second);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_ForwardMap_FromText);

void BM_Index_ReadyKeys(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    std::size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        bool found = false;
        const std::uint16_t uri = name_index::FindUri(k.uri.data(), k.uri.size());
        benchmark::DoNotOptimize(name_index::FindName(uri, k.name.data(), k.name.size(), &found));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_Index_ReadyKeys);

void BM_Index_FromText(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    std::size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        const zel_char* uriText = k.uri.c_str();
        const zel_char* nameText = k.name.c_str();
        benchmark::DoNotOptimize(uriText);
        benchmark::DoNotOptimize(nameText);
        bool found = false;
        const std::uint16_t uri = name_index::FindUri(uriText, name_index::TextLength(uriText));
        benchmark::DoNotOptimize(name_index::FindName(uri, nameText, name_index::TextLength(nameText), &found));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_Index_FromText);

void BM_Gperf_ReadyKeys(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    std::size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        benchmark::DoNotOptimize(GperfLookup(k.narrow.data(), k.narrow.size())->token);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_Gperf_ReadyKeys);

void BM_Gperf_FromText(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    std::size_t i = 0;
    char buffer[512];
    for (auto _ : state) {
        const Key& k = keys[i];
        const zel_char* uriText = k.uri.c_str();
        const zel_char* nameText = k.name.c_str();
        benchmark::DoNotOptimize(uriText);
        benchmark::DoNotOptimize(nameText);
        std::size_t n = 0;
        for (const zel_char* s = uriText; *s && n < sizeof buffer - 1; ++s)
            buffer[n++] = static_cast<char>(*s);
        buffer[n++] = '|';
        for (const zel_char* s = nameText; *s && n < sizeof buffer; ++s)
            buffer[n++] = static_cast<char>(*s);
        benchmark::DoNotOptimize(GperfLookup(buffer, n)->token);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_Gperf_FromText);

// Not a timing: the index's shape over the vocabulary, as counters.
void BM_IndexShape(benchmark::State& state)
{
    StartLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(name_index::IsBuilt());
    const name_index::Shape shape = name_index::GetShape();
    state.counters["uris"] = shape.uris;
    state.counters["names"] = shape.names;
    state.counters["uriHashCollisions"] = shape.uriHashCollisions;
    state.counters["nameHashCollisions"] = shape.nameHashCollisions;
    state.counters["longestUriProbe"] = shape.longestUriProbe;
    state.counters["longestNameProbe"] = shape.longestNameProbe;
}
BENCHMARK(BM_IndexShape)->Iterations(1);

void BM_InverseMap(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    const NSMapInverse& inverse = XmlMapper::GetNSMapInverse();
    std::size_t i = 0;
    for (auto _ : state) {
        const NameToken token = keys[i].token;
        const auto ns = inverse.find(NamespaceKey(token));
        const auto it = ns->second.find(token);
        benchmark::DoNotOptimize(it->second.localName);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_InverseMap);

// The inverse lookup's floor: every token's texts in a flat array indexed by
// namespace id and local id, the cheapest table there can be.
void BM_InverseFlatArray(benchmark::State& state)
{
    StartLibrary();
    const std::vector<Key>& keys = Keys();
    std::vector<std::vector<const zel_char*>> flat(0x10000 >> 8);
    for (const Key& k : keys) {
        auto& row = flat[k.token >> 16];
        if (row.size() <= (k.token & 0xFFFF))
            row.resize((k.token & 0xFFFF) + 1);
        row[k.token & 0xFFFF] = k.name.c_str();
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const NameToken token = keys[i].token;
        benchmark::DoNotOptimize(flat[token >> 16][token & 0xFFFF]);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    ReportPerLookup(state);
}
BENCHMARK(BM_InverseFlatArray);

// An element's attribute list as a reader hands it over: texts of its own.
class ListAttributes final : public Attributes {
public:
    struct Entry {
        zel_wstring uri, localName, value;
    };
    std::vector<Entry> entries;

    std::uint32_t AttributeCount() const override { return static_cast<std::uint32_t>(entries.size()); }
    const zel_char* AttributeUri(std::uint32_t i) const override { return entries[i].uri.c_str(); }
    const zel_char* AttributeLocalName(std::uint32_t i) const override { return entries[i].localName.c_str(); }
    const zel_char* AttributeValue(std::uint32_t i) const override { return entries[i].value.c_str(); }
};

constexpr auto& W = zedivi::text::Widen;

// A Word paragraph's attributes: known names in three namespaces and one
// that the vocabulary lacks.
ListAttributes ParagraphAttributes()
{
    const char* w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const char* w14 = "http://schemas.microsoft.com/office/word/2010/wordml";
    ListAttributes list;
    list.entries = {{W(w14), W("paraId"), W("1A2B3C4D")},   {W(w14), W("textId"), W("77777777")},
                    {W(w), W("rsidR"), W("00A1B2C3")},      {W(w), W("rsidRDefault"), W("00D4E5F6")},
                    {W(w), W("rsidP"), W("00112233")},      {W(""), W("Id"), W("rId7")},
                    {W("urn:x-unknown"), W("val"), W("x")}, {W(w), W("val"), W("center")}};
    return list;
}

std::vector<std::uint32_t> ChildTokens(const XmlRoAttr& node)
{
    std::vector<std::uint32_t> tokens(node.GetChildCount());
    for (std::uint32_t i = 0; i < tokens.size(); ++i)
        node.GetChildAt(i, &tokens[i]);
    return tokens;
}

// Both ways Transform reads the registry: the forward map as it is (the
// default, whatever the host did to it), and the flat index that serves
// maps the host declared frozen. Each pass also checks that both give the
// same children.
void BM_TransformPerAttribute(benchmark::State& state)
{
    StartLibrary();
    const bool frozen = state.range(0) != 0;
    const ListAttributes list = ParagraphAttributes();
    const rvn::OwnerPtr<XmlRoAttr> fromMap = Transform(&list, nullptr, nullptr);
    if (frozen)
        XmlMapper::FreezeMaps();
    const rvn::OwnerPtr<XmlRoAttr> served = Transform(&list, nullptr, nullptr);
    if (ChildTokens(*served) != ChildTokens(*fromMap) || XmlMapper::MapsFrozen() != frozen) {
        XmlMapper::ThawMaps();
        state.SkipWithError("the two paths disagree");
        return;
    }
    for (auto _ : state) {
        rvn::OwnerPtr<XmlRoAttr> node = Transform(&list, nullptr, nullptr);
        benchmark::DoNotOptimize(node.Get());
    }
    XmlMapper::ThawMaps();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.entries.size()));
    state.SetLabel(frozen ? "frozen maps: the index; items = attributes" : "the map as it is; items = attributes");
}
BENCHMARK(BM_TransformPerAttribute)->ArgName("frozen")->Arg(0)->Arg(1);

class DropNodes final : public XmlAttrCallback {
public:
    void OnNode(std::uint32_t token, const XmlRoAttr* node) override
    {
        benchmark::DoNotOptimize(token);
        benchmark::DoNotOptimize(node);
    }
};

// One paragraph of three runs: an element with its Transform'd attributes,
// text, and nested elements, each Start/AddText/End on the builder stack.
void BM_BuilderPerElement(benchmark::State& state)
{
    StartLibrary();
    const ListAttributes paragraph = ParagraphAttributes();
    ListAttributes run;
    run.entries = {{W("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), W("rsidR"), W("00A1B2C3")}};
    const rvn::OwnerPtr<XmlRoAttr> paragraphNode = Transform(&paragraph, nullptr, nullptr);
    const rvn::OwnerPtr<XmlRoAttr> runNode = Transform(&run, nullptr, nullptr);
    const zel_wstring text = W("Some words of a run of text.");
    DropNodes receiver;
    rvn::OwnerPtr<XmlAttrBuilder> builder = XmlAttrBuilder::New(&receiver);
    constexpr int kRuns = 3;
    for (auto _ : state) {
        builder->Start(0, *paragraphNode);
        XmlAttrBuilder* child = builder->GetChildBuilder(0);
        for (int r = 0; r < kRuns; ++r) {
            child->Start(0, *runNode);
            child->AddText(text.c_str(), 0);
            child->End(0x00010010u);
        }
        builder->End(0x00010001u);
    }
    state.SetItemsProcessed(state.iterations() * (kRuns + 1));
    state.SetLabel("items = elements");
}
BENCHMARK(BM_BuilderPerElement);

// Start-up and shut-down of the whole library: the registry's maps filled
// from the tables (this program has asked for them, so every start-up fills
// them at once) and the index built (at its first lookup, asked for here),
// then everything emptied again.
void BM_Initialize(benchmark::State& state)
{
    StartLibrary();
    _zedivi_Terminate();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        _zedivi_Initialize(nullptr);
        benchmark::DoNotOptimize(name_index::IsBuilt());
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        _zedivi_Terminate();
    }
    _zedivi_Initialize(nullptr);
}
BENCHMARK(BM_Initialize)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
