/*
 * Checks that a compound file can be read throughout, using a stack of open storages. ReadStorage
 * pops a storage, lists its elements, reads its streams and pushes its substorages for later
 * turns. The first problem ends the reading but not the loop, which still has references to give
 * back. IsCompoundFile is a separate test on leading bytes.
 */
#include "check/StorageWalk.h"

#include <zedivi/check/PackageView.h>
#include <zedivi/base/ZelQt.h>

#include <cstring>
#include <vector>

namespace zedivi_tool {

namespace {

// Compound files start with these eight bytes.
const unsigned char kCompoundSignature[kCompoundSignatureSize] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Far past any real embedded object, and small enough that a hostile
// storage cannot keep the check busy: nesting of storages, and elements in
// one compound file.
constexpr int kMaxStorageDepth = 64;
constexpr long long kMaxStorageElements = 100000;

// OLE opens a storage's child streams and storages only in exclusive share mode, even for reading.
constexpr DWORD kStorageReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

} // namespace

QString ReadStorage(IStorage* root, long long* bytes)
{
    struct Open {
        IStorage* storage;
        int depth;
    };
    std::vector<Open> pending {{root, 0}};
    // The loop releases each storage it pops, root included, so this extra reference keeps the
    // caller's own intact.
    root->AddRef();
    long long elements = 0;
    QString problem;
    while (!pending.empty()) {
        const Open current = pending.back();
        pending.pop_back();
        IEnumSTATSTG* elementsEnum = nullptr;
        // Once a problem is set, the storages left on the stack are not listed; their turn only
        // releases them.
        if (problem.isEmpty() && (FAILED(current.storage->EnumElements(0, nullptr, 0, &elementsEnum)) || !elementsEnum))
            problem = QStringLiteral("its elements cannot be listed");
        STATSTG stat {};
        ULONG fetched = 0;
        while (problem.isEmpty() && elementsEnum && elementsEnum->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
            const QString name = stat.pwcsName ? rvn::ToQString(reinterpret_cast<const rvn::zel_char*>(stat.pwcsName))
                                               : QString();
            if (++elements > kMaxStorageElements)
                problem = QStringLiteral("more than %1 elements").arg(kMaxStorageElements);
            else if (stat.type == STGTY_STREAM) {
                IStream* stream = nullptr;
                if (FAILED(current.storage->OpenStream(stat.pwcsName, nullptr, kStorageReadMode, 0, &stream)) || !stream) {
                    problem = QStringLiteral("stream \"%1\" cannot be opened").arg(name);
                } else {
                    // Pieces are added as they arrive, so *bytes keeps a partial sum when a stream
                    // fails midway.
                    const bool read = ReadStreamData(*stream, [bytes](const char*, std::size_t size) {
                        *bytes += static_cast<long long>(size);
                        return true;
                    });
                    if (!read)
                        problem = QStringLiteral("stream \"%1\" cannot be read").arg(name);
                    stream->Release();
                }
            } else if (stat.type == STGTY_STORAGE) {
                IStorage* sub = nullptr;
                // The root has depth 0, so a storage at depth 64 is still opened and one at depth
                // 65 is refused.
                if (current.depth + 1 > kMaxStorageDepth)
                    problem = QStringLiteral("storages nested deeper than %1 levels").arg(kMaxStorageDepth);
                else if (FAILED(current.storage->OpenStorage(stat.pwcsName, nullptr, kStorageReadMode, nullptr, 0, &sub))
                         || !sub)
                    problem = QStringLiteral("storage \"%1\" cannot be opened").arg(name);
                else
                    pending.push_back({sub, current.depth + 1});
            }
            // The enumerator's names are the caller's to free; this waits until the opens above
            // have used the name, and runs on refusals too.
            CoTaskMemFree(stat.pwcsName);
            stat = STATSTG {};
        }
        if (elementsEnum)
            elementsEnum->Release();
        current.storage->Release();
    }
    return problem;
}

bool IsCompoundFile(const unsigned char* head, std::size_t size)
{
    return size >= sizeof kCompoundSignature && std::memcmp(head, kCompoundSignature, sizeof kCompoundSignature) == 0;
}

} // namespace zedivi_tool
