// Part names: the relationship part of a part, and relationship targets
// resolved against their source part. No limits on length: every buffer is
// a string of its own size.

#include <zedivi/uri/PartName.h>

#include "text/Text.h"

#include <string_view>
#include <vector>

namespace ruv::opc {

namespace {

using zel_view = std::basic_string_view<zel_char, rvn::zel_char_traits>;

constexpr zel_char kSlash = '/';
constexpr zel_char kBackslash = '\\';
constexpr zel_char kColon = ':';
constexpr zel_char kDot = '.';

using zedivi::text::IsSeparator;
using zedivi::text::Widen;
using zedivi::text::WithForwardSlashes;

// A path cut the way the Windows runtime's path splitter cuts it: an
// optional drive (one character and ":"), the folder up to and including the
// last separator, and the file name with its extension.
struct SplitPath {
    zel_view folder;
    zel_view fileName; // name and extension together
};

SplitPath SplitPartPath(zel_view path)
{
    if (path.size() >= 2 && path[1] == kColon)
        path.remove_prefix(2);
    std::size_t fileStart = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            fileStart = i;
            break;
        }
    }
    return {path.substr(0, fileStart), path.substr(fileStart)};
}

int IsRelative(zel_view text)
{
    if (!text.empty() && text[0] == kSlash)
        return 0;
    const std::size_t colon = text.find(kColon);
    if (colon == zel_view::npos)
        return 1;
    // Only when there is no "/" does a "\" count; "a\b/c:d" is judged by
    // its "/".
    std::size_t separator = text.find(kSlash);
    if (separator == zel_view::npos)
        separator = text.find(kBackslash);
    if (separator == zel_view::npos)
        return 0;
    return separator < colon ? 1 : 0;
}

// The source's folder without its drive and final separator, with "/" only.
zel_wstring BaseFolder(zel_view sourcePartName)
{
    zel_view folder = SplitPartPath(sourcePartName).folder;
    if (!folder.empty() && IsSeparator(folder.back()))
        folder.remove_suffix(1);
    return WithForwardSlashes(folder);
}

// Where each ".." of the target stands, counted from the start and resuming
// after each match, anywhere in the target (also inside a name).
struct DotDots {
    std::size_t count = 0;
    std::size_t restStart = 0; // just after the last one
};

DotDots CountDotDots(zel_view target)
{
    DotDots found;
    for (std::size_t i = 0; i + 1 < target.size();) {
        if (target[i] == kDot && target[i + 1] == kDot) {
            ++found.count;
            i += 2;
            found.restStart = i;
        } else {
            ++i;
        }
    }
    return found;
}

// Climbs one folder of base per "..", and keeps what follows the last one.
// When the folders run out, the cut found last stands. A cut at the very
// first character counts as no cut, so the next climb searches the whole
// base again.
zel_wstring ClimbAndJoin(const zel_wstring& base, zel_view target)
{
    const DotDots dotDots = CountDotDots(target);
    if (dotDots.count == 0) {
        zel_wstring joined = base;
        joined.push_back(kSlash);
        joined.append(target);
        return joined;
    }

    std::vector<std::size_t> separators;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (IsSeparator(base[i]))
            separators.push_back(i);
    }

    // With the separators in order, "the last one at or before the cut" is
    // the one before the separator that made the cut: each pass costs O(1),
    // whatever the number of ".." and the length of base.
    bool hasCut = false;
    std::size_t cut = 0;       // keep base[0, cut]
    std::size_t candidates = separators.size(); // separators[0, candidates) may be found
    for (std::size_t pass = 0; pass < dotDots.count && candidates > 0; ++pass) {
        const std::size_t separator = separators[candidates - 1];
        if (separator == 0) {
            hasCut = false;
            candidates = separators.size();
        } else {
            hasCut = true;
            cut = separator - 1;
            candidates -= 1;
        }
    }

    zel_wstring joined = hasCut ? base.substr(0, cut + 1) : zel_wstring();
    joined.append(target.substr(dotDots.restStart));
    return joined;
}

} // namespace

zel_wstring GetRelsPartName(const zel_wstring& partName)
{
    const SplitPath split = SplitPartPath(partName);
    return WithForwardSlashes(split.folder) + Widen("_rels/") + zel_wstring(split.fileName) + Widen(".rels");
}

int IsRelativeReference(const zel_char* text)
{
    return IsRelative(text ? zel_view(text) : zel_view());
}

zel_wstring ResolveTarget(zel_wstring sourcePartName, zel_wstring target)
{
    if (sourcePartName.empty())
        return target;
    if (!IsRelative(target)) {
        if (!target.empty() && target[0] == kSlash)
            target.erase(0, 1);
        return target;
    }
    zel_wstring joined = ClimbAndJoin(BaseFolder(sourcePartName), target);
    if (!joined.empty() && IsSeparator(joined[0]))
        joined.erase(0, 1);
    return joined;
}

} // namespace ruv::opc
