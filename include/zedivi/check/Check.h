#pragma once

// What `zedivi check` and `zedivi scan` do to one file, as a function that
// any host of the check library (the commands, a Python module) can call:
// open the package, walk every part that internal relationships reach, read
// every part's data to the end (and every compound-file storage among them,
// stream by stream), test every other archive entry, and collect what is
// wrong with the package as findings.

#include <zedivi/check/Findings.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/Part.h>

#include <QString>

#include <functional>
#include <vector>

namespace zedivi_tool {

// A further producer of findings (package conformance rules, for
// instance): called once the walk is done, with the open package, the
// parts reached in walk order, and the report to Add its findings to.
// CheckFiles calls rules on its worker threads, for different files at
// once: a rule keeps no state of its own.
using CheckRule = std::function<void(ruv::opc::Package& package, const std::vector<ruv::opc::Part*>& parts,
                                     CheckReport& report)>;

struct CheckOptions {
    // Threads that read the data of the package's parts and entries. Above
    // one, the calling thread opens and walks the package while a pool of
    // this many readers, each with an archive handle of its own, reads the
    // data; compound-file parts are opened as storages on the calling
    // thread.
    int threads = 1;
    // The findings kept in the report's list; their counts stay complete.
    std::size_t maxFindings = 1000;
    FindingFilter filter;
    std::vector<CheckRule> rules;
};

CheckReport CheckFile(const QString& path, const CheckOptions& options = {});

} // namespace zedivi_tool
