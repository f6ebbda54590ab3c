#pragma once

// An attribute list for Transform that writes every text it reports into
// one buffer, as some XML readers do: the URI is gone once the local name
// is asked for.

#include "support/TestSupport.h"

#include <zedivi/xmlfx/Attributes.h>
#include <zedivi/xmlfx/XmlRoAttr.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zedivi_test {

class SharedBufferAttributes final : public ::Attributes {
public:
    struct Entry {
        std::string uri, localName, value;
    };
    explicit SharedBufferAttributes(std::vector<Entry> e) : entries_(std::move(e)) {}

    std::uint32_t AttributeCount() const override { return static_cast<std::uint32_t>(entries_.size()); }
    const rvn::zel_char* AttributeUri(std::uint32_t i) const override { return Put(entries_.at(i).uri); }
    const rvn::zel_char* AttributeLocalName(std::uint32_t i) const override { return Put(entries_.at(i).localName); }
    const rvn::zel_char* AttributeValue(std::uint32_t i) const override
    {
        values_ = W(entries_.at(i).value.c_str());
        return values_.c_str();
    }

private:
    const rvn::zel_char* Put(const std::string& s) const
    {
        const rvn::zel_wstring w = W(s.c_str());
        for (std::size_t i = 0; i < sizeof buffer_ / sizeof buffer_[0]; ++i)
            buffer_[i] = i < w.size() ? w[i] : 0;
        return buffer_;
    }
    std::vector<Entry> entries_;
    mutable rvn::zel_char buffer_[128] {};
    mutable rvn::zel_wstring values_;
};

// The tokens of node's children, in order.
inline std::vector<std::uint32_t> ChildTokens(const ruv::xmlfx::XmlRoAttr& node)
{
    std::vector<std::uint32_t> tokens;
    std::uint32_t token = 0;
    for (std::uint32_t i = 0; node.GetChildAt(i, &token); ++i)
        tokens.push_back(token);
    return tokens;
}

} // namespace zedivi_test
