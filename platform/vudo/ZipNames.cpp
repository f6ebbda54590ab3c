#include "platform/vudo/ZipNames.h"

namespace vudo {

std::string ListedName(std::string_view stored, bool flaggedUtf8)
{
    if (IsAscii(stored) || (flaggedUtf8 && IsValidUtf8(stored)))
        return std::string(stored);
    return zedivi::text::Utf8FromCp437(stored);
}

} // namespace vudo
