// Attaching to the archive file, listing its directory through the zip
// library, and entry lookups.

#include "zip/UnZipArchive.h"

#include <zedivi/base/ZelQt.h>
#include "platform/Vudo.h"
#include "platform/ZipMethods.h"
#include "zip/ZipCallbacks.h"

#include <QString>

#include <algorithm>
#include <cerrno>

namespace rvn::Compression::Zip {

namespace {

constexpr int kReadAccess = 4;

bool IsReadable(const zel_wstring& path)
{
    return _Xaccess(path.c_str(), kReadAccess) == 0;
}

// Lookups accept Windows separators; the archive's names use "/".
zel_wstring NormalizedName(const zel_wstring& name)
{
    zel_wstring copy = name;
    std::replace(copy.begin(), copy.end(), zel_char('\\'), zel_char('/'));
    return copy;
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
    const zel_wstring asked = ZelFrom(name);
    auto it = data.entryIndex.find(asked);
    if (it != data.entryIndex.end())
        return it->second;
    const zel_wstring slashed = NormalizedName(asked);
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
        entry.name = FromQString(QString::fromLocal8Bit(name, -1));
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
        target->slashedIndex.emplace(NormalizedName(listed), index);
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

bool NativePathFromWide(const zel_char* path, std::string& native)
{
    native.clear();
    if (!path)
        return true;
    for (std::size_t i = 0; path[i] != 0; ++i) {
        char32_t c = path[i];
        if (c >= 0xDC80 && c <= 0xDCFF) {
            native.push_back(static_cast<char>(c - 0xDC00)); // a byte that was not UTF-8
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t low = path[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            native.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            native.push_back(static_cast<char>(0xC0 | (c >> 6)));
            native.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            native.push_back(static_cast<char>(0xE0 | (c >> 12)));
            native.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            native.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            native.push_back(static_cast<char>(0xF0 | (c >> 18)));
            native.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            native.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            native.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

HRESULT UnZipArchive::Open(const zel_char* path)
{
    if (data && IsReadable(data->path))
        return E_ACCESSDENIED;
    if (data)
        Detach(*data);
    data = std::make_unique<UnZipArchiveData>();
    data->path = ZelFrom(path);
    NativePathFromWide(data->path.c_str(), data->nativePath);
    if (!IsReadable(data->path)) {
        // The access test leaves its errno: a file that is there but may
        // not be read is not a missing one.
        data->detail = errno == EACCES || errno == EPERM ? ArchiveDetail::CannotRead : ArchiveDetail::NoSuchFile;
        return E_FAIL;
    }
    // Attaching checks the file: a FIFO or a folder passes the access test
    // but is nothing to read.
    const int attached = Wiz_AttachArchive(data->nativePath.c_str());
    data->attached = attached == static_cast<int>(ArchiveDetail::Ok) || attached == static_cast<int>(ArchiveDetail::Recovered);
    data->detail = static_cast<ArchiveDetail>(attached);
    if (data->detail == ArchiveDetail::NoSuchFile || data->detail == ArchiveDetail::CannotRead)
        return E_FAIL;
    return S_OK;
}


void UnZipArchive::Close()
{
    if (data)
        Detach(*data);
    data.reset();
}

HRESULT UnZipArchive::ListEntries()
{
    if (!data || !data->entries.empty() || !IsReadable(data->path))
        return S_OK;

    DCL options {};
    options.StructVersID = 0x600;
    options.nvflag = 1;
    options.ndflag = 1;
    options.lpszZipFN = data->nativePath.data();
    options.lpszExtractDir = nullptr;

    USERFUNCTIONS callbacks = detail::QuietCallbacks(&CancelAllPasswords, &detail::ListingMessage);

    const detail::ScopedListingTarget target(data.get());
    const int result = Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks);
    data->detail = static_cast<ArchiveDetail>(Wiz_LastDetail());
    if (result == 0)
        return S_OK;
    if (data->detail == ArchiveDetail::Ok)
        data->detail = ArchiveDetail::NotZip;
    return E_FAIL;
}

int UnZipArchive::HasEntry(const zel_char* name)
{
    if (!data)
        return 0;
    // An archive that listed nothing is asked again: nothing marks it as
    // listed, and an empty directory costs little to read.
    if (data->entries.empty())
        ListEntries();
    return Find(*data, name) >= 0 ? 1 : 0;
}

ZipEntryInfo UnZipArchive::GetEntryInfo(const zel_char* name)
{
    if (!HasEntry(name))
        return ZipEntryInfo {};
    return data->entries[static_cast<std::size_t>(Find(*data, name))].info;
}

} // namespace rvn::Compression::Zip
