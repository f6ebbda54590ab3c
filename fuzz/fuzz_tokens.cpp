// The host-side XML reader (tools/xmlhost) over arbitrary bytes: Qt's
// reader drives Transform and the attribute builder, and the delivered tree
// is walked whole, each token turned back into its name through the inverse
// map.

#include "check/xmlhost/XmlTreeReader.h"

#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using ruv::xmlfx::XmlRoAttr;

std::size_t NameLength(std::uint32_t token)
{
    const auto& inverse = ruv::xmlfx::XmlMapper::GetNSMapInverse();
    const auto names = inverse.find(ruv::xmlfx::NamespaceKey(token));
    if (names == inverse.end())
        return 0;
    const auto name = names->second.find(token);
    return name == names->second.end() ? 0 : rvn::zel_wstring(name->second.localName).size();
}

// Iterative, so that a tree as deep as the reader allows cannot exhaust the
// stack here.
std::size_t Walk(const XmlRoAttr* root)
{
    std::size_t total = 0;
    std::vector<const XmlRoAttr*> pending{root};
    while (!pending.empty()) {
        const XmlRoAttr* node = pending.back();
        pending.pop_back();
        total += node->value.size();
        const std::uint32_t count = node->GetChildCount();
        for (std::uint32_t i = 0; i <= count; ++i) { // one past the end must give null
            std::uint32_t token = 0;
            const XmlRoAttr* child = node->GetChildAt(i, &token);
            if (!child)
                continue;
            total += NameLength(token);
            if (node->FindChild(token) == nullptr)
                __builtin_trap(); // a child filed under token must be found by it
            pending.push_back(child);
        }
    }
    return total;
}

class TreeWalker final : public ruv::xmlfx::XmlAttrCallback {
public:
    void OnNode(std::uint32_t token, const XmlRoAttr* node) override
    {
        total += NameLength(token);
        if (node)
            total += Walk(node);
    }
    std::size_t total = 0;
};

class ElementCounter final : public zedivi_xmlhost::ElementObserver {
public:
    void OnElement(QStringView qualifiedName, std::uint32_t token, const XmlRoAttr& attributes) override
    {
        total += static_cast<std::size_t>(qualifiedName.size()) + NameLength(token) + attributes.GetChildCount();
    }
    std::size_t total = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    _zedivi_Initialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TreeWalker walker;
    ElementCounter counter;
    zedivi_xmlhost::XmlReadError error;
    zedivi_xmlhost::ReadOptions options;
    options.observer = &counter;
    zedivi_xmlhost::ReadXmlTree(xml, walker, &error, options);
    volatile std::size_t sink = walker.total + counter.total;
    (void)sink;
    return 0;
}
