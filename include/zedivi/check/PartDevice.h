#pragma once

// A part's data stream as a sequential, read-only QIODevice, so that Qt's
// readers take the data in chunks from the part instead of from a second
// copy of the whole part.

#include <zedivi/platform/Com.h>

#include <QIODevice>

namespace zedivi_tool {

class PartStreamDevice final : public QIODevice {
public:
    // Holds a reference to stream while it lives; opens itself for reading.
    explicit PartStreamDevice(IStream* stream);
    ~PartStreamDevice() override;

    bool isSequential() const override { return true; }
    // True once a read of the stream has failed (the device then reports
    // the end of its data).
    bool Failed() const { return failed_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    IStream* stream_;
    bool failed_ = false;
    bool ended_ = false;
};

} // namespace zedivi_tool
