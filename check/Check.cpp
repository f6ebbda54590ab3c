#include <zedivi/check/Check.h>

#include "check/EntryReads.h"
#include "check/StorageWalk.h"
#include "check/ToolFindings.h"

#include <zedivi/check/PackageView.h>
#include <zedivi/check/Producer.h>
#include <zedivi/check/Readable.h>
#include <zedivi/check/Reading.h>

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace zedivi_tool {

using ruv::opc::ArchiveDetail;
using ruv::opc::ArchiveEntry;
using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;
using ruv::opc::Uri;

namespace {

const char* const kPackageSource = "/";

// "(footer)" for a relationship type's URI, "(no type)" for none.
QString TypeNote(const QString& type)
{
    const QString name = ShortTypeName(type);
    return name.startsWith(u'(') ? name : u'(' + name + u')';
}

// Whether each entry is the first of its name in the archive's order, in
// one sort rather than a set of every name.
std::vector<bool> FirstOfTheirNames(const std::vector<const ArchiveEntry*>& entries)
{
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a]->name < entries[b]->name; });
    std::vector<bool> first(entries.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i)
        first[order[i]] = i == 0 || entries[order[i]]->name != entries[order[i - 1]]->name;
    return first;
}

class Checker {
public:
    Checker(const QString& path, const CheckOptions& options, CheckReport& report)
        : path_(path), options_(options), report_(report)
    {
    }

    void Run()
    {
        StartPool();
        ruv::opc::OpenStatus status;
        {
            ReadingScope scope(path_);
            package_ = Package::Open(rvn::FromQString(path_).c_str(), kToolOpenFlags, &status);
        }
        if (!package_) {
            report_.error = OpenFailureMessage(path_, status);
            return;
        }
        report_.opened = true;
        // With readers, the archive's rules (which need only its listing
        // and content types) run on a thread of their own while this one
        // walks the package; the thread is joined before the check goes
        // (on its way out too), and before its findings are asked for.
        std::optional<ruv::opc::ConformanceCheck> conformanceSteps;
        std::jthread archiveRules;
        if (pool_) {
            conformanceSteps.emplace(*package_, ruv::opc::ConformanceSkipData);
            archiveRules = StartArchiveRules(*conformanceSteps);
        }
        Walk();
        // The readers start on the parts as soon as the walk has found
        // them, and this thread lists the archive, notes the relationships
        // and applies the package rules (which need no part's data) while
        // they read.
        if (pool_)
            pooled_.QueueParts(*pool_, parts_);
        ListArchive();
        const std::vector<OtherEntry> others = OtherEntries();
        if (pool_) {
            std::vector<QString> names;
            names.reserve(others.size());
            for (const OtherEntry& other : others)
                names.push_back(other.name);
            pooled_.QueueEntries(*pool_, names);
        }
        NoteRelationships();
        report_.producer = ReadProducer(*package_);
        std::vector<ruv::opc::Finding> conformance;
        if (pool_) {
            if (archiveRules.joinable())
                archiveRules.join();
            conformance = conformanceSteps->Finish();
            pool_->Wait();
        }
        ReadParts();
        if (!report_.error.isEmpty())
            return;
        ReadOtherEntries(others);
        if (!report_.error.isEmpty())
            return;
        if (!pool_)
            conformance = ruv::opc::CheckConformance(*package_, ruv::opc::ConformanceSkipData);
        for (Finding& finding : conformance)
            report_.Add(std::move(finding));
        for (const CheckRule& rule : options_.rules)
            rule(*package_, parts_, report_);
    }

private:
    // The archive's rules on a thread of their own; on this thread when
    // none can be started (the thread it gives is then empty).
    static std::jthread StartArchiveRules(ruv::opc::ConformanceCheck& steps)
    {
        try {
            return std::jthread([&steps] { steps.CheckArchive(); });
        } catch (const std::system_error&) {
            steps.CheckArchive();
            return std::jthread();
        }
    }

    // An entry the walk does not read: the package's bookkeeping (its
    // content types and relationship parts) and the entries nothing reaches.
    struct OtherEntry {
        const ArchiveEntry* entry;
        QString name;
    };

