// Extraction of one entry into memory, and the password callback it uses.

#include "zip/UnZipArchive.h"

#include "platform/Vudo.h"
#include "text/Text.h"
#include "zip/ZipCallbacks.h"

#include <algorithm>
#include <cstring>

namespace rvn::Compression::Zip {

namespace {

void IgnoreMessage(std::uint64_t, std::uint64_t, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, char,
                   LPCSTR, LPCSTR, unsigned long, char)
{
}

} // namespace

namespace detail {

int PasswordPrompt(LPSTR buffer, int size, LPCSTR, LPCSTR entryName)
{
    UnZipPasswdQuery* query = ScopedPasswordQuery::Current();
    if (!query)
        return -2;

    const zel_wstring name = zedivi::text::Utf16FromUtf8(entryName ? entryName : "");
    zel_wstring password;
    const int answer = query->Query(name.c_str(), password);
    if (answer != 0)
        return answer;

    // Without room for the terminator nothing can be entered; skipping the
    // entry beats writing outside the buffer.
    if (!buffer || size <= 0)
        return -1;
    const std::string bytes = zedivi::text::Utf8FromUtf16Replacing(password);
    const auto room = static_cast<std::size_t>(size);
    const std::size_t n = std::min(static_cast<std::size_t>(bytes.size()), room - 1);
    std::memcpy(buffer, bytes.data(), n);
    std::memset(buffer + n, 0, room - n);
    return 0;
}

} // namespace detail

namespace {

// An extraction's failure becomes the reader's detail, except a name that
// matches nothing: looking for an optional part is no fault of the archive.
void NoteFailure(UnZipArchiveData& data)
{
    const auto detail = static_cast<ArchiveDetail>(Wiz_LastDetail());
    if (detail != ArchiveDetail::NoSuchEntry && detail != ArchiveDetail::Ok)
        data.detail = detail;
}

} // namespace

HRESULT UnZipArchive::ExtractToMemory(const zel_char* name, const zel_char* password, UzpBuffer* buffer)
{
    if (!data_ || !buffer)
        return E_FAIL;

    USERFUNCTIONS callbacks = detail::QuietCallbacks(&detail::PasswordPrompt, &IgnoreMessage);

    __PasswdQuerySimpleImpl query(password);
    const detail::ScopedPasswordQuery current(&query);

    // The name goes to the zip library unchanged: there "\" quotes the next
    // character, so it is not a separator as it is for HasEntry.
    const std::string pattern = zedivi::text::Utf8FromUtf16Replacing(ZelFrom(name));
    const int result = Wiz_UnzipToMemory(data_->nativePath.c_str(), pattern.c_str(), &callbacks, buffer);
    if (result == 0)
        NoteFailure(*data_);
    return result != 0 ? S_OK : E_FAIL;
}

// The runtime inflates straight into the block it allocates: one block of
// the entry's size, not zeroed (every byte is written), and no copy.
HRESULT UnZipArchive::ExtractToGlobal(const zel_char* name, HGLOBAL* block, const zel_char* password)
{
    if (!block)
        return E_FAIL;
    if (!data_)
        return E_FAIL;

    USERFUNCTIONS callbacks = detail::QuietCallbacks(&detail::PasswordPrompt, &IgnoreMessage);
    __PasswdQuerySimpleImpl query(password);
    const detail::ScopedPasswordQuery current(&query);

    const std::string pattern = zedivi::text::Utf8FromUtf16Replacing(ZelFrom(name));
    HGLOBAL made = nullptr;
    if (Wiz_UnzipToGlobal(data_->nativePath.c_str(), pattern.c_str(), &callbacks, &made) == 0) {
        NoteFailure(*data_);
        return Wiz_LastDetail() == static_cast<int>(ArchiveDetail::OutOfMemory) ? E_OUTOFMEMORY : E_FAIL;
    }
    if (made)
        *block = made;
    return S_OK;
}

} // namespace rvn::Compression::Zip
