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
    return static_cast<std::uint32_t>(list_.size());
}

const rvn::zel_char* StreamAttributes::AttributeUri(std::uint32_t index) const
{
    if (index >= AttributeCount())
        return nullptr;
    AssignUtf16(uri_, list_.at(index).namespaceUri());
    if (const rvn::zel_char* mapped = twin_ ? twin_(uri_.c_str()) : nullptr)
        return mapped;
    return uri_.c_str();
}

const rvn::zel_char* StreamAttributes::AttributeLocalName(std::uint32_t index) const
{
    if (index >= AttributeCount())
        return nullptr;
    AssignUtf16(localName_, list_.at(index).name());
    return localName_.c_str();
}

const rvn::zel_char* StreamAttributes::AttributeValue(std::uint32_t index) const
{
    if (index >= AttributeCount())
        return nullptr;
    AssignUtf16(value_, list_.at(index).value());
    return value_.c_str();
}

} // namespace zedivi_xmlhost
