#pragma once

// A check of a compound file's directory before libgsf reads it. libgsf
// builds its tree of elements by recursing along every left, right and
// child link, one stack frame per link, and files each element into its
// parent's sorted list, which costs the square of the element count: a
// directory of 40,000 entries chained through their links overflows the
// stack, and one of 40,000 balanced siblings takes seconds. The check walks
// the same links without recursion and refuses a directory that libgsf
// must not see.

#include <cstddef>
#include <cstdint>

namespace vudo {

// Links followed from the root entry to the deepest entry (the root is at
// level 1). A balanced tree of a million siblings is about 40 levels deep
// and real files nest storages fewer than ten deep; writers that chain
// siblings in a list (libgsf's own writer does) need a level per element of
// a storage. At 512 levels libgsf's recursion stays around 128 KiB of stack.
constexpr std::uint32_t kMaxCompoundDirectoryDepth = 512;

// Entries reached from the root. Real files hold tens to a few thousand;
// 16,384 siblings in one storage take libgsf about half a second to sort.
constexpr std::uint32_t kMaxCompoundDirectoryEntries = 16384;

enum class CompoundDirectoryCheck {
    Sound,
    UnsupportedHeader,      // a sector size other than 512 or 4096 bytes
    BadAllocationTable,     // table sectors outside the file
    BadDirectoryChain,      // the directory's sectors loop or lie outside the file
    LinkOutsideTable,       // a link to an entry the directory does not hold
    Loop,                   // an entry reached twice
    TooDeep,                // deeper than kMaxCompoundDirectoryDepth
    TooManyEntries,         // more than kMaxCompoundDirectoryEntries
};

// data holds a whole compound file, signature included.
CompoundDirectoryCheck CheckCompoundDirectory(const unsigned char* data, std::size_t size);

// The offset in the file of the root entry when its left or right sibling
// link names an entry, else 0 (the root entry never starts at offset 0).
// The root has no siblings in a compound file's tree; libgsf follows those
// links all the same, reads each entry they reach as a root of its own,
// drops it and never frees it, with everything below it. A reader clears
// both links first (the tree it shows stays the same). Call only on a file
// that CheckCompoundDirectory found Sound.
std::size_t RootEntryWithSiblings(const unsigned char* data, std::size_t size);

// Offsets of the root's sibling links within its entry.
constexpr std::size_t kEntryLeftLink = 68;
constexpr std::size_t kEntryRightLink = 72;

} // namespace vudo
