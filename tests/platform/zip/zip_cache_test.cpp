// The runtime keeps archives open between calls. What it serves must be
// what the file holds now, and what it keeps open must not outlive the file.

#include "ZipCalls.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

using namespace zedivi_test;
using zip_calls::Extract;
using zip_fixture::BuildZip;
using zip_fixture::Stored;

namespace {

// Overwrites the file's bytes in place and sets its modification time back,
// so that size and mtime are what they were.
void RewriteInPlaceKeepingTimes(const std::string& path, const std::string& bytes)
{
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
    // The change time has the kernel's coarse clock; a rewrite within the
    // same tick as the first write could not be told from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
}

} // namespace

TEST(ZipCache, RewriteInPlaceWithTheTimeSetBackIsNoticed)
{
    TempDir dir;
    const std::string path = dir.File("package.zip");
    WriteFile(path, BuildZip({Stored("word/document.xml", "old text"), Stored("a.xml", "aaaa")}));
    ASSERT_EQ(Extract(path, "word/document.xml").data, "old text");

    RewriteInPlaceKeepingTimes(path, BuildZip({Stored("word/document.xml", "new text"), Stored("b.xml", "bbbb")}));
    EXPECT_EQ(Extract(path, "word/document.xml").data, "new text");
    // An entry renamed in place is no longer found under its old name.
    EXPECT_EQ(Extract(path, "a.xml").detail, ArchiveDetail::NoSuchEntry);
    EXPECT_EQ(Extract(path, "b.xml").data, "bbbb");
}

// A second reader attaching to a path that one reader holds gets the file
// as it is now, not the archive opened before it was rewritten.
TEST(ZipCache, AttachingAgainNoticesARewriteInPlace)
{
    TempDir dir;
    const std::string path = dir.File("package.zip");
    WriteFile(path, BuildZip({Stored("word/document.xml", "old text")}));
    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok);
    ASSERT_EQ(Extract(path, "word/document.xml").data, "old text");
    RewriteInPlaceKeepingTimes(path, BuildZip({Stored("word/document.xml", "new text")}));
    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok);
    EXPECT_EQ(Extract(path, "word/document.xml").data, "new text");
    Wiz_DetachArchive(path.c_str());
    Wiz_DetachArchive(path.c_str());
    EXPECT_EQ(DescriptorsOn(path), 0);
}

TEST(ZipCache, AttachingChecksTheFileAndAttachedCallsDoNotLookAgain)
{
    TempDir dir;
    const std::string path = dir.File("package.zip");
    const std::string other = dir.File("other.zip");
    WriteFile(path, BuildZip({Stored("a.xml", "first")}));
    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok);
    // Replaced while attached: the attached archive is what this reader
    // listed, so it keeps reading it; the next attach sees the new file.
    WriteFile(other, BuildZip({Stored("a.xml", "second")}));
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(Extract(path, "a.xml").data, "first");
    Wiz_DetachArchive(path.c_str());

    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok);
    EXPECT_EQ(Extract(path, "a.xml").data, "second");
    Wiz_DetachArchive(path.c_str());
    Wiz_ReleaseArchives();
}

TEST(ZipCache, UnlinkedFileIsClosedWhenItsLastReaderDetaches)
{
    TempDir dir;
    const std::string path = dir.File("package.zip");
    WriteFile(path, BuildZip({Stored("a.xml", "data")}));
    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok);
    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok); // attachments nest
    EXPECT_EQ(Extract(path, "a.xml").data, "data");
    EXPECT_EQ(DescriptorsOn(path), 1);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    Wiz_DetachArchive(path.c_str());
    EXPECT_EQ(DescriptorsOn(path), 1) << "still attached once";
    Wiz_DetachArchive(path.c_str());
    EXPECT_EQ(DescriptorsOn(path), 0) << "a deleted package must not stay open";
}

