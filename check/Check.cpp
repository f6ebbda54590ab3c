#include <zedivi/check/Check.h>

#include <zedivi/check/PackageView.h>
#include <zedivi/check/Producer.h>
#include <zedivi/check/Readable.h>
#include <zedivi/check/Reading.h>

#include "check/xmlhost/AttributeBound.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>
#include <zedivi/platform/Com.h>
#include <zedivi/uri/PartName.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <set>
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

const char* SeverityName(FindingSeverity severity)
{
    return severity == FindingSeverity::Warning ? "warning" : "error";
}

namespace {

bool Matches(const QStringList& keys, const Finding& finding)
{
    const QString id = rvn::ToQString(finding.id);
    const QString requirement = rvn::ToQString(finding.requirement);
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) {
        return key == id || (!requirement.isEmpty() && key == requirement);
    });
}

// The report names a part as the archive names its entry, and the
// package itself "/", as the tool does everywhere else.
rvn::zel_wstring ReportPartName(const rvn::zel_wstring& part)
{
    if (part.empty())
        return rvn::zel_wstring(1, u'/');
    if (part.size() > 1 && part[0] == u'/')
        return part.substr(1);
    return part;
}

} // namespace

bool FindingFilter::Counts(const Finding& finding) const
{
    if (Matches(ignore, finding))
        return false;
    return select.isEmpty() || Matches(select, finding);
}

QString UnknownFindingKey(const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!ruv::opc::FindFindingKind(key.toLatin1().constData()))
            return key;
    }
    return QString();
}

void CheckReport::Add(Finding finding)
{
    finding.part = ReportPartName(finding.part);
    const bool counts = filter.Counts(finding);
    if (counts) {
        const QString id = rvn::ToQString(finding.id);
        ++findingCounts[id];
        if (finding.severity == FindingSeverity::Error)
            ++errors;
        else
            ++warnings;
    } else {
        ++ignored;
    }
    // Facts about the package, whatever the filter lets count.
    if (finding.id == rvn::FromQString(QStringLiteral("missing-target")))
        ++missing;
    else if (finding.id == rvn::FromQString(QStringLiteral("unreferenced-entry")))
        ++unreferenced;
    if (findings.size() < maxFindings)
        findings.push_back({std::move(finding), !counts});
}

void CheckReport::Add(const char* id, FindingSeverity severity, const QString& part, const QString& message)
{
    Add(ruv::opc::MakeFinding(id, severity, rvn::FromQString(part), rvn::FromQString(message)));
}

