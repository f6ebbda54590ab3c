// Attaching to the archive file, listing its directory through the zip
// library, and entry lookups.

#include "zip/UnZipArchive.h"

#include "platform/Vudo.h"
#include "platform/ZipMethods.h"
#include "text/Text.h"
#include "zip/ZipCallbacks.h"

#include <algorithm>
#include <cerrno>

namespace rvn::Compression::Zip {

namespace {

constexpr int kReadAccess = 4;

bool IsReadable(const zel_wstring& path)
{
    return _Xaccess(path.c_str(), kReadAccess) == 0;
}

int SwallowText(LPSTR, unsigned long len)
{
    return static_cast<int>(len);
}

int ReplaceAlways(LPSTR, unsigned)
{
    return 1;
}

// A listing never opens an entry, so it never needs a password.
int CancelAllPasswords(LPSTR, int, LPCSTR, LPCSTR)
{
    return -2;
}

// The entry a lookup name stands for: the name as given, else with "\\"
// read as "/", else an entry whose own "\\" read as "/" gives it; -1 for
// none. The runtime's literal lookups follow the same order, so that what
// HasEntry finds is what extraction reads.
std::int64_t Find(const UnZipArchiveData& data, const zel_char* name)
{
    static const zel_char none = 0;
    const zedivi::text::ZelView asked(name ? name : &none);
    auto it = data.entryIndex.find(asked);
    if (it != data.entryIndex.end())
        return it->second;
    if (asked.find(zel_char('\\')) == zedivi::text::ZelView::npos) {
        // Most lookups that miss hold no "\": no key to build.
        it = data.slashedIndex.empty() ? data.slashedIndex.end() : data.slashedIndex.find(asked);
        return it != data.slashedIndex.end() ? static_cast<std::int64_t>(it->second) : -1;
    }
    const zel_wstring slashed = zedivi::text::WithForwardSlashes(asked);
    it = data.entryIndex.find(slashed);
    if (it != data.entryIndex.end())
        return it->second;
    it = data.slashedIndex.find(slashed);
    return it != data.slashedIndex.end() ? static_cast<std::int64_t>(it->second) : -1;
}

void Detach(UnZipArchiveData& data)
{
    if (data.attached) {
        Wiz_DetachArchive(data.nativePath.c_str());
        data.attached = false;
    }
}

// DOS dates carry the year as an offset from 1980; the listing reports it
// with two digits, which cover 1970 to 2069 this way.
int FullYear(unsigned twoDigitYear)
{
    return static_cast<int>(twoDigitYear) + (twoDigitYear < 70 ? 2000 : 1900);
}

} // namespace

namespace detail {

USERFUNCTIONS QuietCallbacks(DLLPASSWORD password, DLLMESSAGE message)
{
    USERFUNCTIONS callbacks {};
    callbacks.print = &SwallowText;
    callbacks.sound = nullptr;
    callbacks.replace = &ReplaceAlways;
    callbacks.password = password;
    callbacks.SendApplicationMessage = message;
    callbacks.ServCallBk = nullptr;
    callbacks.ServCallBk_i32 = nullptr;
    return callbacks;
}

void ListingMessage(std::uint64_t uncompressedSize, std::uint64_t compressedSize, unsigned compressionFactor,
                    unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, char,
                    LPCSTR name, LPCSTR method, unsigned long crc32, char encrypted)
{
    UnZipArchiveData* target = ScopedListingTarget::Current();
    if (!target)
        return;

    ZipEntry entry;
    if (name)
        entry.name = zedivi::text::Utf16FromUtf8(name);
    ZipEntryInfo& info = entry.info;
    info.uncompressedSize = static_cast<std::uint32_t>(uncompressedSize);
    info.compressedSize = static_cast<std::uint32_t>(compressedSize);
    info.compressionFactor = compressionFactor;
    info.crc32 = static_cast<std::uint32_t>(crc32);
    info.method = vudo::ZipMethodFromListingText(method);
    info.encrypted = encrypted != ' ' ? 1 : 0;
    info.isDirectory = !entry.name.empty() && entry.name.back() == zel_char('/') ? 1 : 0;

    // A date the runtime cannot convert (a zeroed DOS date has month 0)
    // leaves the entry without one rather than with whatever came back.
    double date = 0.0;
    if (SUCCEEDED(_XDateFromTm(FullYear(year), static_cast<int>(month), static_cast<int>(day),
                               static_cast<int>(hour), static_cast<int>(minute), 0, &date)))
        info.modified = date;

    info.size = uncompressedSize;
    info.compressed = compressedSize;

    const auto index = static_cast<std::uint32_t>(target->entries.size());
    target->entries.push_back(std::move(entry));
    // emplace keeps the existing key: the first entry of a repeated name wins.
    const zel_wstring& listed = target->entries.back().name;
    target->entryIndex.emplace(listed, index);
    if (listed.find(zel_char('\\')) != zel_wstring::npos)
        target->slashedIndex.emplace(zedivi::text::WithForwardSlashes(listed), index);
}

} // namespace detail

int __PasswdQuerySimpleImpl::Query(const zel_char*, zel_wstring& out)
{
    if (password.empty())
        return -1;
    out = password;
    return 0;
}

UnZipArchive::UnZipArchive() = default;

UnZipArchive::~UnZipArchive()
{
    Close();
}

HRESULT UnZipArchive::Open(const zel_char* path)
{
    if (data_ && IsReadable(data_->path))
        return E_ACCESSDENIED;
    if (data_)
        Detach(*data_);
    data_ = std::make_unique<UnZipArchiveData>();
    data_->path = ZelFrom(path);
    zedivi::text::PathFromUtf16(data_->path, data_->nativePath);
    if (!IsReadable(data_->path)) {
        // The access test leaves its errno: a file that is there but may
        // not be read is not a missing one.
        data_->detail = errno == EACCES || errno == EPERM ? ArchiveDetail::CannotRead : ArchiveDetail::NoSuchFile;
        return E_FAIL;
    }
    // Attaching checks the file: a FIFO or a folder passes the access test
    // but is nothing to read.
    const int attached = Wiz_AttachArchive(data_->nativePath.c_str());
    data_->attached = attached == static_cast<int>(ArchiveDetail::Ok) || attached == static_cast<int>(ArchiveDetail::Recovered);
    data_->detail = static_cast<ArchiveDetail>(attached);
    if (data_->detail == ArchiveDetail::NoSuchFile || data_->detail == ArchiveDetail::CannotRead)
        return E_FAIL;
    return S_OK;
}


void UnZipArchive::Close()
{
    if (data_)
        Detach(*data_);
    data_.reset();
}

HRESULT UnZipArchive::ListEntries()
{
    if (!data_ || !data_->entries.empty() || !IsReadable(data_->path))
        return S_OK;

    DCL options {};
    options.StructVersID = 0x600;
    options.nvflag = 1;
    options.ndflag = 1;
    options.lpszZipFN = data_->nativePath.data();
    options.lpszExtractDir = nullptr;

    USERFUNCTIONS callbacks = detail::QuietCallbacks(&CancelAllPasswords, &detail::ListingMessage);

    const detail::ScopedListingTarget target(data_.get());
    const int result = Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks);
    data_->detail = static_cast<ArchiveDetail>(Wiz_LastDetail());
    if (result == 0)
        return S_OK;
    if (data_->detail == ArchiveDetail::Ok)
        data_->detail = ArchiveDetail::NotZip;
    return E_FAIL;
}

int UnZipArchive::HasEntry(const zel_char* name)
{
    if (!data_)
        return 0;
    // An archive that listed nothing is asked again: nothing marks it as
    // listed, and an empty directory costs little to read.
    if (data_->entries.empty())
        ListEntries();
    return Find(*data_, name) >= 0 ? 1 : 0;
}

ZipEntryInfo UnZipArchive::GetEntryInfo(const zel_char* name)
{
    if (!HasEntry(name))
        return ZipEntryInfo {};
    return data_->entries[static_cast<std::size_t>(Find(*data_, name))].info;
}

} // namespace rvn::Compression::Zip
