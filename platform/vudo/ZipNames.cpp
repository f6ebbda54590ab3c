#include "platform/vudo/ZipNames.h"

namespace vudo {

std::string ListedName(std::string_view stored)
{
    std::string name = IsValidUtf8(stored) ? std::string(stored) : zedivi::text::Utf8FromCp437(stored);
    // The listing hands names on as C strings, which end at a NUL.
    for (std::size_t at = name.find('\0'); at != std::string::npos; at = name.find('\0', at))
        name.replace(at, 1, "\xEF\xBF\xBD");
    return name;
}

} // namespace vudo