namespace {

const char* const kPackageSource = "/";

// Compound files (OLE2 structured storage) start with these eight bytes.
const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Far past any real embedded object, and small enough that a hostile
// storage cannot keep the check busy: nesting of storages, and elements in
// one compound file.
constexpr int kMaxStorageDepth = 64;
constexpr long long kMaxStorageElements = 100000;

constexpr DWORD kStorageReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// "(footer)" for a relationship type's URI, "(no type)" for none.
QString TypeNote(const QString& type)
{
    const QString name = ShortTypeName(type);
    return name.startsWith(u'(') ? name : u'(' + name + u')';
}

Finding ToolFinding(const char* id, FindingSeverity severity, const QString& part, const QString& message)
{
    return ruv::opc::MakeFinding(id, severity, rvn::FromQString(part), rvn::FromQString(message));
}

// Why an entry whose extraction failed cannot be read. An entry refused
// because the archive itself is damaged there (its local header
// disagreeing with the directory, data shared with another entry) blames
// the archive, not the entry's author.
Finding ExtractionFailure(const QString& name, const ArchiveEntry* entry, ArchiveDetail detail)
{
    if ((entry && entry->encrypted) || detail == ArchiveDetail::WrongPassword ||
        detail == ArchiveDetail::PasswordRequired || detail == ArchiveDetail::UnsupportedEncryption)
        return ToolFinding("unreadable-entry", FindingSeverity::Error, name,
                           QStringLiteral("encrypted; it cannot be read without a password"));
    if (detail == ArchiveDetail::CrcMismatch)
        return ToolFinding("crc-mismatch", FindingSeverity::Error, name,
                           QStringLiteral("the data does not match its CRC or size"));
    if (ruv::opc::IsArchiveDamage(detail))
        return ToolFinding("damaged-directory", FindingSeverity::Error, name,
                           QStringLiteral("the archive is damaged at this entry (%1)").arg(ArchiveDetailText(detail)));
    return ToolFinding("unreadable-entry", FindingSeverity::Error, name,
                       QStringLiteral("cannot be extracted (%1)").arg(ArchiveDetailText(detail)));
}

// Walks a compound file's storages without recursion, opening and reading
// every stream. Empty when all of it reads, else what failed.
QString ReadStorage(IStorage* root, long long* bytes)
{
    struct Open {
        IStorage* storage;
        int depth;
    };
    std::vector<Open> pending {{root, 0}};
    root->AddRef();
    long long elements = 0;
    QString problem;
    while (!pending.empty()) {
        const Open current = pending.back();
        pending.pop_back();
        IEnumSTATSTG* elementsEnum = nullptr;
        if (problem.isEmpty() && (FAILED(current.storage->EnumElements(0, nullptr, 0, &elementsEnum)) || !elementsEnum))
            problem = QStringLiteral("its elements cannot be listed");
        STATSTG stat {};
        ULONG fetched = 0;
        while (problem.isEmpty() && elementsEnum && elementsEnum->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
            const QString name = stat.pwcsName ? rvn::ToQString(reinterpret_cast<const rvn::zel_char*>(stat.pwcsName))
                                               : QString();
            if (++elements > kMaxStorageElements)
                problem = QStringLiteral("more than %1 elements").arg(kMaxStorageElements);
            else if (stat.type == STGTY_STREAM) {
                IStream* stream = nullptr;
                if (FAILED(current.storage->OpenStream(stat.pwcsName, nullptr, kStorageReadMode, 0, &stream)) || !stream) {
                    problem = QStringLiteral("stream \"%1\" cannot be opened").arg(name);
                } else {
                    const bool read = ReadStreamData(*stream, [bytes](const char*, std::size_t size) {
                        *bytes += static_cast<long long>(size);
                        return true;
                    });
                    if (!read)
                        problem = QStringLiteral("stream \"%1\" cannot be read").arg(name);
                    stream->Release();
                }
            } else if (stat.type == STGTY_STORAGE) {
                IStorage* sub = nullptr;
                if (current.depth + 1 > kMaxStorageDepth)
                    problem = QStringLiteral("storages nested deeper than %1 levels").arg(kMaxStorageDepth);
                else if (FAILED(current.storage->OpenStorage(stat.pwcsName, nullptr, kStorageReadMode, nullptr, 0, &sub))
                         || !sub)
                    problem = QStringLiteral("storage \"%1\" cannot be opened").arg(name);
                else
                    pending.push_back({sub, current.depth + 1});
            }
            CoTaskMemFree(stat.pwcsName);
            stat = STATSTG {};
        }
        if (elementsEnum)
            elementsEnum->Release();
        current.storage->Release();
    }
    return problem;
}

bool IsCompoundFile(const unsigned char* head, std::size_t size)
{
    return size >= sizeof kCompoundSignature && std::memcmp(head, kCompoundSignature, sizeof kCompoundSignature) == 0;
}

// What reading one part or entry found, on whichever thread read it.
struct EntryRead {
    bool readable = true;
    bool compound = false; // a part whose data is a compound file
    long long bytes = 0;
    std::vector<Finding> findings;
    QString outOfMemory; // set when memory ran out reading it
};

// A compound-file part's storage read stream by stream (on the thread that
// owns the package: the storage is the part's), its findings added to read.
void ReadPartStorage(Part& part, const QString& name, EntryRead& read)
{
    IStorage* storage = nullptr;
    if (FAILED(part.GetStorage(&storage)) || !storage) {
        read.findings.push_back(ToolFinding("bad-storage", FindingSeverity::Error, name,
                                            QStringLiteral("compound file that does not open as a storage")));
        return;
    }
    const QString problem = ReadStorage(storage, &read.bytes);
    storage->Release();
    if (!problem.isEmpty())
        read.findings.push_back(ToolFinding("bad-storage", FindingSeverity::Error, name,
                                            QStringLiteral("compound file storage: %1").arg(problem)));
}

// Reads the part through its own stream, as a host of the package does.
EntryRead ReadPartStream(Part& part, const QString& name)
{
    EntryRead read;
    ReadingScope scope(name);
    try {
        unsigned char head[sizeof kCompoundSignature] = {};
        std::size_t headSize = 0;
        read.readable = ReadPartData(part, [&](const char* data, std::size_t size) {
            if (headSize < sizeof head) {
                const std::size_t n = std::min(size, sizeof head - headSize);
                std::memcpy(head + headSize, data, n);
                headSize += n;
            }
            read.bytes += static_cast<long long>(size);
            return true;
        });
        if (read.readable && IsCompoundFile(head, headSize))
            ReadPartStorage(part, name, read);
    } catch (const std::bad_alloc&) {
        read.outOfMemory = OutOfMemoryText(name);
    }
    return read;
}

// The entries of one package read by a pool of reader threads while the
// package's own thread goes on. Every entry to read gets a slot before the
// first is queued, and each slot is filled by the one reader that read its
// entry, so the readers share nothing but the pool's queue.
class PooledReads final : public ruv::opc::PartDataSink {
public:
    enum class Kind { Part, Entry };

