// The zedivi Python module: packages, parts and relationships over the
// library's exported interface, plus the registry and relationship types.
//
// A package object serialises every call into its package (the library
// keeps no locks of its own) and releases the GIL while the library reads,
// so Python threads reading different packages run in parallel.

#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/opc/RelationshipType.h>
#include <zedivi/platform/Com.h>
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/XmlMapper.h>
#include <zedivi/version.h>

#include <zedivi/check/FileReport.h>
#include <zedivi/check/Scheduler.h>
#include <zedivi/check/Json.h>
#include <zedivi/check/PackageView.h>
#include <zedivi/check/PartDevice.h>
#include <zedivi/check/Report.h>
#include <zedivi/check/TokenTree.h>

#include "text/Text.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QString>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace py = pybind11;

namespace {

using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;
using ruv::opc::Uri;

std::string Utf8(const rvn::zel_char* s)
{
    return s ? zedivi::text::Utf8FromUtf16Replacing(s) : std::string();
}

std::string Utf8(const rvn::zel_wstring& s)
{
    return Utf8(s.c_str());
}

rvn::zel_wstring Wide(const std::string& utf8)
{
    return zedivi::text::Utf16FromUtf8(utf8);
}

// A name with a NUL in it would reach the library cut short there, and
// name another file or part: refused as Python's own open() refuses it.
void RejectNul(const std::string& text, const char* what)
{
    if (text.find('\0') != std::string::npos)
        throw py::value_error(std::string("embedded null character in ") + what);
}

// A path as the library takes it: os.fsencode gives the file name's bytes
// (a str's surrogate escapes back as the bytes they stand for), and the
// library's surrogate escapes carry the bytes that are not UTF-8, so every
// file name the OS gives opens.
rvn::zel_wstring WidePath(const py::object& path)
{
    const std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    RejectNul(bytes, "path");
    return zedivi::text::Utf16FromPath(bytes);
}

// Text of the library or the tool as a Python str, lone surrogates (the
// escaped bytes of a file name) kept as they are.
py::str PyText(const QString& text)
{
    const auto* units = reinterpret_cast<const char*>(text.utf16());
    const py::bytes bytes(units, static_cast<std::size_t>(text.size()) * 2);
    return bytes.attr("decode")("utf-16-le", "surrogatepass");
}

// The exceptions of a package that does not open: zedivi.Error, an
// OSError whose str() is the tool's one-line reason, and its subclasses
// that are also the built-in FileNotFoundError, PermissionError and
// IsADirectoryError, with errno and filename set.
struct ErrorTypes {
    py::object error;
    py::object notFound;
    py::object permission;
    py::object directory;
};

ErrorTypes& Errors()
{
    static ErrorTypes* types = new ErrorTypes(); // lives as long as the interpreter's module
    return *types;
}

// A package that does not open: the one-line reason, the errno that says
// which kind of OSError it is (0 when none applies) and the path as given.
class OpenError : public std::runtime_error {
public:
    OpenError(const QString& reasonText, int errorNumber, py::object pathGiven)
        : std::runtime_error(reasonText.toStdString()), reason_(reasonText), number_(errorNumber),
          path_(std::move(pathGiven))
    {
    }

