#include <zedivi/check/Scheduler.h>

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zedivi_tool {

void CheckFiles(const std::vector<QString>& paths, int threads, const std::function<void(CheckReport&&)>& deliver,
                const std::atomic<bool>* stop, const std::function<void()>& tick, const std::vector<CheckRule>& rules,
                const FindingFilter& filter)
{
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, paths.size()));
    CheckOptions options;
    options.threads = paths.size() == 1 ? std::max(threads, 1) : 1;
    options.rules = rules;
    options.filter = filter;
    const std::size_t window = workers * 4;
    const auto stopping = [&] { return stop && stop->load(); };

    // One worker and no progress to draw: the calling thread checks the
    // files itself, in order. A thread of its own would cost its stack and
    // its allocator's heap, fresh pages both, for nothing run beside it.
    if (workers == 1 && !tick) {
        for (const QString& path : paths) {
            if (stopping())
                break;
            deliver(CheckFile(path, options));
        }
        return;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, CheckReport> ready;
    std::size_t claimed = 0; // files handed to a worker: always a prefix of paths
    std::size_t emitted = 0;
    std::size_t running = 0;

    const auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping() || claimed >= paths.size() || claimed < emitted + window; });
            if (stopping() || claimed >= paths.size())
                return;
            const std::size_t index = claimed++;
            ++running;
            lock.unlock();
            CheckReport report = CheckFile(paths[index], options);
            lock.lock();
            --running;
            ready.emplace(index, std::move(report));
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < workers; ++t)
        pool.emplace_back(worker);

    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const auto it = ready.find(emitted);
        if (it != ready.end()) {
            CheckReport report = std::move(it->second);
            ready.erase(it);
            ++emitted;
            changed.notify_all();
            lock.unlock();
            deliver(std::move(report));
            lock.lock();
            continue;
        }
        if (emitted >= paths.size() || (stopping() && emitted >= claimed && running == 0))
            break;
        // A stop request comes from a signal handler, which cannot notify:
        // waking every tenth of a second sees it, and redraws the progress.
        changed.wait_for(lock, std::chrono::milliseconds(100));
        if (stopping())
            changed.notify_all();
        if (tick) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    lock.unlock();
    changed.notify_all();
    for (std::thread& t : pool)
        t.join();
}

const QStringList& PackageExtensions()
{
    static const QStringList extensions = {
        // Word, Excel, PowerPoint: documents, macro forms, templates, add-ins, shows, slides.
        "docx", "docm", "dotx", "dotm", "xlsx", "xlsm", "xlsb", "xltx", "xltm", "xlam", "pptx", "pptm", "ppsx",
        "ppsm", "potx", "potm", "ppam", "sldx", "sldm", "thmx",
        // Visio drawings, stencils and templates; SmartArt layouts.
        "vsdx", "vsdm", "vssx", "vssm", "vstx", "vstm", "glox",
        // Other formats on the same packaging.
        "3mf", "nupkg", "xps", "oxps"};
    return extensions;
}

bool IsPackageName(const QString& name)
{
    return PackageExtensions().contains(QFileInfo(name).suffix(), Qt::CaseInsensitive);
}

PackageFiles CollectPackageFiles(const QStringList& paths, bool all)
{
    PackageFiles collected;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            collected.files.push_back(path);
            continue;
        }
        std::vector<QString> found;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (all || IsPackageName(file))
                found.push_back(file);
            else
                ++collected.leftOut;
        }
        std::sort(found.begin(), found.end());
        collected.files.insert(collected.files.end(), found.begin(), found.end());
    }
    return collected;
}

} // namespace zedivi_tool
