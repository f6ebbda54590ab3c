// The runtime's UTF-16 texts in COM task memory.

#include "platform/vudo/WideText.h"

#include <zedivi/platform/Com.h>

#include <cstring>

namespace vudo {

OLECHAR* TaskMemCopy(const WideString& text)
{
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return copy;
}

} // namespace vudo