    void Raise() const
    {
        const ErrorTypes& types = Errors();
        const py::object& type = number_ == ENOENT ? types.notFound
            : number_ == EACCES                   ? types.permission
            : number_ == EISDIR                   ? types.directory
                                                 : types.error;
        const py::object value = type(number_ ? py::object(py::int_(number_)) : py::object(py::none()), PyText(reason_), path_);
        PyErr_SetObject(type.ptr(), value.ptr());
    }

private:
    QString reason_;
    int number_;
    py::object path_;
};

// The errno of a failed open, from the library's reason and, where the
// reason covers several, the file itself.
int OpenErrno(const ruv::opc::OpenStatus& status, const py::object& path)
{
    if (status.step != ruv::opc::OpenStep::Archive)
        return 0;
    const std::string local = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    struct stat info {};
    switch (status.reason) {
    case ruv::opc::OpenReason::FileNotFound: return ENOENT;
    case ruv::opc::OpenReason::NotAFile: return stat(local.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0;
    case ruv::opc::OpenReason::CannotRead: return access(local.c_str(), R_OK) != 0 && errno == EACCES ? EACCES : 0;
    default: return 0;
    }
}

// The relationship types as constants of the module: REL_ and the code's
// name, whose value is the type's URI as the library normalises it.
struct NamedType {
    const char* name;
    ruv::opc::RelationshipType code;
};

const NamedType kNamedTypes[] = {
    {"AF_CHUNK", ruv::opc::RelAfChunk},
    {"COMMENTS", ruv::opc::RelComments},
    {"SETTINGS", ruv::opc::RelSettings},
    {"ENDNOTES", ruv::opc::RelEndnotes},
    {"FONT_TABLE", ruv::opc::RelFontTable},
    {"FOOTER", ruv::opc::RelFooter},
    {"FOOTNOTES", ruv::opc::RelFootnotes},
    {"GLOSSARY_DOCUMENT", ruv::opc::RelGlossaryDocument},
    {"HEADER", ruv::opc::RelHeader},
    {"OFFICE_DOCUMENT", ruv::opc::RelOfficeDocument},
    {"NUMBERING", ruv::opc::RelNumbering},
    {"STYLES", ruv::opc::RelStyles},
    {"WEB_SETTINGS", ruv::opc::RelWebSettings},
    {"ATTACHED_TEMPLATE", ruv::opc::RelAttachedTemplate},
    {"FRAME", ruv::opc::RelFrame},
    {"SUB_DOCUMENT", ruv::opc::RelSubDocument},
    {"MAIL_MERGE_SOURCE", ruv::opc::RelMailMergeSource},
    {"MAIL_MERGE_HEADER_SOURCE", ruv::opc::RelMailMergeHeaderSource},
    {"TRANSFORM", ruv::opc::RelTransform},
    {"IMAGE", ruv::opc::RelImage},
    {"THEME", ruv::opc::RelTheme},
    {"HYPERLINK", ruv::opc::RelHyperlink},
    {"CORE_PROPERTIES", ruv::opc::RelCoreProperties},
    {"VBA_PROJECT", ruv::opc::RelVbaProject},
    {"OLE_OBJECT", ruv::opc::RelOleObject},
    {"VML_DRAWING", ruv::opc::RelVmlDrawing},
    {"SLIDE_MASTER", ruv::opc::RelSlideMaster},
    {"SLIDE_LAYOUT", ruv::opc::RelSlideLayout},
    {"VIEW_PROPS", ruv::opc::RelViewProps},
    {"PRES_PROPS", ruv::opc::RelPresProps},
    {"THEME_OVERRIDE", ruv::opc::RelThemeOverride},
    {"NOTES_SLIDE", ruv::opc::RelNotesSlide},
    {"EXTENDED_PROPERTIES", ruv::opc::RelExtendedProperties},
    {"CUSTOM_PROPERTIES", ruv::opc::RelCustomProperties},
    {"THUMBNAIL", ruv::opc::RelThumbnail},
    {"CONTROL", ruv::opc::RelControl},
    {"DIAGRAM_DRAWING", ruv::opc::RelDiagramDrawing},
    {"DIAGRAM_COLORS", ruv::opc::RelDiagramColors},
    {"DIAGRAM_QUICK_STYLE", ruv::opc::RelDiagramQuickStyle},
    {"DIAGRAM_LAYOUT", ruv::opc::RelDiagramLayout},
    {"DIAGRAM_DATA", ruv::opc::RelDiagramData},
    {"WORDPROCESSING_GROUP", ruv::opc::RelWordprocessingGroup},
    {"WORDPROCESSING_SHAPE", ruv::opc::RelWordprocessingShape},
    {"WORDPROCESSING_CANVAS", ruv::opc::RelWordprocessingCanvas},
    {"PICTURE", ruv::opc::RelPicture},
    {"DIAGRAM", ruv::opc::RelDiagram},
    {"CHART", ruv::opc::RelChart},
    {"LOCKED_CANVAS", ruv::opc::RelLockedCanvas},
    {"COMPATIBILITY", ruv::opc::RelCompatibility},
    {"PACKAGE", ruv::opc::RelPackage},
    {"COMMENT_AUTHORS", ruv::opc::RelCommentAuthors},
    {"TABLE_STYLES", ruv::opc::RelTableStyles},
    {"CUSTOM_XML", ruv::opc::RelCustomXml},
    {"CUSTOM_XML_PROPS", ruv::opc::RelCustomXmlProps},
    {"USER_CUSTOMIZATION", ruv::opc::RelUserCustomization},
    {"UI_EXTENSIBILITY", ruv::opc::RelUiExtensibility},
    {"UI_EXTENSIBILITY2007", ruv::opc::RelUiExtensibility2007},
    {"ACTIVE_X_CONTROL_BINARY", ruv::opc::RelActiveXControlBinary},
    {"KEY_MAP_CUSTOMIZATIONS", ruv::opc::RelKeyMapCustomizations},
    {"ATTACHED_TOOLBARS", ruv::opc::RelAttachedToolbars},
};

// The opened package and the lock that serialises its use. Parts and
// relationship records keep it alive.
struct PackageState {
    rvn::OwnerPtr<Package> package;
    std::mutex lock;
    std::string path;         // for messages
    rvn::zel_wstring widePath; // as the library took it
    bool bytesPath = false;   // the path was given as bytes
    bool damaged = false;     // the archive was damaged, though the package opened
};
using SharedState = std::shared_ptr<PackageState>;

// Runs use(package) under the package's lock with the GIL released. The
// package is looked at only once the lock is held: a close() on another
// thread either waits until use is done or makes this raise, so no call
// reaches a part that close() freed. use must not touch Python objects.
template <class Use>
auto Locked(const SharedState& state, Use&& use)
{
    py::gil_scoped_release release;
    const std::lock_guard guard(state->lock);
    if (!state->package)
        throw std::runtime_error("the package is closed");
    return use(*state->package);
}

// A relationship as the module reports it, copied out under the lock.
struct RelationshipCopy {
    std::string id, type, target, resolvedTarget, source;
    std::int32_t typeCode = -1;
    bool external = false;
};

RelationshipCopy CopyRelationship(const Relationship& r)
{
    return {Utf8(r.GetId()),           Utf8(r.GetType()),          Utf8(r.GetTarget().text),
            Utf8(r.GetResolvedTarget().text), Utf8(r.GetSource().text), r.GetTypeCode(), r.IsExternal() != 0};
}

std::vector<RelationshipCopy> CopyRelationships(const RelationshipMap& map)
{
    std::vector<RelationshipCopy> out;
    out.reserve(map.size());
    for (const auto& [id, relationship] : map)
        out.push_back(CopyRelationship(*relationship));
    return out;
}

py::dict RelationshipRecord(const RelationshipCopy& r)
{
    py::dict record;
    record["id"] = r.id;
    record["type"] = r.type;
    record["type_code"] = r.typeCode;
    record["target"] = r.target;
    record["resolved_target"] = r.resolvedTarget;
    record["source"] = r.source;
    record["external"] = r.external;
    return record;
}

py::list RelationshipRecords(const std::vector<RelationshipCopy>& relationships)
{
    py::list out;
    for (const RelationshipCopy& r : relationships)
        out.append(RelationshipRecord(r));
    return out;
}

// The token tree of a part, as views over its table: a node is a
// read-only mapping with the keys of `tokens --json` (token, tokenHex,
// kind, name, value, children), its children a read-only sequence of
// nodes. Views are made as they are reached and hold the table, so a walk
// keeps no more than the table and the views in hand. The table never
// changes once read and owns all it holds (closing the package frees
// nothing of it), and views run with the GIL held: they need no lock.
using zedivi_tool::TokenTable;
using SharedTable = std::shared_ptr<const TokenTable>;

struct TokenNode {
    SharedTable table;
    TokenTable::Id id = 0;
};

struct TokenChildren {
    SharedTable table;
    TokenTable::Id parent = 0;
    // The children's ids, found when first indexed (iterating needs none).
    std::shared_ptr<std::vector<TokenTable::Id>> ids;

    const std::vector<TokenTable::Id>& Ids()
    {
        if (!ids) {
            // Counted first, so that the list takes four bytes a child and
            // no more, even while it grows.
            const TokenTable::Id first = table->FirstChild(parent), end = table->End(parent);
            std::size_t count = 0;
            for (TokenTable::Id child = first; child < end; child = table->NextSibling(child))
                ++count;
            ids = std::make_shared<std::vector<TokenTable::Id>>();
            ids->reserve(count);
            for (TokenTable::Id child = first; child < end; child = table->NextSibling(child))
                ids->push_back(child);
        }
        return *ids;
    }
};

struct TokenChildIterator {
    SharedTable table;
    TokenTable::Id next = 0;
    TokenTable::Id end = 0;
};

// The keys of a node, in the order of `tokens --json`.
constexpr const char* kNodeKeys[] = {"token", "tokenHex", "kind", "name", "value", "children"};
constexpr int kNodeKeyCount = 6;
constexpr int kChildrenKey = 5;

// The index of key among kNodeKeys, or -1.
int NodeKey(const py::handle key)
{
    if (!PyUnicode_Check(key.ptr()))
        return -1;
    for (int i = 0; i < kNodeKeyCount; ++i) {
        if (PyUnicode_CompareWithASCIIString(key.ptr(), kNodeKeys[i]) == 0)
            return i;
    }
    return -1;
}

py::str Utf8Str(std::string_view utf8)
{
    return py::str(utf8.data(), utf8.size());
}

py::object NodeValue(const TokenNode& node, int key)
{
    const TokenTable& table = *node.table;
    switch (key) {
    case 0: return py::int_(table.Token(node.id));
    case 1: return Utf8Str(zedivi_tool::TokenHex(table.Token(node.id)).toStdString());
    case 2: return py::str(zedivi_tool::KindName(table.KindOf(node.id)));
    case 3: {
        const QString name = table.Name(node.id);
        return name.isNull() ? py::object(py::none()) : py::object(Utf8Str(name.toStdString()));
    }
    case 4: {
        std::string scratch;
        const TokenTable::Text value = table.Value(node.id, &scratch);
        if (!value.utf16)
            return Utf8Str(value.bytes);
        int order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? -1 : 1;
        PyObject* text = PyUnicode_DecodeUTF16(value.bytes.data(), static_cast<Py_ssize_t>(value.bytes.size()),
                                               "replace", &order);
        if (!text)
            throw py::error_already_set();
        return py::reinterpret_steal<py::str>(text);
    }
    default: return py::cast(TokenChildren {node.table, node.id, nullptr});
    }
}

// The node's members but children, and an empty children list: the dict
// that json.loads gives for a node of `tokens --json`, to be filled.
std::pair<py::dict, py::list> NodeDict(const TokenNode& node)
{
    py::dict out;
    for (int key = 0; key < kChildrenKey; ++key)
        out[kNodeKeys[key]] = NodeValue(node, key);
    py::list children;
    out[kNodeKeys[kChildrenKey]] = children;
    return {out, children};
}

// The tree under node as plain dicts and lists, built without recursion so
// that any depth converts.
py::dict TreeDict(const TokenNode& node)
{
    struct Level {
        TokenTable::Id next, end;
        py::list children;
    };
    const TokenTable& table = *node.table;
    auto [root, rootChildren] = NodeDict(node);
    std::vector<Level> levels;
    levels.push_back({table.FirstChild(node.id), table.End(node.id), rootChildren});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.end) {
            levels.pop_back();
            continue;
        }
        const TokenTable::Id child = level.next;
        level.next = table.NextSibling(child);
        auto [dict, children] = NodeDict({node.table, child});
        level.children.append(dict);
        if (table.FirstChild(child) < table.End(child))
            levels.push_back({table.FirstChild(child), table.End(child), children});
    }
    return root;
}