    // Only before Queue.
    void Expect(const QString& name, Kind kind) { slots_.push_back({name, kind, EntryRead()}); }

    // Queues every slot expected, slot i under tag i.
    void Queue(ruv::opc::PartReadPool& pool) const
    {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            pool.Add(Uri(rvn::FromQString(slots_[i].name)), static_cast<std::uint32_t>(i));
    }

    // Only once the pool has been waited for.
    EntryRead& Result(std::size_t slot) { return slots_[slot].read; }

    void OnPartData(std::uint32_t tag, const rvn::zel_char*, HRESULT status, const unsigned char* data,
                    std::uint32_t size) override
    {
        Slot& slot = slots_[tag];
        try {
            ReadingScope scope(slot.name);
            if (FAILED(status)) {
                slot.read.readable = false;
            } else {
                slot.read.bytes = size;
                slot.read.compound = slot.kind == Kind::Part && IsCompoundFile(data, size);
            }
        } catch (const std::bad_alloc&) {
            slot.read = EntryRead();
            slot.read.outOfMemory = OutOfMemoryText(slot.name);
        }
    }

private:
    struct Slot {
        QString name;
        Kind kind;
        EntryRead read;
    };
    std::vector<Slot> slots_;
};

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
        Walk();
        ListArchive();
        report_.producer = ReadProducer(*package_);
        const std::vector<OtherEntry> others = OtherEntries();
        std::vector<ruv::opc::Finding> conformance;
        if (pool_) {
            // The readers read every part and entry while this thread
            // applies the package rules, which need no part's data.
            for (Part* part : parts_)
                pooled_.Expect(Text(part->GetName()), PooledReads::Kind::Part);
            for (const OtherEntry& other : others)
                pooled_.Expect(other.name, PooledReads::Kind::Entry);
            pooled_.Queue(*pool_);
            conformance = ruv::opc::CheckConformance(*package_, ruv::opc::ConformanceSkipData);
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
    // An entry the walk does not read: the package's bookkeeping (its
    // content types and relationship parts) and the entries nothing reaches.
    struct OtherEntry {
        const ArchiveEntry* entry;
        QString name;
    };

    void ListArchive()
    {
        listing_ = ruv::opc::ListPackageEntries(*package_);
        reader_ = ruv::opc::PartDataReader::Create(*package_);
        for (std::size_t i = 0; i < listing_.entries.size(); ++i)
            entryIndex_.emplace(listing_.entries[i].name, i);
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

    // Counts the relationships of source; those out of the package are
    // warned of here, the package rules judge the others.
    void NoteRelationships(const QString& source, const RelationshipMap& relationships)
    {
        for (const Relationship* r : RelationshipsInNaturalOrder(relationships)) {
            ++report_.relationships;
            if (r->IsExternal())
                report_.Add("external-target", FindingSeverity::Warning, source,
                            QStringLiteral("%1 %2 points outside the package to %3")
                                .arg(Text(r->GetId()), TypeNote(Text(r->GetType())), Text(r->GetTarget())));
        }
    }

    void Walk()
    {
        report_.strict = IsStrict(*package_);
        parts_ = ruv::opc::WalkReachableParts(*package_).parts;
        NoteRelationships(QString::fromLatin1(kPackageSource), package_->GetRelationships());
        for (Part* part : parts_)
            NoteRelationships(Text(part->GetName()), part->GetRelationships());
        report_.parts = static_cast<long long>(parts_.size());
    }

    // The parts' data, in walk order: read here through each part's stream,
    // or taken from the pool (slot i is part i), whose compound files are
    // then opened here as the parts' storages.
    void ReadParts()
    {
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const QString name = Text(parts_[i]->GetName());
            EntryRead read;
            if (pool_) {
                read = std::move(pooled_.Result(i));
                if (read.outOfMemory.isEmpty() && read.compound)
                    ReadPooledStorage(*parts_[i], name, read);
            } else {
                read = ReadPartStream(*parts_[i], name);
            }
            if (!read.readable)
                read.findings.insert(read.findings.begin(), PartFailure(name));
            if (!Merge(read))
                return;
        }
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

    const ArchiveEntry* EntryOf(const QString& name) const
    {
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
    std::vector<OtherEntry> OtherEntries() const
    {
        std::vector<OtherEntry> others;
        std::set<rvn::zel_wstring> seen;
        for (const ArchiveEntry& entry : listing_.entries) {
            if (!seen.insert(entry.name).second || entry.reached)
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
            if (pool_) // the slots of the other entries follow the parts'
                read = std::move(pooled_.Result(parts_.size() + i));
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
    std::map<rvn::zel_wstring, std::size_t> entryIndex_; // first entry of each name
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

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, CheckReport> ready;
    std::size_t claimed = 0; // files handed to a worker: always a prefix of paths
    std::size_t emitted = 0;
    std::size_t running = 0;
    const auto stopping = [&] { return stop && stop->load(); };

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

void WriteReportJson(JsonWriter& w, const CheckReport& r)
{
    w.BeginObject();
    w.Member(u"path", r.path);
    w.Member(u"opened", r.opened);
    if (!r.error.isEmpty())
        w.Member(u"error", r.error);
    w.Member(u"strict", r.strict);
    if (!r.producer.Empty()) {
        w.Key(u"producer").BeginObject();
        w.Member(u"application", r.producer.application);
        w.Member(u"appVersion", r.producer.appVersion);
        w.EndObject();
    }
    w.Member(u"parts", r.parts);
    w.Member(u"relationships", r.relationships);
    w.Member(u"missing", r.missing);
    w.Member(u"unreferenced", r.unreferenced);
    w.Key(u"findings").BeginArray();
    for (const ReportedFinding& reported : r.findings) {
        const Finding& f = reported.finding;
        w.BeginObject();
        w.Member(u"id", rvn::ToQString(f.id));
        w.Member(u"requirement", rvn::ToQString(f.requirement));
        w.Member(u"severity", SeverityName(f.severity));
        w.Member(u"part", rvn::ToQString(f.part));
        w.Member(u"message", rvn::ToQString(f.message));
        if (reported.ignored)
            w.Member(u"ignored", true);
        w.EndObject();
    }
    w.EndArray();
    const long long total = r.errors + r.warnings + r.ignored;
    if (total > static_cast<long long>(r.findings.size()))
        w.Member(u"findingsLeftOff", total - static_cast<long long>(r.findings.size()));
    w.Member(u"bytes", r.bytes);
    w.Member(u"ms", r.ms);
    w.EndObject();
}

QString ReportText(const CheckReport& r, int width)
{
    const auto fitted = [width](const QString& line) { return width > 0 ? Wrapped(line, width, 4) : line; };
    QString counts = QStringLiteral(": %1, %2, %3 read, %4, %5")
                         .arg(Counted(r.parts, "part", "parts"), Counted(r.relationships, "relationship", "relationships"),
                              Counted(r.bytes, "byte", "bytes"), Counted(r.errors, "error", "errors"),
                              Counted(r.warnings, "warning", "warnings"));
    if (r.ignored > 0)
        counts += QStringLiteral(" (%1 ignored)").arg(r.ignored);
    if (r.strict)
        counts += QStringLiteral(" (strict)");
    QString text = fitted(Printable(r.path) + counts) + u'\n';
    // Errors first, then warnings, each by the part they concern, then by
    // kind and message, all in the natural order of names and numbers.
    std::vector<const Finding*> sorted;
    for (const ReportedFinding& reported : r.findings) {
        if (!reported.ignored)
            sorted.push_back(&reported.finding);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Finding* a, const Finding* b) {
        if (a->severity != b->severity)
            return a->severity > b->severity;
        const QString partA = rvn::ToQString(a->part);
        const QString partB = rvn::ToQString(b->part);
        if (partA != partB)
            return NaturalLess(partA, partB);
        if (a->id != b->id)
            return a->id < b->id;
        return NaturalLess(rvn::ToQString(a->message), rvn::ToQString(b->message));
    });
    for (const Finding* f : sorted) {
        const QString line = QStringLiteral("  %1: %2: %3 [%4]")
                                 .arg(QString::fromLatin1(SeverityName(f->severity)), Printable(rvn::ToQString(f->part)),
                                      Printable(rvn::ToQString(f->message)), rvn::ToQString(f->id));
        text += fitted(line) + u'\n';
    }
    const long long total = r.errors + r.warnings + r.ignored;
    if (total > static_cast<long long>(r.findings.size()))
        text += QStringLiteral("  ... and %1\n")
                    .arg(Counted(total - static_cast<long long>(r.findings.size()), "more finding", "more findings"));
    return text;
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
