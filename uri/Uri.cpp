// Uri values: the text as received, and its components as the byte parser
// finds them in the local 8-bit code page, which is UTF-8 here.

#include <zedivi/uri/Uri.h>

#include "text/Text.h"

#include <memory>
#include <string>

namespace ruv::opc {

namespace {

void CopyComponent(const char* from, zel_wstring& to)
{
    if (from)
        to = zedivi::text::Utf16FromUtf8(from);
}

// Fills the components of uri from its text; leaves them empty when the
// text is not one URI reference.
void ParseComponents(Uri& uri)
{
    const std::string bytes = zedivi::text::Utf8FromUtf16Replacing(uri.text);
    // Held so that a failed copy below (out of memory) still frees them.
    const std::unique_ptr<UriParts, void (*)(UriParts*)> held(ParseUri(bytes.c_str()), &FreeUriParts);
    UriParts* parts = held.get();
    if (!parts)
        return;
    CopyComponent(parts->scheme, uri.scheme);
    CopyComponent(parts->opaquePart, uri.opaquePart);
    CopyComponent(parts->regName, uri.regName);
    CopyComponent(parts->host, uri.host);
    CopyComponent(parts->userInfo, uri.userInfo);
    uri.port = parts->port;
    CopyComponent(parts->path, uri.path);
    CopyComponent(parts->query, uri.query);
    CopyComponent(parts->fragment, uri.fragment);
}

} // namespace

Uri::Uri(const zel_char* text) : text(rvn::ZelFrom(text))
{
    ParseComponents(*this);
}

// A zero unit belongs to no character class, so a text holding one is no URI
// reference; handing the bytes to the parser would parse only the part
// before it.
Uri::Uri(const zel_wstring& text) : text(text)
{
    if (text.find(zel_char(0)) == zel_wstring::npos)
        ParseComponents(*this);
}

} // namespace ruv::opc
