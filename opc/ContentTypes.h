#pragma once

// Internal to the package model: the content types of one package, read
// from its "[Content_Types].xml".

#include <zedivi/base/zel_wstring.h>
#include "platform/Dom.h"
#include <zedivi/uri/Uri.h>
#include "text/Text.h"

#include <map>

namespace ruv::opc {

class ContentTypes {
public:
    // Files every "Override" element (by its part name, one leading "/" or
    // "\" dropped) and then every "Default" element (by its extension as
    // written), whatever their order in the document. Elements lacking one
    // of their two attributes are skipped; the first entry of a key wins.
    void Load(XDOMDocument& document);

    // The override for the part's name, else the default for the text after
    // the last "." of the name, else the empty text. Names and extensions
    // match exactly first, then ignoring ASCII letter case (an override's
    // percent-encoded octets read as the characters they stand for).
    zel_wstring LookupContentType(const Uri& part) const { return LookupContentType(part.text); }
    zel_wstring LookupContentType(const zel_wstring& partName) const { return LookupContentType(partName, partName); }
    // The same for a part found under another letter case: its override
    // may name it as alias (the name it was asked for) too.
    zel_wstring LookupContentType(const zel_wstring& partName, const zel_wstring& alias) const;
    // The same as the text these content types hold, which lives as long
    // as they do; null for none.
    const zel_wstring* FindContentType(const zel_wstring& partName, const zel_wstring& alias) const;

private:
    // Keyed by the text of the part name: lookups compare texts exactly,
    // never the parsed components.
    zedivi::text::ZelHashMap<zel_wstring> overrides_;
    zedivi::text::ZelHashMap<zel_wstring> defaults_;
    // The same keyed by FoldAsciiCase of the decoded name and extension.
    zedivi::text::ZelHashMap<zel_wstring> foldedOverrides_;
    zedivi::text::ZelHashMap<zel_wstring> foldedDefaults_;
};

} // namespace ruv::opc
