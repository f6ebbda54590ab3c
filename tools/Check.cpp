#include "Check.h"

#include "PackageView.h"
#include "Readable.h"
#include "Reading.h"

#include "tools/xmlhost/AttributeBound.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>
#include <zedivi/platform/Com.h>
#include <zedivi/uri/PartName.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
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

const char* SeverityName(Severity severity)
{
    switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
    }
    return "error";
}

void CheckReport::Add(Finding finding)
{
    ++findingCounts[finding.id];
    if (finding.severity == Severity::Error)
        ++errors;
    else if (finding.severity == Severity::Warning)
        ++warnings;
    if (findings.size() < maxFindings)
        findings.push_back(std::move(finding));
}

namespace {

const char* const kPackageExtensions[] = {"docx", "docm", "dotx", "dotm", "xlsx", "xlsm", "xltx", "xltm",
                                          "pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "thmx", "vsdx"};


// The finding of this check that a rule's finding on the same part would
// only repeat: the rule is then left out.
const char* OwnTwin(const QString& ruleId)
{
    if (ruleId == QLatin1String("M2.4"))
        return "no-content-type";
    if (ruleId == QLatin1String("M1.26"))
        return "duplicate-relationship-id";
    if (ruleId == QLatin1String("M1.20"))
        return "malformed-relationships";
    return nullptr;
}

bool HasFinding(const CheckReport& report, const char* id, const QString& part)
{
    return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
        return f.id == QLatin1String(id) && f.part == part;
    });
}

// The package format's own rules, by requirement id. The faults that no
// numbered rule covers (missing targets, unreadable entries, ...) and the
// duplicate entry names (M3.3) are this check's own findings already,
// found while every part and entry is read.
void AddConformanceFindings(const std::vector<ruv::opc::Finding>& findings, CheckReport& report)
{
    for (const ruv::opc::Finding& finding : findings) {
        const QString id = rvn::ToQString(finding.id);
        if (!id.startsWith(u'M') || id == QLatin1String("M3.3"))
            continue;
        QString part = rvn::ToQString(finding.part);
        if (part.size() > 1 && part.startsWith(u'/'))
            part.remove(0, 1);
        if (part.isEmpty())
            part = QStringLiteral("/");
        if (const char* twin = OwnTwin(id); twin && HasFinding(report, twin, part))
            continue;
        report.Add({id, finding.severity == ruv::opc::FindingSeverity::Error ? Severity::Error : Severity::Warning,
                    part, rvn::ToQString(finding.message)});
    }
}

const char* const kPackageSource = "/";
const char* const kContentTypesEntry = "[Content_Types].xml";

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

// The zip reader's reason in the words of the check.
QString DetailText(ArchiveDetail detail)
{
    switch (detail) {
    case ArchiveDetail::EntryTooLarge: return QStringLiteral("size or compression ratio beyond the reader's bounds");
    case ArchiveDetail::UnsupportedMethod: return QStringLiteral("compression method not supported");
    case ArchiveDetail::WrongPassword: return QStringLiteral("encrypted");
    case ArchiveDetail::NameConfusion: return QStringLiteral("ambiguous entry names");
    case ArchiveDetail::DamagedDirectory: return QStringLiteral("damaged zip directory");
    case ArchiveDetail::HeaderMismatch: return QStringLiteral("its local header disagrees with the directory");
    case ArchiveDetail::OverlappingEntries: return QStringLiteral("its data overlaps another entry's");
    case ArchiveDetail::OutOfMemory: return QStringLiteral("out of memory");
    default: return QStringLiteral("damaged entry");
    }
}