    void ListArchive()
    {
        listing_ = ruv::opc::ListPackageEntries(*package_, parts_);
        reader_ = ruv::opc::PartDataReader::Create(*package_);
    }

    // With more than one thread, the data of every part and entry is read
    // by a pool of readers, each with an archive handle of its own: the
    // package itself is opened once, by this thread. The pool is made
    // first, so that its readers open their handles while this thread
    // opens and walks the package.
    void StartPool()
    {
        if (options_.threads > 1)
            pool_ = ruv::opc::PartReadPool::Create(rvn::FromQString(path_).c_str(),
                                                   static_cast<std::uint32_t>(std::min(options_.threads, 256)),
                                                   &pooled_);
    }

    // Counts the relationships of source (null: the package); those out of
    // the package are warned of here, the package rules judge the others.
    // Most sources have none out of it, and their name is not needed.
    void NoteRelationships(Part* source, const RelationshipMap& relationships)
    {
        report_.relationships += static_cast<long long>(relationships.size());
        const bool external = std::any_of(relationships.begin(), relationships.end(),
                                          [](const auto& entry) { return entry.second->IsExternal(); });
        if (!external)
            return;
        const QString name = source ? rvn::ToQString(ruv::opc::PartNameText(*source)) : QString::fromLatin1(kPackageSource);
        for (const Relationship* r : RelationshipsInNaturalOrder(relationships)) {
            if (r->IsExternal())
                report_.Add("external-target", FindingSeverity::Warning, name,
                            QStringLiteral("%1 %2 points outside the package to %3")
                                .arg(Text(r->GetId()), TypeNote(Text(r->GetType())), Text(r->GetTarget())));
        }
    }

    void Walk()
    {
        report_.strict = IsStrict(*package_);
        parts_ = ruv::opc::WalkReachableParts(*package_).parts;
        report_.parts = static_cast<long long>(parts_.size());
    }

    void NoteRelationships()
    {
        NoteRelationships(nullptr, package_->GetRelationships());
        for (Part* part : parts_)
            NoteRelationships(part, part->GetRelationships());
    }

