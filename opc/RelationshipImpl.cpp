/*
 * Turns a relationship part's XML into a RelationshipSet that can be searched by id and by type.
 * ReadRelationshipPart parses the block, gets each element's type from a per-part cache, adds a
 * RelationshipImpl to the set and at once notes anything unusual in how it was written. The set
 * owns its relationships through one list, and its two maps only point at them. Targets stay plain
 * text until a caller asks for a Uri. The strict flag must be set before anything is added, since
 * it shapes the type keys.
 */
#include "opc/RelationshipImpl.h"

#include "opc/Strict.h"
#include "opc/XmlEntry.h"
#include <zedivi/uri/PartName.h>
#include "text/Text.h"

namespace ruv::opc {

using namespace rvn::literals;

namespace {

// Relationships are given up through Release, so a unique_ptr needs this deleter to guard one
// while it is being added.
struct ReleaseRelationship {
    void operator()(Relationship* r) const { r->Release(); }
};

} // namespace

// For a relationship made on its own: it gets its own type text and source Uri, where
// ReadRelationshipPart shares them among the relationships of a part.
RelationshipImpl::RelationshipImpl(const zel_char* idText, const zel_char* typeText, const zel_char* sourceText,
                                   const zel_char* targetText, const zel_char* targetMode)
    : RelationshipImpl(idText, std::make_shared<const zel_wstring>(rvn::ZelFrom(typeText)),
                       RelationshipTypeFromUri(typeText, nullptr), std::make_shared<const Uri>(sourceText), targetText,
                       targetMode)
{
}

// The mode is compared without regard to case: EXTERNAL makes the relationship external, while
// null or any other word leaves it internal.
RelationshipImpl::RelationshipImpl(const zel_char* idText, std::shared_ptr<const zel_wstring> typeText,
                                   std::int32_t code, std::shared_ptr<const Uri> sourceName,
                                   const zel_char* targetValue, const zel_char* targetMode)
    : external_(targetMode && EqualsIgnoringAsciiCase(targetMode, "external"_zw) ? 1 : 0)
    , typeCode_(code)
    , id_(rvn::ZelFrom(idText))
    , type_(std::move(typeText))
    , source_(std::move(sourceName))
    , targetText_(rvn::ZelFrom(targetValue))
{
}

const Uri& RelationshipImpl::GetTarget() const
{
    if (!target_)
        target_ = std::make_unique<Uri>(targetText_);
    return *target_;
}

// Computed at each call and not cached, so a package walk can use it without building the Uri that
// GetResolvedTarget keeps.
zel_wstring RelationshipImpl::ResolvedTargetText() const
{
    return ResolveTarget(source_->text, targetText_);
}

const Uri& RelationshipImpl::GetResolvedTarget() const
{
    if (!resolvedTarget_)
        resolvedTarget_ = std::make_unique<Uri>(ResolvedTargetText());
    return *resolvedTarget_;
}

// An empty result means there is nothing to follow, as for external targets. Otherwise leading
// separators are dropped to match archive entries: /word/a.xml gives word/a.xml.
zel_wstring FollowedEntry(const Relationship& relationship)
{
    if (relationship.IsExternal())
        return zel_wstring();
    // The package's own class can give the text directly; another implementation has to go through
    // its Uri.
    const auto* known = dynamic_cast<const RelationshipImpl*>(&relationship);
    return zedivi::text::StripLeadingSeparators(known ? known->ResolvedTargetText()
                                                      : relationship.GetResolvedTarget().text);
}

// Takes ownership at once, so the relationship is released should building the key throw.
void RelationshipSet::Add(RelationshipImpl* relationship)
{
    std::unique_ptr<Relationship, ReleaseRelationship> hold(relationship);
    zel_wstring key = NormalizeRelationshipType(relationship->TypeText());
    if (strict_)
        key = TransitionalRelationshipType(key);
    // The key goes by reference, so nothing can throw between this release and the guard the other
    // overload sets up.
    Add(static_cast<RelationshipImpl*>(hold.release()), key);
}

void RelationshipSet::Add(RelationshipImpl* relationship, const zel_wstring& typeKey)
{
    std::unique_ptr<Relationship, ReleaseRelationship> hold(relationship);
    // The guard lets go only after the list has the pointer. Should a map insertion then throw,
    // the list still owns the relationship and Clear releases it.
    owned_.push_back(relationship);
    hold.release();
    byId_.emplace(relationship->GetId(), relationship);
    byType_.emplace(typeKey, relationship);
}

void RelationshipSet::Clear()
{
    // The maps are emptied before the relationships are released, so they never point at released
    // objects. The strict flag survives.
    byId_.clear();
    byType_.clear();
    for (Relationship* r : owned_)
        r->Release();
    owned_.clear();
    unusual_.clear();
    markup_ = Markup();
}

// Must directly follow the Add of the same relationship, whose place it takes from the end of the
// list: for the third one added, the index is 2. Ordinary relationships leave no record.
void RelationshipSet::NoteAsWritten(const zel_char* id, const zel_char* target, const zel_char* targetMode)
{
    AsWritten written;
    written.noId = id == nullptr;
    written.noTarget = target == nullptr;
    const zedivi::text::ZelView mode = targetMode ? zedivi::text::ZelView(targetMode) : zedivi::text::ZelView();
    // Compared exactly, unlike in the constructor: "external" in lower case makes the relationship
    // external and is still noted as odd. A missing mode is not odd.
    written.oddMode = targetMode && mode != zedivi::text::ZelView("Internal"_zw) && mode != zedivi::text::ZelView("External"_zw);
    if (!written.noId && !written.noTarget && !written.oddMode)
        return;
    written.index = owned_.size() - 1;
    if (written.oddMode)
        written.mode = targetMode;
    unusual_.push_back(std::move(written));
}

// The set keeps ownership, so the pointer is good only until Clear.
Relationship* RelationshipSet::GetRelationshipById(const zel_char* id) const
{
    const auto it = byId_.find(rvn::ZelFrom(id));
    return it != byId_.end() ? it->second : nullptr;
}

std::int32_t RelationshipSet::HasRelationship(const zel_char* id) const
{
    return GetRelationshipById(id) ? 1 : 0;
}

Relationship* RelationshipSet::GetRelationshipByType(RelationshipType code, RelationshipRange* out) const
{
    // An unknown code looks up the empty key, which holds a relationship
    // whose Type was empty or white space, if any.
    const auto [low, high] = byType_.equal_range(RelationshipTypeUri(code, nullptr));
    RelationshipRange result;
    // Only a sole match is reported. Two relationships of one type leave the result as empty as
    // none would, and the caller needs GetRelationshipsByType to tell these apart.
    if (low != high && std::next(low) == high)
        result.first = low->second;
    if (out)
        *out = result;
    return result.first;
}

RelationshipRange RelationshipSet::GetRelationshipsByType(const zel_char* type) const
{
    // Under the Strict flag a Strict type is filed under its transitional
    // twin, so either URI of the type asks for the same key.
    zel_wstring key = rvn::ZelFrom(type);
    if (strict_)
        key = TransitionalRelationshipType(key);
    // The range is half open: second is the relationship after the last match, or null at the end.
    // With keys a, a, b, asking for a gives the first a and b; asking for b gives b and null. A
    // type between them gives b twice, so equal ends mean no match and first alone proves nothing.
    const auto low = byType_.lower_bound(key);
    const auto high = byType_.upper_bound(key);
    RelationshipRange range;
    range.first = low != byType_.end() ? low->second : nullptr;
    range.second = high != byType_.end() ? high->second : nullptr;
    return range;
}

namespace {

// The Type texts of one part, each held once, with their codes.
class TypeTexts {
public:
    explicit TypeTexts(bool strict)
        : strict_(strict)
    {
    }