// kNodeKeys as a tuple of str, kept for the interpreter's life.
const py::tuple& NodeKeys()
{
    static const py::tuple* keys = [] {
        auto* tuple = new py::tuple(kNodeKeyCount);
        for (int i = 0; i < kNodeKeyCount; ++i)
            (*tuple)[static_cast<std::size_t>(i)] = py::str(kNodeKeys[i]);
        return tuple;
    }();
    return *keys;
}

bool IsMapping(const py::handle value)
{
    if (PyDict_Check(value.ptr()))
        return true;
    // Kept for the interpreter's life.
    static PyObject* mapping = py::object(py::module_::import("collections.abc").attr("Mapping")).release().ptr();
    const int is = PyObject_IsInstance(value.ptr(), mapping);
    if (is < 0)
        throw py::error_already_set();
    return is == 1;
}

// other[key], or null when other has no such key.
py::object MemberOf(const py::handle other, const char* key)
{
    PyObject* found = PyObject_GetItem(other.ptr(), py::str(key).ptr());
    if (found)
        return py::reinterpret_steal<py::object>(found);
    if (!PyErr_ExceptionMatches(PyExc_KeyError))
        throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

bool PyEqual(const py::handle a, const py::handle b)
{
    const int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (equal < 0)
        throw py::error_already_set();
    return equal == 1;
}

// Queues the pairs of (our child, their item) of two children lists, or
// gives false when theirs is not a list of as many.
bool PairChildren(TokenChildren ours, const py::handle theirs, std::vector<std::pair<TokenNode, py::object>>& pending)
{
    if (py::isinstance<TokenChildren>(theirs)) {
        TokenChildren& other = theirs.cast<TokenChildren&>();
        if (other.table == ours.table && other.parent == ours.parent)
            return true;
        const std::vector<TokenTable::Id>& ids = ours.Ids();
        if (ids.size() != other.Ids().size())
            return false;
        for (std::size_t i = 0; i < ids.size(); ++i)
            pending.push_back({{ours.table, ids[i]}, py::cast(TokenNode {other.table, other.Ids()[i]})});
        return true;
    }
    if (!PyList_Check(theirs.ptr()))
        return PyEqual(py::cast(ours), theirs);
    const std::vector<TokenTable::Id>& ids = ours.Ids();
    if (ids.size() != static_cast<std::size_t>(PyList_GET_SIZE(theirs.ptr())))
        return false;
    for (std::size_t i = 0; i < ids.size(); ++i)
        pending.push_back({{ours.table, ids[i]},
                           py::reinterpret_borrow<py::object>(PyList_GET_ITEM(theirs.ptr(), static_cast<Py_ssize_t>(i)))});
    return true;
}

// Whether every node of pending equals its other, as dicts compare: a
// mapping of the same keys with equal values, children compared item by
// item. Compared without recursion, so that trees of any depth compare.
bool TreesEqual(std::vector<std::pair<TokenNode, py::object>> pending)
{
    while (!pending.empty()) {
        const auto [node, other] = std::move(pending.back());
        pending.pop_back();
        if (py::isinstance<TokenNode>(other)) {
            const TokenNode& same = other.cast<const TokenNode&>();
            if (same.table == node.table && same.id == node.id)
                continue;
        }
        if (!IsMapping(other) || py::len(other) != kNodeKeyCount)
            return false;
        for (int key = 0; key < kChildrenKey; ++key) {
            const py::object theirs = MemberOf(other, kNodeKeys[key]);
            if (!theirs || !PyEqual(NodeValue(node, key), theirs))
                return false;
        }
        const py::object children = MemberOf(other, kNodeKeys[kChildrenKey]);
        if (!children || !PairChildren({node.table, node.id, nullptr}, children, pending))
            return false;
    }
    return true;
}

py::object NodeEquals(const TokenNode& node, const py::object& other)
{
    if (!IsMapping(other))
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(TreesEqual({{node, other}}));
}

py::object ChildrenEqual(TokenChildren& children, const py::object& other)
{
    if (!PyList_Check(other.ptr()) && !py::isinstance<TokenChildren>(other))
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    std::vector<std::pair<TokenNode, py::object>> pending;
    return py::bool_(PairChildren(children, other, pending) && TreesEqual(std::move(pending)));
}

class PyPart {
public:
    PyPart(SharedState stateIn, Part* partIn) : state_(std::move(stateIn)), part_(partIn) {}

    std::string Name() const
    {
        return Locked(state_, [this](Package&) { return Utf8(part_->GetName().text); });
    }

    std::string ContentType() const
    {
        return Locked(state_, [this](Package&) { return Utf8(part_->GetContentType()); });
    }

    std::uint32_t Size() const
    {
        return Locked(state_, [this](Package&) { return part_->GetSize(); });
    }

    py::list Relationships() const
    {
        return RelationshipRecords(Locked(state_, [this](Package&) { return CopyRelationships(part_->GetRelationships()); }));
    }

    // The data goes straight from the part's stream into the bytes object:
    // the part is held twice at most while it is read, as the stream's block
    // and as the bytes.
    py::bytes Read() const
    {
        std::string name;
        IStream* stream = Locked(state_, [this, &name](Package&) {
            name = Utf8(part_->GetName().text);
            return OpenStreamAtStart();
        });
        const std::string failure = "cannot read part " + name + " of "
            + zedivi::text::Utf8FromUtf16Replacing(zedivi::text::Utf16FromPath(state_->path));
        STATSTG stat {};
        if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > PY_SSIZE_T_MAX) {
            if (stream)
                stream->Release();
            throw std::runtime_error(failure);
        }
        const auto size = static_cast<Py_ssize_t>(stat.cbSize.QuadPart);
        PyObject* bytes = PyBytes_FromStringAndSize(nullptr, size);
        if (!bytes) {
            stream->Release();
            throw py::error_already_set();
        }
        py::bytes out = py::reinterpret_steal<py::bytes>(bytes);
        bool whole = false;
        {
            // Nothing but this call sees the stream or the new bytes yet.
            py::gil_scoped_release release;
            whole = ReadExactly(*stream, PyBytes_AS_STRING(bytes), size);
            stream->Release();
        }
        if (!whole)
            throw std::runtime_error(failure);
        return out;
    }

    // The token tree as `zedivi tokens --json` gives it, read into a table
    // of its own: the part's data goes once the table is read, and the
    // table lives as long as a node of it, whatever becomes of the package.
    TokenNode Tokens() const
    {
        std::string name;
        std::uint32_t size = 0;
        IStream* stream = Locked(state_, [this, &name, &size](Package&) -> IStream* {
            name = Utf8(part_->GetName().text);
            size = part_->GetSize();
            return size > zedivi_tool::kMaxTokenTableXmlBytes ? nullptr : OpenStreamAtStart();
        });
        QString error = QStringLiteral("cannot read the part");
        if (size > zedivi_tool::kMaxTokenTableXmlBytes)
            error = QStringLiteral("larger than %1 MiB, the most XML that tokens() reads")
                        .arg(zedivi_tool::kMaxTokenTableXmlBytes >> 20);
        auto table = std::make_shared<zedivi_tool::TokenTable>();
        bool ok = false;
        if (stream) {
            py::gil_scoped_release release;
            zedivi_tool::PartStreamDevice device(stream);
            stream->Release();
            ok = zedivi_tool::ReadTokenTable(device, table.get(), &error);
            if (device.Failed()) {
                ok = false;
                error = QStringLiteral("cannot read the part");
            }
        }
        if (!ok)
            throw std::runtime_error(name + ": " + error.toStdString());
        return TokenNode {std::move(table), 0};
    }

private:
    // The part's data stream at its start, with a reference for the caller,
    // or null; the caller holds the lock. The package keeps no data
    // (OpenTransientData): the stream is the caller's alone, and reading it
    // needs no lock.
    IStream* OpenStreamAtStart() const { return zedivi_tool::ClonedPartStream(*part_); }

    // Reads exactly size bytes into data and finds the stream's end there.
    static bool ReadExactly(IStream& stream, char* data, Py_ssize_t size)
    {
        auto left = static_cast<std::size_t>(size);
        const bool read = zedivi_tool::ReadStreamData(stream, [&data, &left](const char* chunk, std::size_t n) {
            if (n > left)
                return false;
            std::memcpy(data, chunk, n);
            data += n;
            left -= n;
            return true;
        });
        return read && left == 0;
    }

    SharedState state_;
    Part* part_;
};

