#pragma once

// Compound files (OLE2 structured storage) written with libgsf, for parts
// read through GetStorage. This header keeps glib out of the sources that
// include it.

#include <string>
#include <utility>
#include <vector>

namespace opc_test {

struct CompoundStream {
    std::string name;
    std::string data;
};

// A compound file whose root holds streams and, when subStorage is not
// empty, a storage of that name holding subStreams.
std::string MakeCompoundFile(const std::vector<CompoundStream>& streams, const std::string& subStorage = {},
                             const std::vector<CompoundStream>& subStreams = {});

} // namespace opc_test