    struct Known {
        std::shared_ptr<const zel_wstring> text;
        zel_wstring key; // filed under by type (RelationshipSet::Add)
        std::int32_t code = -1;
    };

    // Normalises each distinct text once: 500 relationships of 3 types cost 3 normalisations, and
    // a repeated text is found without making a string. A null type counts as empty.
    const Known& For(const zel_char* typeText)
    {
        static const zel_char none = 0;
        const zedivi::text::ZelView asked(typeText ? typeText : &none);
        const auto found = known_.find(asked);
        if (found != known_.end())
            return found->second;
        zel_wstring text(asked);
        Known entry;
        entry.text = std::make_shared<const zel_wstring>(text);
        zel_wstring normalised = NormalizeRelationshipType(text);
        if (strict_)
            normalised = TransitionalRelationshipType(normalised);
        // Taken from the normalised text, after any Strict mapping, so both URIs of a type get the
        // same code. It has to come before the key is moved out.
        entry.code = RelationshipTypeFromUri(normalised.c_str(), nullptr);
        entry.key = std::move(normalised);
        return known_.emplace(std::move(text), std::move(entry)).first->second;
    }

private:
    bool strict_;
    zedivi::text::ZelHashMap<Known> known_;
};

} // namespace

namespace {

// The prolog the parser saw, and the first element of another namespace
// than the relationships': what the package's XML rules ask of the part.
RelationshipSet::Markup MarkupOf(const XmlEntryDocument& entry)
{
    RelationshipSet::Markup markup;
    const XDOMParseResult& parsed = entry.ParseResult();
    // An encoding name that does not fit its buffer with the terminator is not used; the result
    // goes back without being marked known.
    if (parsed.encodingLength >= sizeof parsed.encoding)
        return markup;
    markup.known = true;
    markup.hasDoctype = parsed.hasDoctype != 0;
    markup.encoding = zedivi::text::Utf16FromUtf8(parsed.encoding);
    const zel_wstring wanted = zedivi::text::Widen(kRelationshipsNamespace);
    // In the DOM, "*" matches every namespace and every local name, so the list holds all elements
    // in document order.
    static const OLECHAR any[] = {u'*', 0};
    XDOMNodeList* list = entry.Document()->GetElementsByTagNameNS(any, any);
    const ULONG count = list ? list->GetLength() : 0;
    for (ULONG i = 0; i < count; ++i) {
        XDOMNode* node = list->Item(i);
        XDOMElement* element = node ? node->AsElement() : nullptr;
        if (!element)
            continue;
        const OLECHAR* ns = element->GetNamespaceURI();
        // An element without a namespace falls through and counts as foreign too. The search ends
        // at the first one found.
        if (ns && zedivi::text::ZelView(ns) == wanted)
            continue;
        markup.foreignElement = rvn::ZelFrom(element->GetTagName());
        markup.foreignNamespace = rvn::ZelFrom(ns);
        break;
    }
    return markup;
}

} // namespace

// Both failure returns come before anything is added, so a part that cannot be parsed leaves the
// set as it was.
XmlReadStatus ReadRelationshipPart(HGLOBAL block, const zel_wstring& source, RelationshipSet& set)
{
    XmlReadStatus status;
    // The limit bounds how many relationships one part may bring in.
    const XmlEntryDocument entry(block, MaxRelationshipsPerPart);
    if (FAILED(entry.StreamStatus())) {
        status.result = E_FAIL;
        status.reason = entry.StreamStatus() == E_OUTOFMEMORY ? OpenReason::OutOfMemory : OpenReason::EntryUnreadable;
        return status;
    }
    if (!entry.Document()) {
        status.result = E_FAIL;
        status.reason = ReasonOfParse(entry.ParseResult().code);
        status.parserStatus = entry.ParseStatus();
        status.line = entry.ParseResult().line;
        status.column = entry.ParseResult().column;
        return status;
    }
    // One Uri serves all relationships of the part, each holding a share, so it lives as long as
    // the last of them.
    const auto sourceName = std::make_shared<const Uri>(source);
    TypeTexts types(set.Strict());
    ForEachPackageElement(*entry.Document(), kRelationshipsNamespace, "Relationship"_zw, [&](XDOMElement& element) {
        const TypeTexts::Known& type = types.For(AttributeText(element, "Type"_zw));
        // Attribute texts can be null when missing and belong to the document; RelationshipImpl
        // copies what it keeps.
        const OLECHAR* id = AttributeText(element, "Id"_zw);
        const OLECHAR* target = AttributeText(element, "Target"_zw);
        const OLECHAR* mode = AttributeText(element, "TargetMode"_zw);
        set.Add(new RelationshipImpl(id, type.text, type.code, sourceName, target, mode), type.key);
        set.NoteAsWritten(id, target, mode);
    });
    set.NoteMarkup(MarkupOf(entry));
    return status;
}

} // namespace ruv::opc