    // The parts' data, in walk order: read here through each part's stream,
    // or taken from the pool (slot i is part i), whose compound files are
    // then opened here as the parts' storages.
    void ReadParts()
    {
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const QString name = rvn::ToQString(ruv::opc::PartNameText(*parts_[i]));
            EntryRead read;
            if (pool_) {
                read = std::move(pooled_.PartResult(i));
                if (read.outOfMemory.isEmpty() && read.compound)
                    ReadPooledStorage(*parts_[i], name, read);
            } else {
                read = ReadPartHere(*parts_[i], name);
            }
            if (!read.readable)
                read.findings.insert(read.findings.begin(), PartFailure(name));
            if (!Merge(read))
                return;
        }
    }

    // A part's data read on this thread by the reader the other entries
    // use: straight from the reader's block, which the next read reuses,
    // as the pool's readers do; a compound file is then opened as the
    // part's storage.
    EntryRead ReadPartHere(Part& part, const QString& name)
    {
        EntryRead read;
        ReadingScope scope(name);
        try {
            ArchiveDetail detail = ArchiveDetail::Ok;
            read.readable = Extract(name, &detail, [&](const QByteArray& bytes) {
                read.bytes = bytes.size();
                read.compound = IsCompoundFile(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                               static_cast<std::size_t>(bytes.size()));
            });
            if (read.readable && read.compound)
                ReadPartStorage(part, name, read);
        } catch (const std::bad_alloc&) {
            read = EntryRead();
            read.outOfMemory = OutOfMemoryText(name);
        }
        return read;
    }

    // Adds what reading one part or entry found to the report; false when
    // memory ran out reading it, which ends the check.
    bool Merge(EntryRead& read)
    {
        if (!read.outOfMemory.isEmpty()) {
            report_.error = read.outOfMemory;
            return false;
        }
        report_.bytes += read.bytes;
        for (Finding& f : read.findings)
            report_.Add(std::move(f));
        return true;
    }

    static void ReadPooledStorage(Part& part, const QString& name, EntryRead& read)
    {
        ReadingScope scope(name);
        try {
            ReadPartStorage(part, name, read);
        } catch (const std::bad_alloc&) {
            read.outOfMemory = OutOfMemoryText(name);
        }
    }

    // Only a part that fails to read asks, so the index is made then.
    const ArchiveEntry* EntryOf(const QString& name)
    {
        if (entryIndex_.empty()) {
            for (std::size_t i = 0; i < listing_.entries.size(); ++i)
                entryIndex_.emplace(listing_.entries[i].name, i);
        }
        const auto it = entryIndex_.find(rvn::FromQString(name));
        return it == entryIndex_.end() ? nullptr : &listing_.entries[it->second];
    }

    Finding PartFailure(const QString& name)
    {
        ArchiveDetail detail = ArchiveDetail::Ok;
        if (Extract(name, &detail, [](const QByteArray&) {}))
            return ToolFinding("unreadable-entry", FindingSeverity::Error, name,
                               QStringLiteral("the part's data stream cannot be read"));
        return ExtractionFailure(name, EntryOf(name), detail);
    }

    // Hands the entry's bytes to use (without copying them: they live
    // until use returns), or gives false with the reader's detail.
    bool Extract(const QString& name, ArchiveDetail* detail, const std::function<void(const QByteArray&)>& use)
    {
        *detail = ArchiveDetail::Ok;
        if (!reader_)
            return false;
        const unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (FAILED(reader_->Read(Uri(rvn::FromQString(name)), &data, &size))) {
            *detail = reader_->GetDetail();
            return false;
        }
        use(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        return true;
    }

    // Every entry the walk did not read, in the archive's order (the first
    // of a repeated name only: the others cannot be asked for by name).
    // Every entry of a reached name is reached, so the first of a name is
    // looked for among the others alone.
    std::vector<OtherEntry> OtherEntries() const
    {
        std::vector<const ArchiveEntry*> unreached;
        for (const ArchiveEntry& entry : listing_.entries) {
            if (!entry.reached)
                unreached.push_back(&entry);
        }
        std::vector<OtherEntry> others;
        const std::vector<bool> first = FirstOfTheirNames(unreached);
        for (std::size_t i = 0; i < unreached.size(); ++i) {
            const ArchiveEntry& entry = *unreached[i];
            if (!first[i])
                continue;
            const QString name = rvn::ToQString(entry.name);
            if (entry.directory || name.endsWith(u'/'))
                continue;
            others.push_back({&entry, name});
        }
        return others;
    }

    // Tests each of others like a part: read here, or taken from the pool.
    // An entry the pool could not read is read once more here, for the
    // zip reader's reason.
    void ReadOtherEntries(const std::vector<OtherEntry>& others)
    {
        for (std::size_t i = 0; i < others.size(); ++i) {
            const OtherEntry& other = others[i];
            EntryRead read;
            if (pool_)
                read = std::move(pooled_.EntryResult(i));
            if (!pool_ || (!read.readable && read.outOfMemory.isEmpty())) {
                ReadingScope scope(other.name);
                ArchiveDetail detail = ArchiveDetail::Ok;
                read = EntryRead();
                read.readable = Extract(other.name, &detail, [&](const QByteArray& bytes) { read.bytes = bytes.size(); });
                if (!read.readable)
                    read.findings.push_back(ExtractionFailure(other.name, other.entry, detail));
            }
            if (!Merge(read))
                return;
        }
    }

    const QString& path_;
    const CheckOptions& options_;
    CheckReport& report_;
    rvn::OwnerPtr<Package> package_;
    ruv::opc::ArchiveListing listing_;
    std::map<rvn::zel_wstring, std::size_t> entryIndex_; // first entry of each name, once a part fails
    rvn::OwnerPtr<ruv::opc::PartDataReader> reader_;
    // Declared before the pool, which delivers to it until released.
    PooledReads pooled_;
    rvn::OwnerPtr<ruv::opc::PartReadPool> pool_;
    std::vector<Part*> parts_;
};

} // namespace

CheckReport CheckFile(const QString& path, const CheckOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    CheckReport report;
    report.path = path;
    report.maxFindings = options.maxFindings;
    report.filter = options.filter;
    try {
        Checker(path, options, report).Run();
    } catch (const std::bad_alloc&) {
        report.error = OutOfMemoryText(path);
    }
    report.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return report;
}

} // namespace zedivi_tool
