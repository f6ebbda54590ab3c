/*
 * Lets Qt code read a COM IStream as a QIODevice, holding its own reference until destruction; the
 * first empty or failed read ends the data for good.
 */
#include <zedivi/check/PartDevice.h>

#include <algorithm>

namespace zedivi_tool {

PartStreamDevice::PartStreamDevice(IStream* stream) : stream_(stream)
{
    if (stream_)
        stream_->AddRef();
    open(QIODevice::ReadOnly);
}

PartStreamDevice::~PartStreamDevice()
{
    if (stream_)
        stream_->Release();
}

qint64 PartStreamDevice::readData(char* data, qint64 maxSize)
{
    if (!stream_ || ended_ || maxSize <= 0)
        return ended_ || !stream_ ? -1 : 0;
    ULONG read = 0;
    // A read may return less than asked, so capping at 1 MiB keeps the 64-bit size within ULONG.
    const ULONG want = static_cast<ULONG>(std::min<qint64>(maxSize, 1 << 20));
    if (FAILED(stream_->Read(data, want, &read))) {
        failed_ = true;
        ended_ = true;
        return -1;
    }
    if (read == 0) {
        ended_ = true;
        return -1;
    }
    return read;
}

} // namespace zedivi_tool
