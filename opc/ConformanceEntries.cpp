// The rules of the archive's entries: repeated names, encryption, damaged
// data; and the reads of entries the other rules share.

#include "opc/ConformanceRules.h"

#include "opc/PartImpl.h"
#include "platform/Vudo.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ruv::opc::rules {

using rvn::Compression::Zip::UnZipArchive;
using rvn::Compression::Zip::ZipEntry;

// Reads one whole entry into bytes. The extraction buffer belongs to this function and is released
// with free on every path; detail, where asked for, is set on success and failure alike.
bool ReadEntryBytes(UnZipArchive& archive, const zel_wstring& entry, std::string& bytes, ArchiveDetail* detail)
{
    UzpBuffer buffer {0, nullptr};
    // The name is passed as a pattern, so it must be made literal first: the brackets of
    // "[Content_Types].xml" would otherwise stand for a set of characters.
    const HRESULT hr = archive.ExtractToMemory(LiteralEntryPattern(entry).c_str(), nullptr, &buffer);
    if (detail)
        *detail = archive.GetDetail();
    if (FAILED(hr) || !buffer.strptr) {
        // A failed extraction may still have left a buffer; free does nothing when it is null.
        std::free(buffer.strptr);
        return false;
    }
    // assign can run out of memory. Without the catch the buffer would leak and the exception
    // would leave a function that reports failure by its result.
    try {
        bytes.assign(buffer.strptr, buffer.strlength);
    } catch (const std::bad_alloc&) {
        std::free(buffer.strptr);
        return false;
    }
    std::free(buffer.strptr);
    return true;
}

// A copy of bytes in a global memory block, as the package's readers take
// their entries; 0 for no bytes. False when no block could be had.
bool BlockOf(const std::string& bytes, HGLOBAL& block)
{
    block = nullptr;
    if (bytes.empty())
        return true;
    block = _XGblAlloc(GMEM_FIXED, bytes.size());
    if (!block)
        return false;
    void* data = _XGblLock(block);
    if (!data) {
        // The handle is freed and cleared together, so the caller is never left with one that no
        // longer stands for a block.
        _XGblFree(block);
        block = nullptr;
        return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    _XGblUnlock(block);
    return true;
}

// The bytes parsed by the runtime's document model (a copy is handed over).
std::unique_ptr<XmlEntryDocument> ParseBytes(const std::string& bytes)
{
    HGLOBAL block = nullptr;
    // Null means that no block could be had. Bytes that do not parse still give a document, so
    // callers test the pointer first and then WellFormed.
    if (!BlockOf(bytes, block))
        return nullptr;
    return std::make_unique<XmlEntryDocument>(block);
}

bool WellFormed(const XmlEntryDocument& document)
{
    // The parse status must be exactly S_OK: S_FALSE is a success code too, and SUCCEEDED would
    // let it through.
    return SUCCEEDED(document.StreamStatus()) && document.ParseStatus() == S_OK && document.Document();
}

// Entries: exact duplicates, encryption, damaged data; and which
// entries stand for parts.
void Checker::CheckEntries(const std::vector<ZipEntry>& entries, ArchiveDetail detail)
{
    static const zel_wstring contentTypes = Z(kContentTypesEntry);
    // Recovered is tested first for its own message, and the else keeps the archive to one
    // damaged-directory finding.
    if (detail == ArchiveDetail::Recovered)
        Add("damaged-directory", FindingSeverity::Error, zel_wstring(),
            Z("The archive has no usable central directory; its entries were recovered from local headers."));
    else if (IsArchiveDamage(detail))
        Add("damaged-directory", FindingSeverity::Error, zel_wstring(),
            Z("The archive is damaged: ") + Z(Describe(detail)) + Z("."));
    if (detail == ArchiveDetail::NameConfusion)
        Add("M3.14", FindingSeverity::Error, zel_wstring(),
            Z("The central directory and the local headers disagree about entry names."));
    NameViews seen;
    seen.reserve(entries.size());
    names_.reserve(entries.size());
    for (const ZipEntry& entry : entries) {
        // Names are compared exactly; those that differ in letter case are left to CheckPartNames.
        // A repeat gets this finding and nothing more, so the first item of a name stands for all.
        if (!seen.insert(entry.name).second) {
            Add("M3.3", FindingSeverity::Error, entry.name,
                Z("The archive holds more than one item named ") + Quoted(entry.name) + Z("."));
            continue;
        }
        // Directories are neither read nor counted as parts. The test for an empty name guards
        // back(), which needs a character.
        if (entry.info.isDirectory || (!entry.name.empty() && entry.name.back() == u'/'))
            continue;
        // An encrypted item is not read, but it still enters names_ and partEntries_, so a
        // relationship to it is not reported as missing its target.
        if (entry.info.encrypted)
            Add("M3.9", FindingSeverity::Error, entry.name, Z("The item is encrypted, which packages do not allow."));
        else if (!(flags_ & ConformanceSkipData))
            CheckData(entry.name);
        names_.insert(entry.name);
        if (entry.name == contentTypes)
            continue;
        // Holds a pointer into the caller's vector, which must therefore stay alive and unchanged
        // for as long as the later checks use partEntries_.
        partEntries_.push_back(&entry.name);
    }
}

const zedivi::text::ZelHashSet& Checker::FoldedNames()
{
    // Made at the first call and kept. Names added to names_ afterwards would be absent, so
    // CheckEntries must be finished by then.
    if (!foldedNamesMade_) {
        foldedNames_.reserve(names_.size());
        for (const zedivi::text::ZelView name : names_)
            foldedNames_.insert(FoldEntryName(zel_wstring(name)));
        foldedNamesMade_ = true;
    }
    return foldedNames_;
}

// Reads the entry just to learn whether it can be read; the bytes are dropped.
void Checker::CheckData(const zel_wstring& entry)
{
    std::string bytes;
    ArchiveDetail detail = ArchiveDetail::Ok;
    if (ReadEntryBytes(archive_, entry, bytes, &detail))
        return;
    zel_wstring reason;
    // The read can fail while detail is still Ok, and the general message below is for that case.
    if (detail != ArchiveDetail::Ok)
        reason = Z(Describe(detail));
    Add("unreadable-entry", FindingSeverity::Error, entry,
        reason.empty() ? Z("The item's data cannot be read: it is damaged or does not match its CRC or size.")
                       : Z("The item's data cannot be read: ") + reason + Z("."));
}

} // namespace ruv::opc::rules
