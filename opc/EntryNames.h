#pragma once

// Internal to the package model: which archive entry a part name means.
// Names are matched exactly first, then with their percent-encoded octets
// decoded (UTF-8); only when no entry has either name and exactly one
// entry equals one of them ignoring ASCII letter case is that entry taken
// (producers write "[content_types].xml", or target "xl/sharedStrings.xml"
// while storing "xl/SharedStrings.xml"). Two entries that differ only in
// case keep the exact rule.

#include <zedivi/base/zel_wstring.h>
#include "text/Text.h"
#include "zip/UnZipArchive.h"

#include <cstdint>
#include <vector>

namespace ruv::opc {

using rvn::zel_wstring;

class EntryNames {
public:
    explicit EntryNames(rvn::Compression::Zip::UnZipArchive& archive)
        : archive_(archive)
    {
    }

    // The entry that name means, in *entry; false when there is none.
    bool Resolve(const zel_wstring& name, zel_wstring* entry);
    // Whether Resolve may find an entry for relsName, a relationship
    // part's name (ending in ".rels"); false means it finds none. Most
    // parts have no relationship part, and this asks a set of the few
    // entries that can be one instead of every lookup Resolve makes.
    bool MayHoldRelationshipPart(const zel_wstring& relsName);
    // Forgets the letter-case index (the archive was attached again).
    void Reset();

private:
    // Every entry by the hash of its folded name: a few bytes an entry,
    // since a package of many entries builds this on its first miss.
    struct Slot {
        std::size_t hash;
        std::uint32_t index; // into the archive's entries
        bool operator<(const Slot& other) const
        {
            return hash != other.hash ? hash < other.hash : index < other.index;
        }
    };

    void BuildIndex();
    bool ResolveIgnoringCase(const zel_wstring& name, zel_wstring* entry);

    rvn::Compression::Zip::UnZipArchive& archive_;
    bool built_ = false;
    std::vector<Slot> slots_; // sorted
    bool relationshipPartsKnown_ = false;
    zedivi::text::ZelHashSet relationshipParts_; // folded names of the entries ending in ".rels"
};

// name with its percent-encoded octets decoded as UTF-8, in *decoded; false
// when name has none, or they are not UTF-8. "%2F", "%5C" and "%00" stay
// as written.
bool PercentDecodedName(const zel_wstring& name, zel_wstring* decoded);

// ASCII letters lower-cased is the package format's equivalence of part
// names, extensions and content types.
using zedivi::text::FoldAsciiCase;

// name with ASCII letters lower-cased and "\" read as "/", as the archive
// reads it.
zel_wstring FoldEntryName(const zel_wstring& name);

} // namespace ruv::opc
