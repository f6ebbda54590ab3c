#include "xmlfx/NameIndex.h"
#include "xmlfx/Registry.h"
#include "xmlfx/VocabularyTables.h"
#include <zedivi/xmlfx/XmlMapper.h>

#include <atomic>
#include <mutex>

namespace ruv::xmlfx {

namespace {
const zel_char kEmptyText[1] = {0};

XmlMapper::NSMap& ForwardStorage()
{
    static XmlMapper::NSMap map;
    return map;
}

XmlMapper::NSMapInverse& InverseStorage()
{
    static XmlMapper::NSMapInverse map;
    return map;
}

// Set by the host's first GetNSMap or GetNSMapInverse and never cleared: a
// host may keep the reference across shut-down and start-up, so from then on
// every start-up fills the maps at once.
std::atomic<bool> mapsClaimed {false};
// The vocabulary is registered on the maps' first use. Threads reading
// documents may be the first users together, hence the lock.
std::atomic<bool> registrationPending {false};
std::mutex registrationLock;

void AddNamespace(const zel_char* uri, const XmlNameEntry* entries, std::uint32_t count)
{
    const zel_char* nsUri = uri ? uri : kEmptyText;
    NameTokenMap& names = ForwardStorage()[zel_wstring(nsUri)];
    // Sized once for the whole table rather than grown step by step.
    names.reserve(names.size() + count);
    for (std::uint32_t i = 0; i < count; ++i)
        names.emplace(zel_wstring(entries[i].localName), entries[i].token);

    TokenNameMap& tokens = InverseStorage()[NamespaceKey(entries[0].token)];
    tokens.reserve(tokens.size() + count);
    for (std::uint32_t i = 0; i < count; ++i)
        tokens.emplace(entries[i].token, XmlNameStr {nsUri, entries[i].localName});
}

// Half a vocabulary would pass for the whole one, so a failure empties
// both maps again before it goes on.
void RegisterVocabulary()
{
    try {
        for (const vocabulary::NameTable* table : vocabulary::AllTables())
            AddNamespace(table->nsUri, table->rows, table->count);
    } catch (...) {
        ForwardStorage().clear();
        InverseStorage().clear();
        throw;
    }
}

void CompletePendingRegistration()
{
    if (!registrationPending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(registrationLock);
    if (!registrationPending.load(std::memory_order_relaxed))
        return;
    RegisterVocabulary();
    name_index::SetForwardMapSize(ForwardStorage().size());
    registrationPending.store(false, std::memory_order_release);
}

std::size_t& NamespaceKeyLimit()
{
    static std::size_t limit = XmlMapper::kNoNamespaceKeyLimit;
    return limit;
}

bool mapsFrozen = false;
} // namespace

XmlMapper::NSMap& XmlMapper::GetNSMap()
{
    mapsClaimed.store(true, std::memory_order_relaxed);
    return ForwardMap();
}

XmlMapper::NSMapInverse& XmlMapper::GetNSMapInverse()
{
    mapsClaimed.store(true, std::memory_order_relaxed);
    return InverseMap();
}

XmlMapper::NSMap& ForwardMap()
{
    CompletePendingRegistration();
    return ForwardStorage();
}

XmlMapper::NSMapInverse& InverseMap()
{
    CompletePendingRegistration();
    return InverseStorage();
}

bool RegistrationPending()
{
    return registrationPending.load(std::memory_order_acquire);
}

void XmlMapper::SetNamespaceKeyLimit(std::size_t keys)
{
    NamespaceKeyLimit() = keys;
}

std::size_t XmlMapper::GetNamespaceKeyLimit()
{
    return NamespaceKeyLimit();
}

void XmlMapper::FreezeMaps()
{
    // Maps still waiting for the vocabulary will hold the index's pairs and
    // nothing else; filling them sets the size the freeze vouches for.
    if (!RegistrationPending()) {
        const NSMap& forward = ForwardStorage();
        name_index::LeaveToTheMapWhatItDoesNotHold(forward);
        name_index::SetForwardMapSize(forward.size());
    }
    mapsFrozen = true;
}

void XmlMapper::ThawMaps()
{
    mapsFrozen = false;
}

bool XmlMapper::MapsFrozen()
{
    return mapsFrozen;
}

std::size_t XmlMapper::DropEmptyNamespaces()
{
    if (RegistrationPending())
        return 0; // nothing but the vocabulary, whose tables all have names
    NSMap& forward = ForwardStorage();
    const std::size_t before = forward.size();
    const std::size_t dropped = std::erase_if(forward, [](const auto& key) { return key.second.empty(); });
    // Only keys Transform added are empty (every vocabulary table has
    // names), so the index still answers for what remains.
    if (name_index::IsBuilt() && name_index::ForwardMapSize() == before)
        name_index::SetForwardMapSize(forward.size());
    return dropped;
}

void RegisterNamespace(const zel_char* uri, const XmlNameEntry* entries, std::uint32_t count)
{
    // After the vocabulary, as if it had been registered at start-up: the
    // first registration of a name wins.
    CompletePendingRegistration();
    AddNamespace(uri, entries, count);
}

void RegisterAllNamespaces()
{
    if (RegistrationPending() || !ForwardStorage().empty())
        return;
    try {
        name_index::BuildOnFirstUse();
        if (!mapsClaimed.load(std::memory_order_relaxed)) {
            registrationPending.store(true, std::memory_order_release);
            return;
        }
        RegisterVocabulary();
        name_index::SetForwardMapSize(ForwardStorage().size());
    } catch (...) {
        ClearRegistry();
        throw;
    }
}

void ClearRegistry()
{
    // The freeze was declared for the maps that are emptied here.
    mapsFrozen = false;
    registrationPending.store(false, std::memory_order_release);
    name_index::Clear();
    NSMap& forward = ForwardStorage();
    if (!forward.empty())
        forward.clear();
    NSMapInverse& inverse = InverseStorage();
    if (!inverse.empty())
        inverse.clear();
}

} // namespace ruv::xmlfx