// A thread that is not attached reads through the archive a reader on
// another thread holds, but only while the file on disk is the one that
// reader opened.
TEST(ZipCache, AThreadNotAttachedSharesAnotherThreadsArchiveOnlyWhileTheFileIsTheSame)
{
    TempDir dir;
    const std::string path = dir.File("package.zip");
    WriteFile(path, BuildZip({Stored("a.xml", "first")}));
    ASSERT_EQ(zip_calls::Attach(path), ArchiveDetail::Ok);
    const auto extractElsewhere = [&path] {
        std::string data;
        std::thread([&] { data = Extract(path, "a.xml").data; }).join();
        return data;
    };
    EXPECT_EQ(extractElsewhere(), "first");
    RewriteInPlaceKeepingTimes(path, BuildZip({Stored("a.xml", "other")}));
    EXPECT_EQ(extractElsewhere(), "other");
    EXPECT_EQ(DescriptorsOn(path), 1) << "the attached reader's";
    Wiz_DetachArchive(path.c_str());
    EXPECT_EQ(DescriptorsOn(path), 0);
    EXPECT_EQ(extractElsewhere(), "other");
    EXPECT_EQ(DescriptorsOn(path), 0);
}

// Only archives in use stay open: a call by a thread that is not attached
// keeps nothing open once it returns, the last reader to detach closes the
// file even though it is still on disk, and releasing closes what readers
// still hold.
TEST(ZipCache, OnlyArchivesInUseStayOpenAndReleaseClosesEverything)
{
    TempDir dir;
    const std::string loose = dir.File("loose.zip");
    const std::string kept = dir.File("kept.zip");
    WriteFile(loose, BuildZip({Stored("a.xml", "loose")}));
    WriteFile(kept, BuildZip({Stored("a.xml", "kept")}));
    EXPECT_EQ(Extract(loose, "a.xml").data, "loose");
    EXPECT_EQ(zip_calls::List(loose).detail, ArchiveDetail::Ok);
    EXPECT_EQ(DescriptorsOn(loose), 0) << "not attached: nothing kept";

    ASSERT_EQ(zip_calls::Attach(kept), ArchiveDetail::Ok);
    ASSERT_EQ(zip_calls::Attach(kept), ArchiveDetail::Ok);
    EXPECT_EQ(Extract(kept, "a.xml").data, "kept");
    EXPECT_EQ(DescriptorsOn(kept), 1);
    Wiz_DetachArchive(kept.c_str());
    EXPECT_EQ(DescriptorsOn(kept), 1) << "still attached once";
    Wiz_DetachArchive(kept.c_str());
    EXPECT_EQ(DescriptorsOn(kept), 0) << "no reader left";

    ASSERT_EQ(zip_calls::Attach(kept), ArchiveDetail::Ok);
    EXPECT_EQ(DescriptorsOn(kept), 1);
    Wiz_ReleaseArchives();
    EXPECT_EQ(DescriptorsOn(kept), 0);
    Wiz_DetachArchive(kept.c_str()); // released already: nothing to do
    EXPECT_EQ(Extract(kept, "a.xml").data, "kept");
}

TEST(ZipCache, SpecialFilesAreRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.docx");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(zip_calls::Attach(fifo), ArchiveDetail::CannotRead);
    EXPECT_EQ(Extract(fifo, "a").detail, ArchiveDetail::CannotRead);
    EXPECT_EQ(zip_calls::List(fifo).detail, ArchiveDetail::CannotRead);
    EXPECT_EQ(zip_calls::Attach(dir.Path()), ArchiveDetail::CannotRead); // a folder
}

// Readers on many threads attaching to one file at once (a pool starting
// beside the thread that opens the package) share one archive: the file is
// opened and its directory read once, not once a thread.
TEST(ZipCache, ThreadsAttachingToOneFileAtOnceShareOneArchive)
{
    TempDir dir;
    const std::string path = dir.File("package.zip");
    std::vector<zip_fixture::RawEntry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back(Stored("part" + std::to_string(i) + ".xml", "data " + std::to_string(i)));
    WriteFile(path, BuildZip(entries));

    constexpr int kThreads = 8;
    std::atomic<int> ready {0};
    std::atomic<bool> go {false};
    std::atomic<bool> release {false};
    std::atomic<int> attached {0};
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            if (zip_calls::Attach(path) != ArchiveDetail::Ok)
                ++wrong;
            const std::string name = "part" + std::to_string(t * 300) + ".xml";
            if (Extract(path, name).data != "data " + std::to_string(t * 300))
                ++wrong;
            ++attached;
            while (!release)
                std::this_thread::yield();
            Wiz_DetachArchive(path.c_str());
        });
    }
    while (ready < kThreads)
        std::this_thread::yield();
    go = true;
    while (attached < kThreads)
        std::this_thread::yield();
    EXPECT_EQ(DescriptorsOn(path), 1) << "one archive for every thread";
    release = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(DescriptorsOn(path), 0);
}
