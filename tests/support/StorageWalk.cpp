#include "support/StorageWalk.h"

#include "support/ReadStream.h"

#include <algorithm>
#include <vector>

namespace storage_walk {

namespace {

constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;

bool ReadStream(IStream* stream, std::string& data)
{
    data.clear();
    return zedivi_test::AppendToEnd(stream, data);
}

} // namespace

Walked WalkStorage(IStorage* root)
{
    Walked walked;
    struct Open {
        IStorage* storage;
        std::size_t depth;
    };
    root->AddRef();
    std::vector<Open> pending = {{root, 0}};
    while (!pending.empty()) {
        const Open open = pending.back();
        pending.pop_back();
        walked.deepest = std::max(walked.deepest, open.depth);
        IEnumSTATSTG* elements = nullptr;
        if (FAILED(open.storage->EnumElements(0, nullptr, 0, &elements)) || !elements) {
            ++walked.failures;
            open.storage->Release();
            continue;
        }
        STATSTG stat {};
        while (elements->Next(1, &stat, nullptr) == S_OK) {
            if (stat.type == STGTY_STORAGE) {
                ++walked.storages;
                IStorage* child = nullptr;
                if (SUCCEEDED(open.storage->OpenStorage(stat.pwcsName, nullptr, kReadExclusive, nullptr, 0, &child))
                    && child)
                    pending.push_back({child, open.depth + 1});
                else
                    ++walked.failures;
            } else {
                ++walked.streams;
                IStream* stream = nullptr;
                if (SUCCEEDED(open.storage->OpenStream(stat.pwcsName, nullptr, kReadExclusive, 0, &stream)) && stream) {
                    if (ReadStream(stream, walked.lastData))
                        walked.bytes += walked.lastData.size();
                    else
                        ++walked.failures;
                    stream->Release();
                } else {
                    ++walked.failures;
                }
            }
            CoTaskMemFree(stat.pwcsName);
        }
        elements->Release();
        open.storage->Release();
    }
    return walked;
}

} // namespace storage_walk
