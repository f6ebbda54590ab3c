#include "xmlfx/XmlRoAttrImpl.h"

namespace ruv::xmlfx {

XmlRoAttr* GetNullAttr()
{
    static NullXmlRoAttrImpl node;
    return &node;
}

LeafXmlRoAttrImpl::LeafXmlRoAttrImpl(const zel_char* text)
{
    value = rvn::ZelFrom(text);
}

XmlRoAttrImpl::~XmlRoAttrImpl()
{
    ClearChildren();
}

std::uint32_t XmlRoAttrImpl::GetChildCount() const
{
    return static_cast<std::uint32_t>(childIndex_.size());
}

const XmlRoAttr* XmlRoAttrImpl::GetChildAt(std::uint32_t index, std::uint32_t* tokenOut) const
{
    if (index >= childList_.size())
        return nullptr;
    const auto& [token, child] = childList_[index];
    if (tokenOut)
        *tokenOut = token;
    return child;
}

const XmlRoAttr* XmlRoAttrImpl::FindChild(std::uint32_t token) const
{
    const auto it = childIndex_.lower_bound(token);
    if (it == childIndex_.end() || it->first != token)
        return nullptr;
    return it->second;
}

LeafXmlRoAttrImpl* XmlRoAttrImpl::AddLeaf(std::uint32_t token, const zel_char* text)
{
    rvn::OwnerPtr<LeafXmlRoAttrImpl> leaf(new LeafXmlRoAttrImpl(text));
    ReserveOneMore();
    File(token, leaf.Get());
    return leaf.Detach();
}

void XmlRoAttrImpl::AddChild(std::uint32_t token, rvn::OwnerPtr<XmlRoAttr> child)
{
    ReserveOneMore();
    File(token, child.Get());
    child.Detach();
}

void XmlRoAttrImpl::ClearChildren()
{
    for (auto& entry : childList_)
        entry.second->Release();
    childList_.clear();
    childIndex_.clear();
}

void XmlRoAttrImpl::ReserveOneMore()
{
    if (childList_.size() == childList_.capacity())
        childList_.reserve(childList_.empty() ? 4 : childList_.size() * 2);
}

// Only the index insertion can still throw; once it succeeded, the append
// fits the capacity reserved before.
void XmlRoAttrImpl::File(std::uint32_t token, XmlRoAttr* child)
{
    childIndex_.emplace(token, child);
    childList_.emplace_back(token, child);
}

XmlRoAttrDecorator::XmlRoAttrDecorator(const XmlRoAttr& node) : decorated_(node.ShallowClone())
{
    value = node.value;
}

std::uint32_t XmlRoAttrDecorator::GetChildCount() const
{
    const std::uint32_t inherited = decorated_ ? decorated_->GetChildCount() : 0;
    return inherited + XmlRoAttrImpl::GetChildCount();
}

const XmlRoAttr* XmlRoAttrDecorator::GetChildAt(std::uint32_t index, std::uint32_t* tokenOut) const
{
    const std::uint32_t inherited = decorated_ ? decorated_->GetChildCount() : 0;
    if (index < inherited)
        return decorated_->GetChildAt(index, tokenOut);
    return XmlRoAttrImpl::GetChildAt(index - inherited, tokenOut);
}

const XmlRoAttr* XmlRoAttrDecorator::FindChild(std::uint32_t token) const
{
    if (decorated_) {
        if (const XmlRoAttr* found = decorated_->FindChild(token))
            return found;
    }
    return XmlRoAttrImpl::FindChild(token);
}

} // namespace ruv::xmlfx
