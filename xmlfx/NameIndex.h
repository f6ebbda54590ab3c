#pragma once

// Internal: a lookup index over the registered vocabulary, kept beside the
// forward map.
//
// The forward map's hash is fixed by the interface and samples at most ten
// code units, so many of the vocabulary's URIs and names share a hash and a
// lookup walks and compares long chains; its keys are zel_wstrings, so every
// lookup from raw text first copies both texts. The index answers the same
// question from the raw texts, with a hash that reads a key's length and its
// first, middle and last code units, in two flat open-addressed tables that
// live in static storage: no text is copied and nothing is allocated, not
// even when the index is built.
//
// The index knows only the vocabulary's pairs; it is a shortcut, never the
// authority. The host may change the forward map through its reference in
// ways that nothing cheap can notice (a token overwritten in place, an
// erase matched by an insert), so Transform asks the index only while the
// host has declared the maps frozen (XmlMapper::FreezeMaps). The
// declaration checks every pair of the index against the map as it is
// then, and leaves to the map each pair that it does not give that token;
// names the index does not know, a host's additions included, are always
// the map's. While frozen, the forward map's size must stay the one that
// the declaration saw plus the URIs that the library itself adds or drops:
// any other size is a host that changed the map all the same, and ends the
// freeze (see Transform.cpp).

#include <zedivi/xmlfx/XmlMapper.h>

#include <cstddef>
#include <cstdint>

namespace ruv::xmlfx::name_index {

// Slots of the URI table and of the name table (powers of two).
inline constexpr std::size_t kUriSlots = 128;
inline constexpr std::size_t kNameSlots = 8192;

// A URI's number in the index, or kNoUri.
inline constexpr std::uint16_t kNoUri = 0xFFFF;

// What the index learned about its own keys when it was built.
struct Shape {
    std::uint32_t uris = 0;           // distinct URIs
    std::uint32_t names = 0;          // distinct (URI, local name) pairs
    std::uint32_t longestUriProbe = 0;  // most slots a URI lookup visits
    std::uint32_t longestNameProbe = 0; // most slots a name lookup visits
    std::uint32_t uriHashCollisions = 0;  // URIs whose full hash equals another URI's
    std::uint32_t nameHashCollisions = 0; // pairs whose full hash equals another pair's
};

// Empties the index and fills it from the vocabulary tables in registration
// order (the first registration of a name in a URI wins, as in the map).
void Build();
// Empties the index and leaves the filling to the first function below
// that reads it (a process that never looks a name up never builds it).
void BuildOnFirstUse();
// Whether the filling waits for that first use.
bool BuildPending();
// Empties the index.
void Clear();
// Whether the index holds the vocabulary.
bool IsBuilt();
// Its shape (all zero while empty).
Shape GetShape();
// The number of distinct URIs it holds (0 while empty).
std::size_t UriCount();

// The number of the vocabulary URI uri[0..length-1], or kNoUri.
std::uint16_t FindUri(const zel_char* uri, std::size_t length);
// The token of local name name[0..length-1] in URI number uriNumber; found
// is set to whether the index holds the pair (token 0 is a real token).
NameToken FindName(std::uint16_t uriNumber, const zel_char* name, std::size_t length, bool* found);

// The text and length of URI number uriNumber (null when there is none).
const zel_char* UriText(std::uint16_t uriNumber, std::size_t* length);

// Checks every pair of the index against the forward map and leaves to the
// map those that it does not give the index's token (erased, overwritten,
// in a namespace that is gone); a pair left before and held again serves
// again. Returns how many pairs are left to the map.
std::size_t LeaveToTheMapWhatItDoesNotHold(const NSMap& forward);

// The size of the forward map for which the index answers. Freezing and
// registration set it; the library moves it on when it adds or drops a URI
// itself. Any other size means the host changed the map.
void SetForwardMapSize(std::size_t size);
std::size_t ForwardMapSize();

// The length of a zero-terminated text (null counts as empty).
std::size_t TextLength(const zel_char* s);

} // namespace ruv::xmlfx::name_index
