// Part names: the relationship part of a part, and relationship targets
// resolved against their source part. No limits on length: every buffer is
// a string of its own size.

#include <zedivi/uri/PartName.h>

#include "text/Text.h"

#include <algorithm>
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

// The segments of a path as RFC 3986 removes its dot segments (section
// 5.2.4), with "\\" read as a separator as well as "/". Each segment keeps
// the separator written before it, so that a target's own text passes
// through; only "." and ".." go.
class PathSegments {
public:
    // Reads path, which starts after a separator (the root, or the base
    // folder's last one).
    void Append(zel_view path)
    {
        std::size_t start = 0;
        zel_char separator = kSlash;
        for (;;) {
            std::size_t end = start;
            while (end < path.size() && !IsSeparator(path[end]))
                ++end;
            const zel_view segment = path.substr(start, end - start);
            const bool last = end == path.size();
            if (segment.size() == 1 && segment[0] == kDot) {
                folder_ = last;
            } else if (segment.size() == 2 && segment[0] == kDot && segment[1] == kDot) {
                if (!segments_.empty())
                    segments_.pop_back();
                folder_ = last;
            } else {
                segments_.push_back({separator, segment});
                folder_ = false;
            }
            if (last)
                return;
            separator = path[end];
            start = end + 1;
        }
    }

    // The path without its leading separator; a folder (the last segment
    // was a dot segment) ends with "/".
    zel_wstring Text() const
    {
        zel_wstring out;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            if (i > 0)
                out.push_back(segments_[i].separator);
            out.append(segments_[i].text);
        }
        if (folder_ && !segments_.empty())
            out.push_back(kSlash);
        return out;
    }

private:
    struct Segment {
        zel_char separator;
        zel_view text;
    };
    std::vector<Segment> segments_;
    bool folder_ = false;
};

// Whether some segment of path is "." or "..": a path without one is its
// own resolution, segment for segment.
bool HasDotSegment(zel_view path)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::size_t length = end - start;
        if ((length == 1 || length == 2) && path[start] == kDot && (length == 1 || path[start + 1] == kDot))
            return true;
        if (end == path.size())
            return false;
        start = end + 1;
    }
}

// "//host/..." has an authority: no path in the package.
bool HasAuthority(zel_view text)
{
    return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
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
    const bool relative = IsRelative(target) != 0;
    if ((!relative && (target.empty() || target[0] != kSlash)) || HasAuthority(target))
        return target;
    // A fragment names a place inside the part, never another part; the
    // query stays with the path it follows.
    const zel_view reference = zel_view(target).substr(0, target.find(u'#'));
    const std::size_t queryStart = std::min(reference.find(u'?'), reference.size());
    const zel_view path = reference.substr(0, queryStart);
    // The segments point into merged, which outlives them.
    zel_wstring merged;
    if (!relative) {
        merged = path.substr(1);
    } else {
        // An empty path (only a fragment, or nothing) keeps the source's
        // whole name: a place in the same part. The package's own base is
        // its root, which no part has as its name.
        // The source's folder without its drive and its leading and final
        // separators, with "/" only; merged is made once, at its size.
        const SplitPath source = SplitPartPath(sourcePartName);
        zel_view folder = source.folder;
        if (!folder.empty() && IsSeparator(folder.back()))
            folder.remove_suffix(1);
        while (!folder.empty() && IsSeparator(folder.front()))
            folder.remove_prefix(1);
        const zel_view file = path.empty() ? source.fileName : path;
        merged = WithForwardSlashes(folder);
        merged.reserve(merged.size() + 1 + file.size() + (reference.size() - queryStart));
        if (!merged.empty())
            merged.push_back(kSlash);
        merged.append(file);
    }
    if (!HasDotSegment(merged)) {
        merged.append(reference.substr(queryStart));
        return merged;
    }
    PathSegments resolved;
    resolved.Append(merged);
    return resolved.Text() + zel_wstring(reference.substr(queryStart));
}

} // namespace ruv::opc
