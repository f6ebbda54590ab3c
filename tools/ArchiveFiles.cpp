/*
 * Lists a zip archive's entries and reads their data by name, turning failures into messages for
 * the user. Open comes first: it copies the listing into entries_ and creates the reader that
 * later reads go through. View fetches an entry's bytes from that reader without copying, and Read
 * is View followed by a copy. The listing also serves failed reads, where it supplies the
 * compression method to name in the message.
 */
#include "ArchiveFiles.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>

#include "Command.h"

#include <sys/stat.h>

#include <algorithm>

namespace zedivi_tool {

using ruv::opc::ArchiveDetail;

struct ArchiveFiles::Reader {
    rvn::OwnerPtr<ruv::opc::PartDataReader> reader;
};

namespace {

// Why the reader gave up on the archive or one entry, in the library's
// words; an unsupported method is named with its number.
QString DetailReason(ArchiveDetail detail, const ArchiveEntry* entry = nullptr)
{
    if (detail == ArchiveDetail::UnsupportedMethod && entry) {
        const char* name = ruv::opc::CompressionMethodName(entry->method);
        return QStringLiteral("compression method %1 (%2) is not supported")
            .arg(entry->method)
            .arg(name ? QString::fromLatin1(name) : QStringLiteral("unknown"));
    }
    return QString::fromUtf8(ruv::opc::Describe(detail));
}

} // namespace

ArchiveFiles::ArchiveFiles() : reader_(std::make_unique<Reader>()) {}

// Defaulted here rather than in the header because unique_ptr can only delete Reader where its
// definition is visible.
ArchiveFiles::~ArchiveFiles() = default;

bool ArchiveFiles::Open(const QString& path)
{
    struct stat info {};
    if (::stat(LocalBytes(path).c_str(), &info) != 0) {
        error_ = QStringLiteral("cannot read %1: no such file").arg(path);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error_ = QStringLiteral("cannot read %1: it is a directory").arg(path);
        return false;
    }
    const rvn::zel_wstring widePath = rvn::FromQString(path);
    const ruv::opc::ArchiveListing listing = ruv::opc::ListArchiveEntries(widePath.c_str());
    // A listing that failed but still yielded entries goes on as a damaged archive. An empty file
    // is turned away here whatever the listing said of it.
    if ((FAILED(listing.result) && listing.entries.empty()) || info.st_size == 0) {
        if (listing.detail == ArchiveDetail::NoSuchFile || listing.detail == ArchiveDetail::CannotRead) {
            error_ = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        // Ok counts as not a zip because an empty file can get here without the listing having
        // found a fault.
        const bool notZip = listing.detail == ArchiveDetail::NotZip || listing.detail == ArchiveDetail::Ok;
        error_ = notZip ? QStringLiteral("%1 is not a zip archive").arg(path)
                        : QStringLiteral("%1 is not a readable zip archive (%2)").arg(path, DetailReason(listing.detail));
        return false;
    }
    damaged_ = FAILED(listing.result);
    // The result may be null; Open still succeeds with the listing, and View then reports
    // CannotRead for each name.
    reader_->reader = ruv::opc::PartDataReader::Create(widePath.c_str());
    for (const ruv::opc::ArchiveEntry& e : listing.entries) {
        ArchiveEntry entry;
        entry.name = rvn::ToQString(e.name);
        entry.size = e.size;
        entry.crc32 = e.crc32;
        entry.method = e.method;
        entry.directory = e.directory;
        entry.encrypted = e.encrypted;
        entries_.push_back(entry);
    }
    return true;
}

bool ArchiveFiles::Read(const QString& name, QByteArray* bytes, QString* why)
{
    if (!View(name, bytes, why))
        return false;
    // The array from View only points at the reader's memory; detaching gives the caller bytes
    // that outlive the next read.
    bytes->detach();
    return true;
}

bool ArchiveFiles::View(const QString& name, QByteArray* bytes, QString* why)
{
    // Cleared first so that a failed read leaves no earlier content behind.
    bytes->clear();
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (!reader_->reader || FAILED(reader_->reader->Read(ruv::opc::Uri(rvn::FromQString(name)), &data, &size))) {
        const ArchiveDetail detail = reader_->reader ? reader_->reader->GetDetail() : ArchiveDetail::CannotRead;
        // A name that is not listed passes null, so even an unsupported method then gets the
        // library's general wording.
        const auto listed = std::find_if(entries_.begin(), entries_.end(),
                                         [&name](const ArchiveEntry& e) { return e.name == name; });
        *why = DetailReason(detail, listed != entries_.end() ? &*listed : nullptr);
        return false;
    }
    *bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    return true;
}

} // namespace zedivi_tool