class PyPackage {
public:
    explicit PyPackage(SharedState stateIn) : state_(std::move(stateIn)) {}

    py::list Relationships() const
    {
        return RelationshipRecords(
            Locked(state_, [](Package& package) { return CopyRelationships(package.GetRelationships()); }));
    }

    py::object GetPart(const std::string& name)
    {
        RejectNul(name, "part name");
        Part* part = Locked(state_, [&name](Package& package) { return package.GetPart(Uri(Wide(name))); });
        if (!part)
            return py::none();
        return py::cast(PyPart(state_, part));
    }

    std::vector<PyPart> Parts()
    {
        const std::vector<Part*> parts =
            Locked(state_, [](Package& package) { return ruv::opc::WalkReachableParts(package).parts; });
        std::vector<PyPart> out;
        out.reserve(parts.size());
        for (Part* part : parts)
            out.emplace_back(state_, part);
        return out;
    }

    py::object RelationshipByType(std::int32_t code)
    {
        std::vector<RelationshipCopy> found = Locked(state_, [code](Package& package) {
            std::vector<RelationshipCopy> one;
            if (const Relationship* r =
                    package.GetRelationshipByType(static_cast<ruv::opc::RelationshipType>(code), nullptr))
                one.push_back(CopyRelationship(*r));
            return one;
        });
        if (found.empty())
            return py::none();
        return RelationshipRecord(found.front());
    }