// Why an entry whose extraction failed cannot be read.
Finding ExtractionFailure(const QString& name, const ArchiveEntry* entry, ArchiveDetail detail)
{
    Finding f {QStringLiteral("unreadable-entry"), Severity::Error, name, QString()};
    if ((entry && entry->encrypted) || detail == ArchiveDetail::WrongPassword) {
        f.message = QStringLiteral("encrypted; it cannot be read without a password");
        return f;
    }
    if (detail == ArchiveDetail::CrcMismatch) {
        f.id = QStringLiteral("crc-mismatch");
        f.message = QStringLiteral("the data does not match its CRC or size");
        return f;
    }
    f.message = QStringLiteral("cannot be extracted (%1)").arg(DetailText(detail));
    return f;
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
        read.findings.push_back({QStringLiteral("bad-storage"), Severity::Error, name,
                                 QStringLiteral("compound file that does not open as a storage")});
        return;
    }
    const QString problem = ReadStorage(storage, &read.bytes);
    storage->Release();
    if (!problem.isEmpty())
        read.findings.push_back({QStringLiteral("bad-storage"), Severity::Error, name,
                                 QStringLiteral("compound file storage: %1").arg(problem)});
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

// The package keeps the first relationship of each Id; a later one with
// the same Id is dropped without a word, so the check names it.
void CheckRelationshipIds(const QString& name, const QByteArray& xml, std::vector<Finding>& findings)
{
    // Qt's reader would take time with the square of an element's attributes.
    zedivi_xmlhost::AttributeCounter counter;
    if (!zedivi_xmlhost::WithinAttributeBound(xml, &counter)) {
        findings.push_back({QStringLiteral("unchecked-relationships"), Severity::Warning, name,
                            QStringLiteral("%1 (line %2); its Ids are not checked for repeats")
                                .arg(counter.Reason())
                                .arg(counter.Line())});
        return;
    }
    QXmlStreamReader reader(xml);
    std::set<QString> ids;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.qualifiedName() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString id = attributes.value(QLatin1String("Id")).toString();
        if (ids.insert(id).second)
            continue;
        findings.push_back({QStringLiteral("duplicate-relationship-id"), Severity::Error, name,
                            QStringLiteral("Id %1 is used again; the relationship to %2 %3 is dropped")
                                .arg(id, attributes.value(QLatin1String("Target")).toString(),
                                     TypeNote(attributes.value(QLatin1String("Type")).toString()))});
    }
    if (reader.hasError())
        findings.push_back({QStringLiteral("malformed-relationships"), Severity::Error, name,
                            QStringLiteral("malformed XML (line %1, column %2: %3); its relationships are not read")
                                .arg(reader.lineNumber())
                                .arg(reader.columnNumber())
                                .arg(reader.errorString())});
}

// What an entry outside the walk holds, from its data: its size and, for
// a relationship part, the Ids it repeats.
EntryRead ExamineEntry(const QString& name, bool relationshipPart, const QByteArray& data)
{
    EntryRead read;
    read.bytes = data.size();
    if (relationshipPart)
        CheckRelationshipIds(name, data, read.findings);
    return read;
}

// The entries of one package read by a pool of reader threads while the
// package's own thread goes on. Every entry to read gets a slot before the
// first is queued, and each slot is filled by the one reader that read its
// entry, so the readers share nothing but the pool's queue.
class PooledReads final : public ruv::opc::PartDataSink {
public:
    enum class Kind { Part, Entry, RelationshipEntry };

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
            } else if (slot.kind == Kind::Part) {
                slot.read.bytes = size;
                slot.read.compound = IsCompoundFile(data, size);
            } else {
                slot.read = ExamineEntry(slot.name, slot.kind == Kind::RelationshipEntry,
                                         QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                                 static_cast<qsizetype>(size)));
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
        ListArchive();
        Walk();
        const std::vector<OtherEntry> others = OtherEntries();
        std::vector<ruv::opc::Finding> conformance;
        if (pool_) {
            // The readers read every part and entry while this thread
            // applies the package rules, which need no part's data.
            for (Part* part : parts_)
                pooled_.Expect(Text(part->GetName()), PooledReads::Kind::Part);
            for (const OtherEntry& other : others)
                pooled_.Expect(other.name, other.relationshipPart ? PooledReads::Kind::RelationshipEntry
                                                                  : PooledReads::Kind::Entry);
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
        AddConformanceFindings(conformance, report_);
        for (const CheckRule& rule : options_.rules)
            rule(*package_, parts_, report_);
    }

