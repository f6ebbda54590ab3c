#include "check/xmlhost/StreamAttributes.h"

namespace zedivi_xmlhost {

void AssignUtf16(rvn::zel_wstring& out, QStringView text)
{
    const auto n = static_cast<std::size_t>(text.size());
    out.resize(n);
    const QChar* units = text.data();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = units[i].unicode();
}

std::uint32_t StreamAttributes::AttributeCount() const
{
    return static_cast<std::uint32_t>(list.size());
}

const rvn::zel_char* StreamAttributes::AttributeUri(std::uint32_t index) const
{
    if (index >= AttributeCount())
        return nullptr;
    AssignUtf16(uri, list.at(index).namespaceUri());
    if (const rvn::zel_char* mapped = twin ? twin(uri.c_str()) : nullptr)
        return mapped;
    return uri.c_str();
}

const rvn::zel_char* StreamAttributes::AttributeLocalName(std::uint32_t index) const
{
    if (index >= AttributeCount())
        return nullptr;
    AssignUtf16(localName, list.at(index).name());
    return localName.c_str();
}

const rvn::zel_char* StreamAttributes::AttributeValue(std::uint32_t index) const
{
    if (index >= AttributeCount())
        return nullptr;
    AssignUtf16(value, list.at(index).value());
    return value.c_str();
}

} // namespace zedivi_xmlhost
