#pragma once

// The archive under a package, entry by entry, for the commands that must
// see every entry as it is named (extract) or compare entries by their
// recorded size and CRC (diff). It is the only place besides `entries`
// where the tool reads the zip directory itself.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zedivi_tool {

struct ArchiveEntry {
    QString name; // as listed, hostile or not
    qint64 size = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0; // the compression method's number
    bool directory = false;
    bool encrypted = false;
};

class ArchiveFiles {
public:
    ArchiveFiles();
    ~ArchiveFiles();
    ArchiveFiles(const ArchiveFiles&) = delete;
    ArchiveFiles& operator=(const ArchiveFiles&) = delete;

    // Lists the archive at path. False with Error() set when it cannot be
    // read or is no zip archive; a directory that ends early lists what it
    // held and sets Damaged().
    bool Open(const QString& path);
    const std::vector<ArchiveEntry>& Entries() const { return entries_; }
    const QString& Error() const { return error_; }
    bool Damaged() const { return damaged_; }

    // The bytes of the first entry of that exact name, or false with the
    // reason in *why ("its data does not match its CRC or size",
    // "compression method 98 (PPMd) is not supported", ...).
    bool Read(const QString& name, QByteArray* bytes, QString* why);
    // As Read, without a copy: *bytes shares the reader's data, which
    // stays valid until the next Read or View of these files.
    bool View(const QString& name, QByteArray* bytes, QString* why);

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
    std::vector<ArchiveEntry> entries_;
    QString error_;
    bool damaged_ = false;
};

} // namespace zedivi_tool
