#pragma once

// Internal: the implementations of XmlRoAttr and the operations with which
// Transform and the builder fill them. Hosts see only XmlRoAttr.

#include <zedivi/xmlfx/XmlRoAttr.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace ruv::xmlfx {

// The empty node: empty value, no children. One instance (GetNullAttr),
// which Release leaves alone and ShallowClone hands out again unchanged.
class NullXmlRoAttrImpl final : public XmlRoAttr {
public:
    void Release() override {}
    rvn::OwnerPtr<XmlRoAttr> ShallowClone() override { return rvn::OwnerPtr<XmlRoAttr>(this); }
    std::uint32_t GetChildCount() const override { return 0; }
    const XmlRoAttr* GetChildAt(std::uint32_t, std::uint32_t*) const override { return nullptr; }
    const XmlRoAttr* FindChild(std::uint32_t) const override { return nullptr; }
};

// The shared empty node, constructed on the first call and destroyed with the
// library's other statics.
XmlRoAttr* GetNullAttr();

// A value without children.
class LeafXmlRoAttrImpl final : public rvn::ShallowCloneableImpl<XmlRoAttr> {
public:
    explicit LeafXmlRoAttrImpl(const zel_char* text);

    std::uint32_t GetChildCount() const override { return 0; }
    const XmlRoAttr* GetChildAt(std::uint32_t, std::uint32_t*) const override { return nullptr; }
    const XmlRoAttr* FindChild(std::uint32_t) const override { return nullptr; }

private:
    ~LeafXmlRoAttrImpl() override = default;
};

// A value with children. childList owns one reference per child and gives
// the order of addition; childIndex holds the same pairs for lookup by token
// (a multimap inserts an equal key after the ones already there, so equal
// tokens keep their order of addition).
class XmlRoAttrImpl : public rvn::ShallowCloneableImpl<XmlRoAttr> {
public:
    XmlRoAttrImpl() = default;

    std::uint32_t GetChildCount() const override;
    const XmlRoAttr* GetChildAt(std::uint32_t index, std::uint32_t* tokenOut) const override;
    const XmlRoAttr* FindChild(std::uint32_t token) const override;

    // Files a new leaf with the text (empty for null) under token, after the
    // children already there. The leaf is owned by this node; the pointer
    // returned is borrowed.
    LeafXmlRoAttrImpl* AddLeaf(std::uint32_t token, const zel_char* text);

    // Files child under token, after the children already there; the node
    // keeps the reference that child carries.
    void AddChild(std::uint32_t token, rvn::OwnerPtr<XmlRoAttr> child);

    // Releases every child in order of addition and forgets them; value is
    // untouched.
    void ClearChildren();

protected:
    ~XmlRoAttrImpl() override;

private:
    // Makes room in childList before the index changes, so that a failed
    // allocation leaves the two containers agreeing.
    void ReserveOneMore();
    void File(std::uint32_t token, XmlRoAttr* child);

    std::multimap<std::uint32_t, XmlRoAttr*> childIndex_;
    std::vector<std::pair<std::uint32_t, XmlRoAttr*>> childList_;
};

// Extends another node without copying it: the decorated node's children come
// first in every enumeration and lookup, then the decorator's own.
class XmlRoAttrDecorator final : public XmlRoAttrImpl {
public:
    // Takes a shallow clone of node and a copy of its value.
    explicit XmlRoAttrDecorator(const XmlRoAttr& node);

    std::uint32_t GetChildCount() const override;
    const XmlRoAttr* GetChildAt(std::uint32_t index, std::uint32_t* tokenOut) const override;
    const XmlRoAttr* FindChild(std::uint32_t token) const override;

    // Lets go of the decorated node; afterwards the decorator answers as a
    // node with only its own children.
    void ReleaseDecorated() { decorated_.Reset(); }

private:
    // The member is destroyed before the base, so the decorated node is
    // released before the own children.
    ~XmlRoAttrDecorator() override = default;

    rvn::OwnerPtr<XmlRoAttr> decorated_;
};

} // namespace ruv::xmlfx