private:
    // An entry the walk does not read: the package's bookkeeping (its
    // content types and relationship parts) and the entries nothing reaches.
    struct OtherEntry {
        const ArchiveEntry* entry;
        QString name;
        bool relationshipPart;
        bool unreferenced;
    };

    void ListArchive()
    {
        listing_ = ruv::opc::ListArchiveEntries(rvn::FromQString(path_).c_str());
        reader_ = ruv::opc::PartDataReader::Create(*package_);
        std::map<rvn::zel_wstring, int> counts;
        for (std::size_t i = 0; i < listing_.entries.size(); ++i) {
            const ArchiveEntry& entry = listing_.entries[i];
            entryIndex_.emplace(entry.name, i);
            if (++counts[entry.name] != 2)
                continue;
            report_.Add({QStringLiteral("duplicate-entry"), Severity::Error, rvn::ToQString(entry.name),
                         QStringLiteral("the archive holds this name more than once; readers see only the first")});
        }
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

    void Follow(const QString& source, const RelationshipMap& relationships)
    {
        for (const Relationship* r : RelationshipList(relationships)) {
            ++report_.relationships;
            const QString id = Text(r->GetId());
            const QString type = TypeNote(Text(r->GetType()));
            if (r->IsExternal()) {
                report_.Add({QStringLiteral("external-target"), Severity::Warning, source,
                             QStringLiteral("%1 %2 points outside the package to %3").arg(id, type, Text(r->GetTarget()))});
                continue;
            }
            const rvn::zel_wstring& target = r->GetResolvedTarget().text;
            Part* part = package_->GetPart(Uri(target));
            if (!part) {
                if (missing_.insert(target).second)
                    ++report_.missing;
                report_.Add({QStringLiteral("missing-target"), Severity::Error, source,
                             QStringLiteral("%1 %2 targets %3, which is not in the package")
                                 .arg(id, type, rvn::ToQString(target))});
            } else if (reached_.insert(part->GetName().text).second) {
                parts_.push_back(part);
                queue_.push_back(part);
            }
        }
    }

    void Walk()
    {
        report_.strict = IsStrict(*package_);
        Follow(QString::fromLatin1(kPackageSource), package_->GetRelationships());
        while (!queue_.empty()) {
            Part* part = queue_.front();
            queue_.pop_front();
            const QString name = Text(part->GetName());
            if (Text(part->GetContentType()).isEmpty())
                report_.Add({QStringLiteral("no-content-type"), Severity::Error, name,
                             QStringLiteral("the content types give this part none")});
            Follow(name, part->GetRelationships());
        }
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
            return {QStringLiteral("unreadable-entry"), Severity::Error, name,
                    QStringLiteral("the part's data stream cannot be read")};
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
            if (!seen.insert(entry.name).second || reached_.count(entry.name))
                continue;
            const QString name = rvn::ToQString(entry.name);
            if (entry.directory || name.endsWith(u'/'))
                continue;
            const bool relationshipPart = IsRelationshipPartName(name);
            others.push_back({&entry, name, relationshipPart,
                              !relationshipPart && name != QLatin1String(kContentTypesEntry)});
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
            if (other.unreferenced) {
                ++report_.unreferenced;
                report_.Add({QStringLiteral("unreferenced-entry"), Severity::Warning, other.name,
                             QStringLiteral("no relationship reaches this entry")});
            }
            EntryRead read;
            if (pool_) // the slots of the other entries follow the parts'
                read = std::move(pooled_.Result(parts_.size() + i));
            if (!pool_ || (!read.readable && read.outOfMemory.isEmpty())) {
                ReadingScope scope(other.name);
                ArchiveDetail detail = ArchiveDetail::Ok;
                read = EntryRead();
                read.readable = Extract(other.name, &detail, [&](const QByteArray& bytes) {
                    read = ExamineEntry(other.name, other.relationshipPart, bytes);
                });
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
    std::deque<Part*> queue_;
    std::set<rvn::zel_wstring> reached_;
    std::set<rvn::zel_wstring> missing_;
};

} // namespace

CheckReport CheckFile(const QString& path, const CheckOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    CheckReport report;
    report.path = path;
    report.maxFindings = options.maxFindings;
    try {
        Checker(path, options, report).Run();
    } catch (const std::bad_alloc&) {
        report.error = OutOfMemoryText(path);
    }
    report.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return report;
}

void CheckFiles(const std::vector<QString>& paths, int threads, const std::function<void(CheckReport&&)>& deliver,
                const std::atomic<bool>* stop, const std::function<void()>& tick, const std::vector<CheckRule>& rules)
{
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, paths.size()));
    CheckOptions options;
    options.threads = paths.size() == 1 ? std::max(threads, 1) : 1;
    options.rules = rules;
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
    w.Member(u"parts", r.parts);
    w.Member(u"relationships", r.relationships);
    w.Member(u"missing", r.missing);
    w.Member(u"unreferenced", r.unreferenced);
    w.Key(u"findings").BeginArray();
    for (const Finding& f : r.findings) {
        w.BeginObject();
        w.Member(u"id", f.id);
        w.Member(u"severity", SeverityName(f.severity));
        w.Member(u"part", f.part);
        w.Member(u"message", f.message);
        w.EndObject();
    }
    w.EndArray();
    long long total = 0;
    for (const auto& entry : r.findingCounts)
        total += entry.second;
    if (total > static_cast<long long>(r.findings.size()))
        w.Member(u"findingsLeftOff", total - static_cast<long long>(r.findings.size()));
    w.Member(u"bytes", r.bytes);
    w.Member(u"ms", r.ms);
    w.EndObject();
}

