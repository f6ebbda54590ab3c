#pragma once

// The library's Attributes interface over the attribute list that Qt's
// QXmlStreamReader reports for a start tag.

#include <zedivi/xmlfx/Attributes.h>

#include <QXmlStreamAttributes>

namespace zedivi_xmlhost {

// Keeps its own copy of the list, so it stays valid after the reader moves
// on. Texts are handed out zero-terminated from scratch buffers, one per
// operation, that the next call of the same operation overwrites: the library
// reads each text before asking for the next.
class StreamAttributes final : public Attributes {
public:
    // twin, when not null, maps each attribute's namespace URI (null from
    // it: the URI stays).
    explicit StreamAttributes(const QXmlStreamAttributes& attributes,
                              const rvn::zel_char* (*twin)(const rvn::zel_char*) = nullptr)
        : list_(attributes)
        , twin_(twin)
    {
    }

    std::uint32_t AttributeCount() const override;
    const rvn::zel_char* AttributeUri(std::uint32_t index) const override;
    const rvn::zel_char* AttributeLocalName(std::uint32_t index) const override;
    const rvn::zel_char* AttributeValue(std::uint32_t index) const override;

private:
    QXmlStreamAttributes list_;
    const rvn::zel_char* (*twin_)(const rvn::zel_char*);
    mutable rvn::zel_wstring uri_;
    mutable rvn::zel_wstring localName_;
    mutable rvn::zel_wstring value_;
};

// Copies UTF-16 text into out, reusing its storage. Qt's views into the
// reader's buffers are not zero-terminated, so the library cannot read them
// in place.
void AssignUtf16(rvn::zel_wstring& out, QStringView text);

} // namespace zedivi_xmlhost
