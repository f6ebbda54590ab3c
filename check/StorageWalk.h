#pragma once

// The walk of a compound file (OLE2 structured storage) that a part holds:
// every storage and stream opened and read, within bounds that a hostile
// file cannot push the check past.

#include <zedivi/platform/Com.h>

#include <QString>

#include <cstddef>

namespace zedivi_tool {

// Whether data starts with the compound-file signature.
bool IsCompoundFile(const unsigned char* head, std::size_t size);

// The bytes IsCompoundFile looks at.
inline constexpr std::size_t kCompoundSignatureSize = 8;

// Walks root's storages without recursion, opening and reading every
// stream and adding their sizes to *bytes. Empty when all of it reads,
// else what failed.
QString ReadStorage(IStorage* root, long long* bytes);

} // namespace zedivi_tool
