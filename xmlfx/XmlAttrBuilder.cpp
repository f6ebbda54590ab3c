#include <zedivi/xmlfx/XmlAttrBuilder.h>

#include <zedivi/xmlfx/Transform.h>
#include "xmlfx/XmlRoAttrImpl.h"

namespace ruv::xmlfx {

namespace {

class XmlAttrBuilderImpl final : public XmlAttrBuilder, public XmlAttrCallback {
public:
    explicit XmlAttrBuilderImpl(XmlAttrCallback* receiverIn) : receiver_(receiverIn) {}

    void Release() override { delete this; }

    std::int32_t Start(std::uint32_t, const XmlRoAttr& attributes) override
    {
        current_.Reset(new XmlRoAttrDecorator(attributes));
        return 1;
    }

    void AddText(const zel_char* text, std::uint32_t) override
    {
        // Text before any Start has no node to go to; it is dropped rather
        // than dereferencing nothing.
        if (!text || !current_)
            return;
        // The leaf is made the way every value leaf is, then moved over: the
        // temporary node goes away and current is the leaf's only owner.
        const rvn::OwnerPtr<XmlRoAttr> holder = Transform(text, TextToken);
        current_->AddChild(TextToken, holder->FindChild(TextToken)->ShallowClone());
    }

    void End(std::uint32_t token) override { receiver_->OnNode(token, current_.Get()); }

    XmlAttrBuilder* GetChildBuilder(std::uint32_t) override
    {
        if (!child_)
            child_.Reset(new XmlAttrBuilderImpl(this));
        return child_.Get();
    }

    void Clear() override
    {
        if (!current_)
            return;
        current_->ReleaseDecorated();
        current_->ClearChildren();
    }

    // A nested builder's End. A nested End without its own Start, or before
    // this builder's Start, has nothing to file or nowhere to file it.
    void OnNode(std::uint32_t token, const XmlRoAttr* node) override
    {
        if (!node || !current_)
            return;
        current_->AddChild(token, node->ShallowClone());
    }

private:
    // Nested builders first: their nodes are children of current, so current
    // is the last owner of each and releases them in child order.
    ~XmlAttrBuilderImpl() override
    {
        child_.Reset();
        current_.Reset();
    }

    XmlAttrCallback* receiver_;
    rvn::OwnerPtr<XmlRoAttrDecorator> current_;
    rvn::OwnerPtr<XmlAttrBuilderImpl> child_;
};

} // namespace

rvn::OwnerPtr<XmlAttrBuilder> XmlAttrBuilder::New(XmlAttrCallback* receiver)
{
    return rvn::OwnerPtr<XmlAttrBuilder>(new XmlAttrBuilderImpl(receiver));
}

} // namespace ruv::xmlfx
