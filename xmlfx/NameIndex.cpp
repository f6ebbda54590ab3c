#include "xmlfx/NameIndex.h"

#include "xmlfx/VocabularyTables.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ruv::xmlfx::name_index {

namespace {

// A free slot is all zero bytes (its text null; the rest is read only
// behind a text), so that the tables start out in zero-filled storage: a
// nonzero field here would put the 200 kB of them among the library's
// initialised data, which every process would read from the file and copy
// page by page as the index is built.
struct UriSlot {
    const zel_char* text = nullptr; // null: free
    std::uint32_t length = 0;
    std::uint16_t number = 0;
};

struct NameSlot {
    const zel_char* text = nullptr; // null: free
    std::uint32_t check = 0; // the hash's high half, compared before the texts
    NameToken token = 0;
    std::uint16_t length = 0;
    std::uint16_t uri = 0;
    // The forward map does not give this pair this token: the lookup is the
    // map's. The slot stays so that the probes past it still reach theirs.
    bool leftToMap = false;
};

constexpr std::size_t kMaxUris = 256;

// Everything lives in static storage: building the index allocates nothing.
struct Tables {
    std::array<UriSlot, kUriSlots> uriSlots {};
    std::array<NameSlot, kNameSlots> nameSlots {};
    std::array<const zel_char*, kMaxUris> uriTexts {};
    std::array<std::uint32_t, kMaxUris> uriLengths {};
    std::uint64_t uriSeed = 0;
    std::uint32_t uriProbe = 0; // see UriSample
    std::uint32_t uriCount = 0;
    std::uint32_t nameCount = 0;
    std::size_t forwardMapSize = 0;
    bool built = false;
    // Whether a build wrote to the slots since they were last emptied.
    bool written = false;
};

Tables tables;

// Set by BuildOnFirstUse: the first function that reads the index builds it.
// Threads reading documents may be the first together, hence the lock.
std::atomic<bool> buildPending {false};
std::mutex buildLock;

std::uint64_t Load64(const zel_char* s)
{
    std::uint64_t w;
    std::memcpy(&w, s, sizeof w);
    return w;
}

std::uint64_t RotateLeft(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// Reads every code unit, eight at a time in two independent lanes so that
// the multiplications of one round overlap. Sampling would be cheaper, but
// the vocabulary's URIs differ in single units in their middles
// (".../word/2010/wordml" and ".../word/2012/wordml"), and a hash that
// misses those gives the chains that this index exists to avoid.
std::uint64_t Sample(const zel_char* s, std::size_t n)
{
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t a = 0x27D4EB2F165667C5ull ^ (static_cast<std::uint64_t>(n) * k2);
    std::uint64_t b = 0x165667B19E3779F9ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        a = RotateLeft((a ^ Load64(s + i)) * k1, 29);
        b = RotateLeft((b ^ Load64(s + i + 4)) * k2, 31);
    }
    const std::size_t rest = n - i;
    if (n >= 4) {
        // The last one or two words, overlapping what was read before.
        if (rest > 4)
            a = RotateLeft((a ^ Load64(s + i)) * k1, 29);
        if (rest > 0)
            b = RotateLeft((b ^ Load64(s + n - 4)) * k2, 31);
    } else {
        std::uint64_t w = 0;
        for (std::size_t j = 0; j < n; ++j)
            w |= static_cast<std::uint64_t>(s[j]) << (16 * j);
        a = RotateLeft((a ^ w) * k1, 29);
    }
    std::uint64_t h = a ^ RotateLeft(b, 17);
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

// A URI is keyed by its length, its last four code units and the four that
// end probe units before its end: the vocabulary's URIs differ in their
// tails ("/2010/wordml", "/2012/wordml", "/main", "/picture"), and reading
// two words costs far less than reading sixty units. Build picks the probe
// that tells every vocabulary URI apart; 0 reads the whole text.
std::uint64_t UriSample(const zel_char* s, std::size_t n, std::uint32_t probe)
{
    if (probe == 0 || n < 4)
        return Sample(s, n);
    const std::uint64_t a = Load64(s + n - 4);
    const std::uint64_t b = Load64(s + (n >= probe ? n - probe : 0));
    std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^
                      (static_cast<std::uint64_t>(n) * 0x27D4EB2F165667C5ull);
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

std::uint64_t UriHash(const zel_char* s, std::size_t n, std::uint64_t seed)
{
    std::uint64_t h = (UriSample(s, n, tables.uriProbe) ^ seed) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

// Whether no two URIs share a sample under this probe.
bool ProbeTellsApart(const std::vector<const zel_char*>& uris, std::uint32_t probe)
{
    std::vector<std::uint64_t> samples;
    for (const zel_char* u : uris)
        samples.push_back(UriSample(u, TextLength(u), probe));
    std::sort(samples.begin(), samples.end());
    return std::adjacent_find(samples.begin(), samples.end()) == samples.end();
}

std::uint64_t NameHash(std::uint16_t uri, const zel_char* s, std::size_t n)
{
    std::uint64_t h = (Sample(s, n) + (static_cast<std::uint64_t>(uri) + 1) * 0x9FB21C651E98DF25ull) *
                      0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

bool SameUnits(const zel_char* a, const zel_char* b, std::size_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(zel_char)) == 0;
}

// The vocabulary's distinct URIs, in order of first registration.
std::vector<const zel_char*> DistinctUris()
{
    std::vector<const zel_char*> uris;
    for (const vocabulary::NameTable* table : vocabulary::AllTables()) {
        const std::size_t n = TextLength(table->nsUri);
        const bool seen = std::any_of(uris.begin(), uris.end(), [&](const zel_char* u) {
            return TextLength(u) == n && SameUnits(u, table->nsUri, n);
        });
        if (!seen)
            uris.push_back(table->nsUri);
    }
    return uris;
}

// Whether every URI falls in a slot of its own under this seed.
bool SpreadsEveryUri(const std::vector<const zel_char*>& uris, std::uint64_t seed)
{
    std::array<bool, kUriSlots> taken {};
    for (const zel_char* u : uris) {
        const std::size_t slot = UriHash(u, TextLength(u), seed) & (kUriSlots - 1);
        if (taken[slot])
            return false;
        taken[slot] = true;
    }
    return true;
}

void PlaceUri(const zel_char* text, std::uint16_t number)
{
    const std::size_t n = TextLength(text);
    std::size_t slot = UriHash(text, n, tables.uriSeed) & (kUriSlots - 1);
    while (tables.uriSlots[slot].text)
        slot = (slot + 1) & (kUriSlots - 1);
    tables.uriSlots[slot] = UriSlot {text, static_cast<std::uint32_t>(n), number};
    tables.uriTexts[number] = text;
    tables.uriLengths[number] = static_cast<std::uint32_t>(n);
}

// Inserts unless the pair is there already (the first registration wins).
// A name the index cannot hold is left to the map: a miss in the index is
// always answered there.
void PlaceName(std::uint16_t uri, const XmlNameEntry& row)
{
    const std::size_t n = TextLength(row.localName);
    if (n > 0xFFFF || tables.nameCount >= kNameSlots * 7 / 10)
        return;
    const std::uint64_t h = NameHash(uri, row.localName, n);
    const std::uint32_t check = static_cast<std::uint32_t>(h >> 32);
    std::size_t slot = h & (kNameSlots - 1);
    for (;; slot = (slot + 1) & (kNameSlots - 1)) {
        NameSlot& s = tables.nameSlots[slot];
        if (!s.text)
            break;
        if (s.uri == uri && s.length == n && SameUnits(s.text, row.localName, n))
            return;
    }
    tables.nameSlots[slot] = NameSlot {row.localName, check, row.token, static_cast<std::uint16_t>(n), uri};
    ++tables.nameCount;
}

std::uint16_t FindUriSlot(const zel_char* uri, std::size_t length);
// The slot of the pair, whether or not it is left to the map; null for none.
NameSlot* FindNameSlot(std::uint16_t uriNumber, const zel_char* name, std::size_t length);

template <class Hashes>
std::uint32_t CountSharedHashes(Hashes hashes)
{
    std::sort(hashes.begin(), hashes.end());
    std::uint32_t shared = 0;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        const bool same = (i > 0 && hashes[i - 1] == hashes[i]) || (i + 1 < hashes.size() && hashes[i + 1] == hashes[i]);
        shared += same ? 1 : 0;
    }
    return shared;
}

std::uint32_t ProbeLength(std::size_t home, std::size_t at, std::size_t slots)
{
    return static_cast<std::uint32_t>(((at - home) & (slots - 1)) + 1);
}

} // namespace

namespace {

void ClearTables()
{
    // Slots no build wrote are zero already: emptying them again would
    // touch 200 kB that a process which never builds the index never uses.
    if (!tables.written)
        return;
    // Field by field: a temporary Tables would put 200 kB on the stack of
    // whichever thread shuts the library down.
    tables.uriSlots.fill(UriSlot {});
    tables.nameSlots.fill(NameSlot {});
    tables.uriTexts.fill(nullptr);
    tables.uriLengths.fill(0);
    tables.uriSeed = 0;
    tables.uriProbe = 0;
    tables.uriCount = 0;
    tables.nameCount = 0;
    tables.built = false;
    tables.written = false;
}

void BuildTables()
{
    ClearTables();
    tables.written = true;
    const std::vector<const zel_char*> uris = DistinctUris();
    if (uris.size() > kMaxUris || uris.size() > kUriSlots / 2)
        return;
    tables.uriProbe = 0;
    for (std::uint32_t probe = 5; probe <= 64; ++probe) {
        if (ProbeTellsApart(uris, probe)) {
            tables.uriProbe = probe;
            break;
        }
    }
    // A seed under which no two URIs share a slot: a URI lookup then reads
    // exactly one slot. A few dozen tries find one for the vocabulary.
    // Samples that coincide coincide under every seed: no use searching.
    std::uint64_t seed = 0x5851F42D4C957F2Dull;
    const bool distinct = ProbeTellsApart(uris, tables.uriProbe);
    for (int tries = 0; distinct && tries < 10000 && !SpreadsEveryUri(uris, seed); ++tries)
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    tables.uriSeed = seed;
    for (std::size_t i = 0; i < uris.size(); ++i)
        PlaceUri(uris[i], static_cast<std::uint16_t>(i));
    tables.uriCount = static_cast<std::uint32_t>(uris.size());

    for (const vocabulary::NameTable* table : vocabulary::AllTables()) {
        const std::uint16_t uri = FindUriSlot(table->nsUri, TextLength(table->nsUri));
        for (std::uint32_t i = 0; i < table->count; ++i)
            PlaceName(uri, table->rows[i]);
    }
    tables.built = tables.nameCount < kNameSlots * 7 / 10;
    if (!tables.built)
        ClearTables();
}

// Whether the index holds the vocabulary, building it first when that was
// left to its first use.
bool Ready()
{
    if (buildPending.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(buildLock);
        if (buildPending.load(std::memory_order_relaxed)) {
            BuildTables();
            buildPending.store(false, std::memory_order_release);
        }
    }
    return tables.built;
}

} // namespace

// The forward map's size is the registry's, set after these: a build left
// to the first use keeps it.
void Clear()
{
    std::lock_guard<std::mutex> guard(buildLock);
    buildPending.store(false, std::memory_order_release);
    ClearTables();
    tables.forwardMapSize = 0;
}

void Build()
{
    std::lock_guard<std::mutex> guard(buildLock);
    tables.forwardMapSize = 0;
    BuildTables();
    buildPending.store(false, std::memory_order_release);
}

void BuildOnFirstUse()
{
    std::lock_guard<std::mutex> guard(buildLock);
    ClearTables();
    tables.forwardMapSize = 0;
    buildPending.store(true, std::memory_order_release);
}

bool BuildPending()
{
    return buildPending.load(std::memory_order_acquire);
}

bool IsBuilt()
{
    return Ready();
}

std::size_t UriCount()
{
    return Ready() ? tables.uriCount : 0;
}

Shape GetShape()
{
    Shape shape;
    if (!Ready())
        return shape;
    shape.uris = tables.uriCount;
    shape.names = tables.nameCount;
    std::vector<std::uint64_t> uriHashes;
    for (std::size_t at = 0; at < kUriSlots; ++at) {
        const UriSlot& s = tables.uriSlots[at];
        if (!s.text)
            continue;
        const std::uint64_t h = UriHash(s.text, s.length, tables.uriSeed);
        uriHashes.push_back(h);
        shape.longestUriProbe = std::max(shape.longestUriProbe, ProbeLength(h & (kUriSlots - 1), at, kUriSlots));
    }
    std::vector<std::uint64_t> nameHashes;
    for (std::size_t at = 0; at < kNameSlots; ++at) {
        const NameSlot& s = tables.nameSlots[at];
        if (!s.text)
            continue;
        const std::uint64_t h = NameHash(s.uri, s.text, s.length);
        nameHashes.push_back(h);
        shape.longestNameProbe = std::max(shape.longestNameProbe, ProbeLength(h & (kNameSlots - 1), at, kNameSlots));
    }
    shape.uriHashCollisions = CountSharedHashes(std::move(uriHashes));
    shape.nameHashCollisions = CountSharedHashes(std::move(nameHashes));
    return shape;
}

std::uint16_t FindUri(const zel_char* uri, std::size_t length)
{
    if (!Ready())
        return kNoUri;
    return FindUriSlot(uri, length);
}

namespace {

std::uint16_t FindUriSlot(const zel_char* uri, std::size_t length)
{
    if (length && !uri)
        return kNoUri;
    std::size_t slot = UriHash(uri, length, tables.uriSeed) & (kUriSlots - 1);
    for (;; slot = (slot + 1) & (kUriSlots - 1)) {
        const UriSlot& s = tables.uriSlots[slot];
        if (!s.text)
            return kNoUri;
        if (s.length == length && SameUnits(s.text, uri, length))
            return s.number;
    }
}

} // namespace

NameToken FindName(std::uint16_t uriNumber, const zel_char* name, std::size_t length, bool* found)
{
    *found = false;
    if (!Ready() || uriNumber >= tables.uriCount)
        return 0;
    const NameSlot* s = FindNameSlot(uriNumber, name, length);
    if (!s || s->leftToMap)
        return 0;
    *found = true;
    return s->token;
}

namespace {

NameSlot* FindNameSlot(std::uint16_t uriNumber, const zel_char* name, std::size_t length)
{
    if ((length && !name) || length > 0xFFFF)
        return nullptr;
    const std::uint64_t h = NameHash(uriNumber, name, length);
    const std::uint32_t check = static_cast<std::uint32_t>(h >> 32);
    std::size_t slot = h & (kNameSlots - 1);
    for (;; slot = (slot + 1) & (kNameSlots - 1)) {
        NameSlot& s = tables.nameSlots[slot];
        if (!s.text)
            return nullptr;
        if (s.check == check && s.uri == uriNumber && s.length == length && SameUnits(s.text, name, length))
            return &s;
    }
}

} // namespace

std::size_t LeaveToTheMapWhatItDoesNotHold(const NSMap& forward)
{
    if (!Ready())
        return 0;
    // The map's pairs are looked up in the index rather than the index's in
    // the map: the index answers from the raw texts, where every lookup in
    // the map would first copy a URI and a name into new strings and walk
    // the chains of its sampling hash. A pair is the map's own key once, so
    // a slot that no pair of the map matches with its token is left to it.
    for (NameSlot& s : tables.nameSlots)
        s.leftToMap = s.text != nullptr;
    for (const auto& [uri, names] : forward) {
        const std::uint16_t number = FindUriSlot(uri.data(), uri.size());
        if (number == kNoUri)
            continue;
        for (const auto& [name, token] : names) {
            NameSlot* slot = FindNameSlot(number, name.data(), name.size());
            if (slot && slot->token == token)
                slot->leftToMap = false;
        }
    }
    return static_cast<std::size_t>(std::count_if(tables.nameSlots.begin(), tables.nameSlots.end(),
                                                  [](const NameSlot& s) { return s.leftToMap; }));
}

void SetForwardMapSize(std::size_t size)
{
    tables.forwardMapSize = size;
}

std::size_t ForwardMapSize()
{
    return tables.forwardMapSize;
}

const zel_char* UriText(std::uint16_t uriNumber, std::size_t* length)
{
    if (!Ready() || uriNumber >= tables.uriCount) {
        *length = 0;
        return nullptr;
    }
    *length = tables.uriLengths[uriNumber];
    return tables.uriTexts[uriNumber];
}

#if defined(__SSE2__)
// Reads whole aligned 16-byte blocks, some bytes of which may lie before the
// text or after its terminator; an aligned block never crosses a page, so
// those bytes are always mapped. The address sanitizer would see them as
// overreads, hence the attribute.
__attribute__((no_sanitize("address"))) std::size_t TextLength(const zel_char* s)
{
    if (!s)
        return 0;
    const auto address = reinterpret_cast<std::uintptr_t>(s);
    if (address & 1) {
        std::size_t n = 0;
        while (s[n])
            ++n;
        return n;
    }
    const zel_char* block = reinterpret_cast<const zel_char*>(address & ~static_cast<std::uintptr_t>(15));
    const __m128i zero = _mm_setzero_si128();
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    mask &= ~0u << (address & 15);
    while (mask == 0) {
        block += 8;
        mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    }
    return static_cast<std::size_t>(block - s) + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
}
#else
std::size_t TextLength(const zel_char* s)
{
    std::size_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}
#endif

} // namespace ruv::xmlfx::name_index