    void Close()
    {
        // Released outside the GIL: a read on another thread may hold the
        // lock, and waits for nothing but it.
        py::gil_scoped_release release;
        rvn::OwnerPtr<Package> closing;
        {
            const std::lock_guard guard(state_->lock);
            closing = std::move(state_->package);
        }
    }

    // The path as given: a str, or bytes when bytes were given.
    py::object Path() const
    {
        const py::str text = PyText(rvn::ToQString(state_->widePath));
        return state_->bytesPath ? py::module_::import("os").attr("fsencode")(text) : py::object(text);
    }

    bool Damaged() const { return state_->damaged; }

    // The package format's rules over the package, as dicts with the
    // members of `zedivi check --json`'s findings.
    py::list Findings()
    {
        const std::vector<ruv::opc::Finding> findings =
            Locked(state_, [](Package& package) { return ruv::opc::CheckConformance(package, 0); });
        py::list out;
        for (const ruv::opc::Finding& f : findings) {
            py::dict record;
            record["id"] = PyText(rvn::ToQString(f.id));
            record["requirement"] = PyText(rvn::ToQString(f.requirement));
            record["severity"] = zedivi_tool::SeverityName(f.severity);
            record["part"] = PyText(rvn::ToQString(f.part));
            record["message"] = PyText(rvn::ToQString(f.message));
            out.append(record);
        }
        return out;
    }

private:
    SharedState state_;
};

