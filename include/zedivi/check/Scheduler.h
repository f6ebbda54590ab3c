#pragma once

// Checking many files: which files a list of paths names, and the
// scheduler that checks them on several threads and hands the reports
// back in order.

#include <zedivi/check/Check.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace zedivi_tool {

// The extensions that `scan` looks for in folders, without the dot: every
// Office Open XML one (documents, templates, macro and add-in forms,
// shows, slides, themes, binary workbooks, Visio drawings, stencils and
// templates, SmartArt layouts) and the other formats built on the same
// packaging (3MF, NuGet, XPS and OpenXPS).
const QStringList& PackageExtensions();

// Whether name ends in one of PackageExtensions(), in any letter case.
bool IsPackageName(const QString& name);

struct PackageFiles {
    std::vector<QString> files;
    long long leftOut = 0; // files in the folders whose extension is no package's
};

// The files to check for paths: a file named as it is, a folder's files
// (recursively, links to folders not followed; only package names unless
// all) sorted by path, so that reports come in the same order every time.
PackageFiles CollectPackageFiles(const QStringList& paths, bool all);

// Checks each of paths, files on `threads` threads at once (a single file
// gets all of them for its parts), and hands each report to deliver in the
// order of paths, on the calling thread. At most a few reports per thread
// wait to be emitted, so memory does not grow with the number of paths.
// Once *stop becomes true no further file is started; the files already
// started are finished and emitted. tick, when set, is called on the calling
// thread about ten times a second while files are checked.
void CheckFiles(const std::vector<QString>& paths, int threads, const std::function<void(CheckReport&&)>& deliver,
                const std::atomic<bool>* stop = nullptr, const std::function<void()>& tick = {},
                const std::vector<CheckRule>& rules = {}, const FindingFilter& filter = {});

} // namespace zedivi_tool
