#pragma once

// Reading a stream to its end, for the tests, fuzz targets and benchmarks.

#include <zedivi/platform/Com.h>

#include <cstddef>
#include <string>

namespace zedivi_test {

// Hands sink(data, size) each chunk from where the stream stands to its
// end; false when a read fails (sink has had what came before).
template <class Sink>
bool ReadToEnd(IStream* stream, Sink&& sink)
{
    char buffer[16384];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer, sizeof buffer, &read)))
            return false;
        if (read == 0)
            return true;
        sink(static_cast<const char*>(buffer), static_cast<std::size_t>(read));
    }
}

// The stream's data from where it stands, appended to data.
inline bool AppendToEnd(IStream* stream, std::string& data)
{
    return ReadToEnd(stream, [&data](const char* chunk, std::size_t size) { data.append(chunk, size); });
}

} // namespace zedivi_test