PyPackage OpenPackage(const py::object& path)
{
    auto state = std::make_shared<PackageState>();
    const py::object given = py::module_::import("os").attr("fspath")(path);
    const rvn::zel_wstring wide = WidePath(given);
    state->path = py::module_::import("os").attr("fsencode")(given).cast<std::string>();
    state->widePath = wide;
    state->bytesPath = py::isinstance<py::bytes>(given);
    ruv::opc::OpenStatus status;
    {
        py::gil_scoped_release release;
        state->package = Package::Open(wide.c_str(), zedivi_tool::kToolOpenFlags, &status);
    }
    if (!state->package)
        throw OpenError(zedivi_tool::OpenFailureMessage(rvn::ToQString(wide), status), OpenErrno(status, given), given);
    state->damaged = ruv::opc::IsArchiveDamage(status.archive);
    return PyPackage(std::move(state));
}

py::tuple Reltype(const std::string& text)
{
    const rvn::zel_wstring normalized = ruv::opc::NormalizeRelationshipType(Wide(text));
    return py::make_tuple(Utf8(normalized), ruv::opc::RelationshipTypeFromUri(normalized.c_str(), nullptr));
}

py::list Vocab()
{
    py::list rows;
    for (const auto& [uri, names] : ruv::xmlfx::XmlMapper::GetNSMap()) {
        for (const auto& [localName, token] : names)
            rows.append(py::make_tuple(token, Utf8(uri), Utf8(localName)));
    }
    rows.attr("sort")();
    return rows;
}

// Paths (str, bytes or path-like) as the tool takes them.
QStringList ToQStringList(const py::iterable& paths)
{
    QStringList out;
    for (const py::handle path : paths)
        out << rvn::ToQString(WidePath(py::reinterpret_borrow<py::object>(path)));
    return out;
}

py::list FindDocuments(const py::iterable& paths, bool all)
{
    const QStringList given = ToQStringList(paths);
    py::list out;
    for (const QString& file : zedivi_tool::CollectPackageFiles(given, all).files)
        out.append(PyText(file));
    return out;
}

// The records of `zedivi scan` for paths (files, checked on jobs threads),
// each as its JSON line, in the order of paths.
py::list ScanBatch(const py::iterable& paths, int jobs)
{
    const QStringList given = ToQStringList(paths);
    const std::vector<QString> files(given.begin(), given.end());
    std::vector<QString> lines;
    lines.reserve(files.size());
    {
        py::gil_scoped_release release;
        zedivi_tool::CheckFiles(files, std::max(jobs, 1), [&lines](zedivi_tool::CheckReport&& report) {
            zedivi_tool::JsonWriter writer(zedivi_tool::JsonStyle::Line);
            zedivi_tool::WriteReportJson(writer, report);
            lines.push_back(writer.Text().trimmed());
        });
    }
    py::list out;
    for (const QString& line : lines)
        out.append(PyText(line));
    return out;
}

