// zedivi extract [--force] [--json] FILE DIR: every entry of a package's
// archive written as a file under DIR, and never anywhere else.
//
// Entry names are the archive's, and an archive may be made to attack
// whoever unpacks it: "../" climbs out, "/etc/x" and "C:\x" name absolute
// places, and an earlier entry or another program may have put a symlink
// in the path. So every name is checked before anything is written, each
// directory is entered with openat and O_NOFOLLOW from a descriptor of
// DIR, and files are created with O_EXCL so that nothing already there is
// followed or clobbered.

#include "ArchiveFiles.h"
#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"
#include <zedivi/check/Readable.h>

#include <zedivi/opc/OpenStatus.h>

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zedivi_tool {

namespace {

const char* const kName = "extract";

// Linux's limits for one path component and for a whole path.
constexpr qsizetype kMaxComponentBytes = 255;
constexpr qsizetype kMaxPathBytes = 4095;

struct CheckedName {
    QStringList folders; // the directories to enter or make, in order
    QString leaf;        // the file to write; empty for a directory entry
    QString refusal;     // why the name is refused; empty when it is not
};

bool HasControlCharacter(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool StartsWithDriveLetter(const QString& name)
{
    return name.size() >= 2 && name[1] == u':' && name[0].unicode() < 0x80 && name[0].isLetter();
}

// Splits the name into folders and file, or says why it cannot be written
// under DIR. "\" separates like "/": some producers write Windows names.
CheckedName CheckName(const QString& name)
{
    CheckedName checked;
    const auto refuse = [&checked](const QString& reason) {
        checked.refusal = reason;
        return checked;
    };
    if (name.isEmpty())
        return refuse(QStringLiteral("the name is empty"));
    if (!name.isValidUtf16())
        return refuse(QStringLiteral("the name is not valid Unicode"));
    if (name.contains(QChar(0xFFFD)))
        return refuse(QStringLiteral("the name cannot be written as a file name: it holds a NUL byte or a byte that "
                                     "decodes to no character (listed as U+FFFD)"));
    if (HasControlCharacter(name))
        return refuse(QStringLiteral("the name holds a control character"));
    if (name.startsWith(u'/') || name.startsWith(u'\\'))
        return refuse(QStringLiteral("the name is absolute"));
    if (StartsWithDriveLetter(name))
        return refuse(QStringLiteral("the name starts with a drive letter"));
    if (name.toUtf8().size() > kMaxPathBytes)
        return refuse(QStringLiteral("the name is longer than %1 bytes").arg(kMaxPathBytes));
    QStringList components;
    for (const QString& component : QString(name).replace(u'\\', u'/').split(u'/')) {
        if (component == QStringLiteral(".."))
            return refuse(QStringLiteral("the name climbs out with \"..\""));
        if (component.isEmpty() || component == QStringLiteral("."))
            continue;
        if (component.toUtf8().size() > kMaxComponentBytes)
            return refuse(QStringLiteral("a segment of the name is longer than %1 bytes").arg(kMaxComponentBytes));
        components << component;
    }
    if (components.isEmpty())
        return refuse(QStringLiteral("the name names no file"));
    const bool directory = name.endsWith(u'/') || name.endsWith(u'\\');
    if (!directory)
        checked.leaf = components.takeLast();
    checked.folders = components;
    return checked;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The reason an openat or mkdirat failed, saying when the name itself is
// what the file system refused.
QString CreateError(int error, const QString& where)
{
    if (error == ENAMETOOLONG || error == EILSEQ || error == EINVAL)
        return QStringLiteral("the name is not valid on this file system (%1)").arg(SystemError(error));
    return QStringLiteral("cannot create %1: %2").arg(where, SystemError(error));
}

// What is in the way at "folder/component", or empty when nothing is (or
// it is a directory and a directory is wanted).
QString ObstacleAt(int parent, const QByteArray& component, const QString& where, bool wantDirectory)
{
    struct stat st {};
    if (::fstatat(parent, component.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QString();
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a symlink is in the way at %1").arg(where);
    if (wantDirectory && !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 exists and is not a directory").arg(where);
    if (!wantDirectory && S_ISDIR(st.st_mode))
        return QStringLiteral("a directory is in the way at %1").arg(where);
    return QString();
}

// Enters (making it when absent) each folder below root, never through a
// symlink. A descriptor of the last one, or -1 with *why set.
Descriptor EnterFolders(int root, const QStringList& folders, QString* why)
{
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    QString where;
    for (const QString& folder : folders) {
        where = where.isEmpty() ? folder : where + u'/' + folder;
        const QByteArray component = folder.toUtf8();
        if (::mkdirat(current.Get(), component.constData(), 0777) != 0 && errno != EEXIST) {
            *why = CreateError(errno, where);
            return Descriptor();
        }
        *why = ObstacleAt(current.Get(), component, where, true);
        if (!why->isEmpty())
            return Descriptor();
        // O_NOFOLLOW too: a symlink swapped in after the check fails here.
        Descriptor next(::openat(current.Get(), component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            *why = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("a symlink is in the way at %1").arg(where)
                                                      : CreateError(errno, where);
            return Descriptor();
        }
        current = std::move(next);
    }
    return current;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes a new file of that name in folder; O_EXCL, so an existing name
// (a symlink included) is never opened.
QString WriteNewFile(int folder, const QByteArray& leaf, const QByteArray& bytes, const QString& where)
{
    Descriptor file(::openat(folder, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        return errno == EEXIST ? QStringLiteral("exists") : CreateError(errno, where);
    if (!WriteAll(file.Get(), bytes)) {
        const int error = errno;
        ::unlinkat(folder, leaf.constData(), 0);
        return QStringLiteral("cannot write %1: %2").arg(where, SystemError(error));
    }
    return QString();
}

// Replaces an existing regular file: the bytes go to a new file beside it,
// which is then renamed over the name. A rename replaces a symlink rather
// than following it, so a swap after the check does no harm either.
QString ReplaceFile(int folder, const QByteArray& leaf, const QByteArray& bytes, const QString& where)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temporary =
            ".zedivi-extract-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const QString written = WriteNewFile(folder, temporary, bytes, where);
        if (written == QStringLiteral("exists"))
            continue;
        if (!written.isEmpty())
            return written;
        if (::renameat(folder, temporary.constData(), folder, leaf.constData()) != 0) {
            const int error = errno;
            ::unlinkat(folder, temporary.constData(), 0);
            return QStringLiteral("cannot replace %1: %2").arg(where, SystemError(error));
        }
        return QString();
    }
    return QStringLiteral("cannot make a temporary file beside %1").arg(where);
}

struct Extraction {
    QStringList written;
    QList<QPair<QString, QString>> refused; // name, reason
};

class Extractor {
public:
    Extractor(ArchiveFiles& archive, int root, bool force) : archive_(archive), root_(root), force_(force) {}

    // Empty when the entry was written, else why not.
    QString Extract(const ArchiveEntry& entry)
    {
        const CheckedName checked = CheckName(entry.name);
        if (!checked.refusal.isEmpty())
            return checked.refusal;
        const QString path = (checked.folders + QStringList(checked.leaf)).join(u'/');
        QString why;
        if (checked.leaf.isEmpty()) {
            EnterFolders(root_, checked.folders, &why);
            return why;
        }
        if (!paths_.insert(path).second)
            return QStringLiteral("an earlier entry names the same file, %1").arg(path);
        if (entry.encrypted)
            return QString::fromUtf8(ruv::opc::Describe(ruv::opc::ArchiveDetail::PasswordRequired));
        QByteArray bytes;
        if (!archive_.Read(entry.name, &bytes, &why))
            return QStringLiteral("cannot extract it: %1").arg(why);
        const Descriptor folder = EnterFolders(root_, checked.folders, &why);
        if (folder.Get() < 0)
            return why;
        const QByteArray leaf = checked.leaf.toUtf8();
        why = WriteNewFile(folder.Get(), leaf, bytes, path);
        if (why != QStringLiteral("exists"))
            return why;
        why = ObstacleAt(folder.Get(), leaf, path, false);
        if (!why.isEmpty())
            return why;
        if (!force_)
            return QStringLiteral("%1 exists (--force replaces it)").arg(path);
        return ReplaceFile(folder.Get(), leaf, bytes, path);
    }

private:
    ArchiveFiles& archive_;
    const int root_;
    const bool force_;
    std::set<QString> paths_;
};

// A descriptor of DIR, made when absent. DIR itself is the user's choice,
// so a symlink there is followed; only what lies under it is distrusted.
Descriptor OpenOutputDirectory(const QString& dir, QString* why)
{
    const std::string path = LocalBytes(dir);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot create %1: %2").arg(dir, SystemError(errno));
        return Descriptor();
    }
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
        *why = QStringLiteral("cannot use %1 as the output directory: %2").arg(dir, SystemError(errno));
    return fd;
}

QString ExtractionJson(const QString& path, const QString& dir, const Extraction& done)
{
    JsonWriter w(JsonStyle::Pretty);
    w.BeginObject();
    w.Member(u"path", path);
    w.Member(u"dir", dir);
    w.Key(u"written").BeginArray();
    for (const QString& name : done.written)
        w.Value(name);
    w.EndArray();
    w.Key(u"refused").BeginArray();
    for (const auto& [name, reason] : done.refused)
        w.BeginObject().Member(u"name", name).Member(u"reason", reason).EndObject();
    w.EndArray();
    w.EndObject();
    return w.Text();
}

int RunExtract(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"-f", "--force"}, {"--json"}});
    if (!options)
        return 2;
    const QStringList& operands = options->Operands();
    if (operands.size() != 2)
        return UsageError(kName, QStringLiteral("expected FILE DIR"));
    const bool force = options->Has("-f");
    const bool json = options->Has("--json");
    const QString& path = operands[0];
    const QString& dir = operands[1];

    ArchiveFiles archive;
    if (!archive.Open(path))
        return Failure(kName, archive.Error());
    QString why;
    const Descriptor root = OpenOutputDirectory(dir, &why);
    if (root.Get() < 0)
        return Failure(kName, why);

    Extraction done;
    Extractor extractor(archive, root.Get(), force);
    for (const ArchiveEntry& entry : archive.Entries()) {
        why = extractor.Extract(entry);
        if (why.isEmpty()) {
            done.written << entry.name;
        } else {
            done.refused.append({entry.name, why});
            Err(QStringLiteral("zedivi extract: refused '%1': %2\n").arg(Printable(entry.name), why));
        }
    }
    if (json)
        Out(ExtractionJson(path, dir, done));
    else
        Out(QStringLiteral("extracted %1 of %2 entries to %3\n")
                .arg(done.written.size())
                .arg(archive.Entries().size())
                .arg(dir));
    if (archive.Damaged())
        return Failure(kName, QStringLiteral("%1 is damaged: its directory ends after %2 entries")
                                  .arg(path)
                                  .arg(archive.Entries().size()));
    return done.refused.isEmpty() ? 0 : 1;
}

} // namespace

ZEDIVI_COMMAND({kName, "write a package's entries as files under a directory",
                "usage: zedivi extract [--force] [--json] FILE DIR\n"
                "\n"
                "Writes every entry of the archive FILE as a file under DIR (made when\n"
                "absent), folders included, and never anywhere else. An entry is\n"
                "refused, with one line on stderr saying why, while the others are\n"
                "still written, when its name:\n"
                "\n"
                "  - climbs out with \"..\", is absolute (\"/x\", \"\\x\") or starts with a\n"
                "    drive letter (\"C:\");\n"
                "  - holds a control character or is not valid Unicode, or is longer\n"
                "    than the file system allows;\n"
                "  - leads through a symlink or a file where a folder should be (a\n"
                "    symlink is never followed, not even with --force);\n"
                "  - is already there (another entry of the same name, or an existing\n"
                "    file when --force is not given).\n"
                "\n"
                "\"\\\" in names separates folders like \"/\". Files are written with the\n"
                "mode 0666 less the umask, whatever the archive records.\n"
                "\n"
                "  -f, --force  replace existing regular files\n"
                "  --json       one JSON object with the members path, dir, written (entry\n"
                "               names) and refused (objects with name and reason)\n"
                "\n"
                "Exit status 0 when every entry was written, 1 when any was refused or\n"
                "FILE cannot be read, 2 for bad usage.\n",
                &RunExtract});

} // namespace zedivi_tool
