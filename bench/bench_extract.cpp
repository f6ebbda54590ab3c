// Readers open a package once and then extract its parts by name, one
// after another. These measure that path: many small entries extracted by
// literal name from one archive, deflated and stored, and the listing that
// precedes it.

#include "platform/Unzip.h"
#include "support/PackageBuilder.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = 400;

std::string PartName(int i)
{
    return "word/parts/part" + std::to_string(i) + ".xml";
}

std::string PartData(int i)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document>";
    for (int k = 0; s.size() < 1500 + static_cast<std::size_t>(i % 7) * 300; ++k)
        s += "<w:p w:rsidR=\"" + std::to_string((i * 131 + k * 17) % 9973) + "\"><w:t>text</w:t></w:p>";
    return s + "</w:document>";
}

// An archive of kEntries parts, written once per process in the temporary
// folder and removed at exit.
class Archive {
public:
    explicit Archive(bool stored)
        : file_(Parts(stored), "")
    {
    }

    const std::string& Path() const { return file_.Path(); }

private:
    static zedivi_test::Entries Parts(bool stored)
    {
        zedivi_test::Entries entries;
        for (int i = 0; i < kEntries; ++i)
            entries.emplace_back(PartName(i), PartData(i), stored);
        return entries;
    }

    zedivi_test::PackageFile file_;
};

int Swallow(LPSTR, unsigned long len)
{
    return static_cast<int>(len);
}

// Holds an attachment to the archive on a thread of its own while it
// lives, as a package opened on one thread while its parts are read on
// another.
class AttachedElsewhere {
public:
    explicit AttachedElsewhere(const std::string& path)
        : holder_([this, path] {
            std::unique_lock<std::mutex> guard(lock_);
            attached_ = Wiz_AttachArchive(path.c_str()) == static_cast<int>(ArchiveDetail::Ok);
            ready_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return done_; });
            Wiz_DetachArchive(path.c_str());
        })
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return ready_; });
    }
    ~AttachedElsewhere()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        holder_.join();
    }
    bool Attached() const { return attached_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool done_ = false;
    bool attached_ = false;
    std::thread holder_;
};

// attached:1, as the library's reader is while its package is open: the
// archive is opened and its directory read once. attached:2, by a reader on
// another thread: each call checks the file (one stat) and shares that
// archive. attached:0, no reader anywhere, as a host calling the runtime on
// its own: every call opens the file and reads the directory again.
void ExtractByName(benchmark::State& state, const Archive& archive)
{
    std::vector<std::string> names;
    for (int i = 0; i < kEntries; ++i)
        names.push_back(PartName(i));
    USERFUNCTIONS callbacks {};
    callbacks.print = &Swallow;
    std::size_t bytes = 0;
    const bool attached = state.range(0) == 1;
    std::unique_ptr<AttachedElsewhere> elsewhere;
    if (state.range(0) == 2)
        elsewhere = std::make_unique<AttachedElsewhere>(archive.Path());
    if ((attached && Wiz_AttachArchive(archive.Path().c_str()) != static_cast<int>(ArchiveDetail::Ok)) ||
        (elsewhere && !elsewhere->Attached())) {
        state.SkipWithError("cannot attach");
        return;
    }
    for (auto _ : state) {
        for (const std::string& name : names) {
            UzpBuffer buffer {};
            if (!Wiz_UnzipToMemory(archive.Path().c_str(), name.c_str(), &callbacks, &buffer)) {
                state.SkipWithError("extraction failed");
                break;
            }
            bytes += buffer.strlength;
            std::free(buffer.strptr);
        }
    }
    if (attached)
        Wiz_DetachArchive(archive.Path().c_str());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ExtractDeflatedByName(benchmark::State& state)
{
    static const Archive archive(false);
    ExtractByName(state, archive);
}
BENCHMARK(BM_ExtractDeflatedByName)->ArgName("attached")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ExtractStoredByName(benchmark::State& state)
{
    static const Archive archive(true);
    ExtractByName(state, archive);
}
BENCHMARK(BM_ExtractStoredByName)->ArgName("attached")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

void CountEntry(std::uint64_t, std::uint64_t, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, char, LPCSTR,
                LPCSTR, unsigned long, char)
{
}

void BM_ListArchive(benchmark::State& state)
{
    static const Archive archive(false);
    std::string path = archive.Path();
    for (auto _ : state) {
        DCL options {};
        options.StructVersID = 0x600;
        options.nvflag = 1;
        options.ndflag = 1;
        options.lpszZipFN = path.data();
        USERFUNCTIONS callbacks {};
        callbacks.print = &Swallow;
        callbacks.SendApplicationMessage = &CountEntry;
        if (Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks) != 0) {
            state.SkipWithError("listing failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_ListArchive)->Unit(benchmark::kMicrosecond);

} // namespace