// The scan report page for records (JSON texts, as `zedivi scan` prints
// them) written to path; ValueError names the first record that is not one.
void WriteReport(const std::vector<std::string>& records, const std::string& path, const std::string& source,
                 double seconds)
{
    zedivi_tool::ScanReport report;
    for (std::size_t i = 0; i < records.size(); ++i) {
        QString why;
        if (!report.Add(QByteArrayView(records[i].data(), static_cast<qsizetype>(records[i].size())), &why))
            throw py::value_error("record " + std::to_string(i) + ": " + why.toStdString());
    }
    QString why;
    const QByteArray html = report.Html({QString::fromStdString(source), seconds});
    if (!zedivi_tool::WriteReportFile(QString::fromStdString(path), html, &why))
        throw OpenError(why, 0, py::none());
}

} // namespace

PYBIND11_MODULE(_zedivi, m)
{
    m.doc() = "Read Office Open XML packages with the zedivi library.";
    _zedivi_Initialize(nullptr);
    // Transform adds a key to the forward map for every namespace URI it
    // meets that is not one, with an empty name table (so no token comes of
    // it), and tokens() reads that map on threads that run while others
    // open packages. Held at the vocabulary's keys the map never changes
    // under a reader, and a long-lived interpreter does not grow it.
    ruv::xmlfx::XmlMapper::SetNamespaceKeyLimit(ruv::xmlfx::XmlMapper::GetNSMap().size());
    py::module_::import("atexit").attr("register")(py::cpp_function([] { _zedivi_Terminate(); }));

    ErrorTypes& errors = Errors();
    errors.error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "zedivi.Error", "A package that does not open; str() is the one-line reason.", PyExc_OSError, nullptr));
    const auto subclass = [&](const char* name, PyObject* builtin) {
        const py::tuple bases = py::make_tuple(errors.error, py::handle(builtin));
        return py::reinterpret_steal<py::object>(PyErr_NewException(name, bases.ptr(), nullptr));
    };
    errors.notFound = subclass("zedivi.FileNotFoundError", PyExc_FileNotFoundError);
    errors.permission = subclass("zedivi.PermissionError", PyExc_PermissionError);
    errors.directory = subclass("zedivi.IsADirectoryError", PyExc_IsADirectoryError);
    // str() is the reason alone, as the tool prints it; errno and filename
    // stay in their attributes.
    errors.error.attr("__str__") = py::cpp_function(
        [](const py::object& self) { return py::str(self.attr("strerror")); }, py::is_method(errors.error));
    m.attr("Error") = errors.error;
    m.attr("FileNotFoundError") = errors.notFound;
    m.attr("PermissionError") = errors.permission;
    m.attr("IsADirectoryError") = errors.directory;
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const OpenError& failure) {
            failure.Raise();
        }
    });
    m.attr("__version__") = ZEDIVI_VERSION_STRING;
    for (const NamedType& named : kNamedTypes)
        m.attr(("REL_" + std::string(named.name)).c_str()) = Utf8(ruv::opc::RelationshipTypeUri(named.code, nullptr));

    py::class_<TokenNode> node(m, "TokenNode",
                               "A node of a part's token tree (Part.tokens()): a read-only mapping of token (int),\n"
                               "tokenHex (str), kind ('element', 'attribute' or 'text'), name (str, or None for an\n"
                               "unknown element), value (str) and children (TokenChildren). It compares equal to a\n"
                               "mapping of the same keys and equal values, children to a list of equal nodes.");
    node.def("__getitem__",
             [](const TokenNode& n, const py::object& key) {
                 const int index = NodeKey(key);
                 if (index < 0) {
                     PyErr_SetObject(PyExc_KeyError, key.ptr());
                     throw py::error_already_set();
                 }
                 return NodeValue(n, index);
             })
        .def("__len__", [](const TokenNode&) { return kNodeKeyCount; })
        .def("__iter__", [](const TokenNode&) { return py::iter(NodeKeys()); })
        .def("__eq__", &NodeEquals)
        .def("to_dict", &TreeDict,
             "The tree under this node as plain dicts and lists, as json.loads gives `zedivi tokens --json`: "
             "they take up to a hundred times the XML they stand for, so for small parts.")
        .def("__repr__", [](const TokenNode& n) {
            const QString name = n.table->Name(n.id);
            return "<zedivi.TokenNode " + std::string(zedivi_tool::KindName(n.table->KindOf(n.id))) + " "
                + zedivi_tool::TokenHex(n.table->Token(n.id)).toStdString() + " "
                + (name.isNull() ? std::string("?") : name.toStdString()) + ">";
        });
    py::class_<TokenChildren> children(m, "TokenChildren",
                                       "The children of a TokenNode (attributes first, then text and elements in "
                                       "document order): a read-only sequence of TokenNode.");
    children.def("__len__", [](TokenChildren& c) { return c.Ids().size(); })
        .def("__bool__", [](const TokenChildren& c) { return c.table->FirstChild(c.parent) < c.table->End(c.parent); })
        .def("__getitem__",
             [](TokenChildren& c, py::ssize_t index) {
                 const auto size = static_cast<py::ssize_t>(c.Ids().size());
                 if (index < 0)
                     index += size;
                 if (index < 0 || index >= size)
                     throw py::index_error("child index out of range");
                 return TokenNode {c.table, c.Ids()[static_cast<std::size_t>(index)]};
             })
        .def("__getitem__",
             [](TokenChildren& c, const py::slice& range) {
                 py::ssize_t start = 0, stop = 0, step = 0, length = 0;
                 if (!range.compute(static_cast<py::ssize_t>(c.Ids().size()), &start, &stop, &step, &length))
                     throw py::error_already_set();
                 py::list out;
                 for (py::ssize_t i = 0; i < length; ++i)
                     out.append(TokenNode {c.table, c.Ids()[static_cast<std::size_t>(start + i * step)]});
                 return out;
             })
        .def("__iter__",
             [](const TokenChildren& c) {
                 return TokenChildIterator {c.table, c.table->FirstChild(c.parent), c.table->End(c.parent)};
             })
        .def("__eq__", &ChildrenEqual)
        .def("__repr__", [](TokenChildren& c) { return "<zedivi.TokenChildren of " + std::to_string(c.Ids().size()) + ">"; });
    py::class_<TokenChildIterator>(m, "_TokenChildIterator")
        .def("__iter__", [](const py::object& self) { return self; })
        .def("__next__", [](TokenChildIterator& it) {
            if (it.next >= it.end)
                throw py::stop_iteration();
            const TokenNode child {it.table, it.next};
            it.next = it.table->NextSibling(it.next);
            return child;
        });
    // The rest of each protocol as collections.abc defines it, and each a
    // virtual subclass there. Equal to dicts and lists, which have no hash,
    // they have none either.
    const py::module_ abc = py::module_::import("collections.abc");
    for (const char* name : {"__contains__", "keys", "items", "values", "get"})
        node.attr(name) = abc.attr("Mapping").attr(name);
    for (const char* name : {"__contains__", "__reversed__", "index", "count"})
        children.attr(name) = abc.attr("Sequence").attr(name);
    node.attr("__hash__") = py::none();
    children.attr("__hash__") = py::none();
    abc.attr("Mapping").attr("register")(node);
    abc.attr("Sequence").attr("register")(children);

    py::class_<PyPart>(m, "Part")
        .def_property_readonly("name", &PyPart::Name)
        .def_property_readonly("content_type", &PyPart::ContentType)
        .def_property_readonly("size", &PyPart::Size)
        .def_property_readonly("relationships", &PyPart::Relationships)
        .def("read", &PyPart::Read, "The part's data as bytes.")
        .def("tokens", &PyPart::Tokens,
             "The part's token tree, as `zedivi tokens --json` prints it: the root element as a TokenNode, a\n"
             "read-only mapping with the keys token, tokenHex, kind, name, value and children (a TokenChildren,\n"
             "a read-only sequence of nodes), equal to the dicts that json.loads gives for that output;\n"
             "to_dict() makes those dicts.\n\n"
             "The tree is read in one pass into a table of its own (eight bytes a node, four for text, and the\n"
             "values' UTF-8 or UTF-16, whichever is shorter), which takes at most three times the part and\n"
             "commonly under one and a half; while the part is read it is held beside the table, so the most\n"
             "tokens() takes is four times the part. Nodes are made as they are reached and let go when\n"
             "dropped. The tree stays usable after the package is closed. Parts of more than 256 MiB are\n"
             "refused (RuntimeError naming the part and that bound), and so is malformed XML (RuntimeError\n"
             "naming its line and column).")
        .def("__repr__", [](const PyPart& p) { return "<zedivi.Part " + p.Name() + ">"; });

    py::class_<PyPackage>(m, "Package")
        .def_property_readonly("path", &PyPackage::Path)
        .def_property_readonly("damaged", &PyPackage::Damaged,
                               "True when the zip archive is damaged (recovered from its local headers, say), "
                               "though the package opened.")
        .def("findings", &PyPackage::Findings,
             "The package format's rules over the package: dicts of id, requirement, severity, part, message.")
        .def_property_readonly("relationships", &PyPackage::Relationships)
        .def("part", &PyPackage::GetPart, py::arg("name"), "The part of that name, or None.")
        .def("parts", &PyPackage::Parts, "The reachable parts, breadth first, each once.")
        .def("relationship_by_type", &PyPackage::RelationshipByType, py::arg("code"))
        .def("close", &PyPackage::Close)
        .def("__enter__", [](PyPackage& p) -> PyPackage& { return p; })
        .def("__exit__", [](PyPackage& p, const py::args&) { p.Close(); });

    m.def("open", &OpenPackage, py::arg("path"), "Opens the package at path; raises zedivi.Error when it does not open.");
    m.def("find_documents", &FindDocuments, py::arg("paths"), py::arg("all") = false,
          "The files `zedivi scan` checks for paths: files as named, folders' package files sorted by path.");
    m.def("_scan_batch", &ScanBatch, py::arg("paths"), py::arg("jobs") = 1);
    m.def("_write_report", &WriteReport, py::arg("records"), py::arg("path"), py::arg("source"), py::arg("seconds"));
    m.def("reltype", &Reltype, py::arg("text"), "(normalised text, code) of a relationship type; code -1 when unknown.");
    m.def("vocab", &Vocab, "Every (token, namespace URI, local name) of the registry, by token.");
}
