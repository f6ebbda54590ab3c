#include "ArchiveFiles.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>

#include "Command.h"

#include <sys/stat.h>

namespace zedivi_tool {

using ruv::opc::ArchiveDetail;

struct ArchiveFiles::Reader {
    rvn::OwnerPtr<ruv::opc::PartDataReader> reader;
};

namespace {

// Why the reader gave up, for the reasons a person can act on; empty for
// the others.
QString DetailReason(ArchiveDetail detail)
{
    switch (detail) {
    case ArchiveDetail::EncryptedDocument: return QStringLiteral("a password-protected document");
    case ArchiveDetail::DamagedDirectory: return QStringLiteral("its directory is damaged");
    case ArchiveDetail::EntryTooLarge: return QStringLiteral("over the reader's size bounds");
    case ArchiveDetail::UnsupportedMethod: return QStringLiteral("a compression method the reader lacks");
    case ArchiveDetail::WrongPassword: return QStringLiteral("encrypted");
    case ArchiveDetail::CrcMismatch: return QStringLiteral("its data does not match its CRC");
    case ArchiveDetail::NameConfusion: return QStringLiteral("entry names that readers see differently");
    case ArchiveDetail::OverlappingEntries: return QStringLiteral("overlapping entries (possible zip bomb)");
    case ArchiveDetail::HeaderMismatch: return QStringLiteral("a local header disagrees with the directory");
    default: return QString();
    }
}

} // namespace

ArchiveFiles::ArchiveFiles() : reader_(std::make_unique<Reader>()) {}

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
    if ((FAILED(listing.result) && listing.entries.empty()) || info.st_size == 0) {
        if (listing.detail == ArchiveDetail::NoSuchFile || listing.detail == ArchiveDetail::CannotRead) {
            error_ = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        const QString reason = DetailReason(listing.detail);
        error_ = reason.isEmpty() ? QStringLiteral("%1 is not a zip archive").arg(path)
                                  : QStringLiteral("%1 is not a readable zip archive (%2)").arg(path, reason);
        return false;
    }
    damaged_ = FAILED(listing.result);
    reader_->reader = ruv::opc::PartDataReader::Create(widePath.c_str());
    for (const ruv::opc::ArchiveEntry& e : listing.entries) {
        ArchiveEntry entry;
        entry.name = rvn::ToQString(e.name);
        entry.size = e.size;
        entry.crc32 = e.crc32;
        entry.directory = e.directory;
        entry.encrypted = e.encrypted;
        entries_.push_back(entry);
    }
    return true;
}

bool ArchiveFiles::Read(const QString& name, QByteArray* bytes, QString* why)
{
    bytes->clear();
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (!reader_->reader || FAILED(reader_->reader->Read(ruv::opc::Uri(rvn::FromQString(name)), &data, &size))) {
        const QString reason = reader_->reader ? DetailReason(reader_->reader->GetDetail()) : QString();
        *why = reason.isEmpty() ? QStringLiteral("cannot extract it") : QStringLiteral("cannot extract it: %1").arg(reason);
        return false;
    }
    *bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    return true;
}

} // namespace zedivi_tool