QString ReportText(const CheckReport& r)
{
    const QString counts = QStringLiteral(": %1 parts, %2 relationships, %3 bytes read, %4 errors, %5 warnings%6")
                               .arg(r.parts)
                               .arg(r.relationships)
                               .arg(r.bytes)
                               .arg(r.errors)
                               .arg(r.warnings)
                               .arg(r.strict ? QStringLiteral(" (strict)") : QString());
    QString text = Wrapped(Printable(r.path) + counts, kTextWidth, 4) + u'\n';
    // Errors first, then warnings, each by the part they concern (in the
    // natural order of names), in the order found within a part.
    std::vector<const Finding*> sorted;
    for (const Finding& f : r.findings)
        sorted.push_back(&f);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Finding* a, const Finding* b) {
        if (a->severity != b->severity)
            return a->severity < b->severity;
        return NaturalLess(a->part, b->part);
    });
    for (const Finding* f : sorted) {
        const QString line = QStringLiteral("  %1: %2: %3 [%4]")
                                 .arg(QString::fromLatin1(SeverityName(f->severity)), Printable(f->part),
                                      Printable(f->message), f->id);
        text += Wrapped(line, kTextWidth, 4) + u'\n';
    }
    long long total = 0;
    for (const auto& entry : r.findingCounts)
        total += entry.second;
    if (total > static_cast<long long>(r.findings.size()))
        text += QStringLiteral("  ... and %1 more findings\n").arg(total - static_cast<long long>(r.findings.size()));
    return text;
}

bool IsPackageName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (const char* extension : kPackageExtensions) {
        if (suffix.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::vector<QString> CollectPackageFiles(const QStringList& paths, bool all)
{
    std::vector<QString> files;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            files.push_back(path);
            continue;
        }
        std::vector<QString> found;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (all || IsPackageName(file))
                found.push_back(file);
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

} // namespace zedivi_tool
