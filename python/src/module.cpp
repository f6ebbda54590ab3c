// The zedivi Python module: packages, parts and relationships over the
// library's exported interface, plus the registry and relationship types.
//
// A package object serialises every call into its package (the library
// keeps no locks of its own) and releases the GIL while the library reads,
// so Python threads reading different packages run in parallel.

#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/opc/RelationshipType.h>
#include <zedivi/platform/Com.h>
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include "Check.h"
#include "Json.h"
#include "PackageView.h"
#include "PartDevice.h"
#include "TokenTree.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;
using ruv::opc::Uri;

std::string Utf8(const rvn::zel_char* s)
{
    return rvn::ToQString(s).toStdString();
}

std::string Utf8(const rvn::zel_wstring& s)
{
    return Utf8(s.c_str());
}

rvn::zel_wstring Wide(const std::string& utf8)
{
    return rvn::FromQString(QString::fromStdString(utf8));
}

// A name with a NUL in it would reach the library cut short there, and
// name another file or part: refused as Python's own open() refuses it.
void RejectNul(const std::string& text, const char* what)
{
    if (text.find('\0') != std::string::npos)
        throw py::value_error(std::string("embedded null character in ") + what);
}

// A path as the library takes it: bytes that are not UTF-8 travel as
// Python's surrogate escapes do, so every file name the OS gives opens.
rvn::zel_wstring WidePath(const py::object& path)
{
    const py::object fspath = py::module_::import("os").attr("fspath")(path);
    const std::string text = fspath.cast<std::string>();
    RejectNul(text, "path");
    return Wide(text);
}

// A package that does not open; its text is the one-line reason.
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The opened package and the lock that serialises its use. Parts and
// relationship records keep it alive.
struct PackageState {
    rvn::OwnerPtr<Package> package;
    std::mutex lock;
    std::string path;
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

class PyPart {
public:
    PyPart(SharedState stateIn, Part* partIn) : state(std::move(stateIn)), part(partIn) {}

    std::string Name() const
    {
        return Locked(state, [this](Package&) { return Utf8(part->GetName().text); });
    }

    std::string ContentType() const
    {
        return Locked(state, [this](Package&) { return Utf8(part->GetContentType()); });
    }

    std::uint32_t Size() const
    {
        return Locked(state, [this](Package&) { return part->GetSize(); });
    }

    py::list Relationships() const
    {
        return RelationshipRecords(Locked(state, [this](Package&) { return CopyRelationships(part->GetRelationships()); }));
    }

    // The data goes straight from the part's stream into the bytes object:
    // the part is held twice at most while it is read, as the stream's block
    // and as the bytes.
    py::bytes Read() const
    {
        std::string name;
        IStream* stream = Locked(state, [this, &name](Package&) {
            name = Utf8(part->GetName().text);
            return OpenStreamAtStart();
        });
        const std::string failure = "cannot read part " + name + " of " + state->path;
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

    // The token tree as `zedivi tokens --json` gives it, as a JSON text
    // (the Python side turns it into dicts).
    std::string TokensJson() const
    {
        std::string name;
        IStream* stream = Locked(state, [this, &name](Package&) {
            name = Utf8(part->GetName().text);
            return OpenStreamAtStart();
        });
        QString json;
        QString error = QStringLiteral("cannot read the part");
        bool ok = false;
        STATSTG stat {};
        if (stream && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))
            && stat.cbSize.QuadPart > static_cast<std::uint64_t>(zedivi_tool::kMaxTokenTreeJsonBytes)) {
            stream->Release();
            stream = nullptr;
            error = QStringLiteral("larger than %1 MiB, the most XML that tokens() reads")
                        .arg(zedivi_tool::kMaxTokenTreeJsonBytes >> 20);
        }
        if (stream) {
            py::gil_scoped_release release;
            zedivi_tool::PartStreamDevice device(stream);
            stream->Release();
            ok = zedivi_tool::TokenTreeJson(device, &json, &error);
            if (ok && device.Failed()) {
                ok = false;
                error = QStringLiteral("cannot read the part");
            }
        }
        if (!ok)
            throw std::runtime_error(name + ": " + error.toStdString());
        return json.toStdString();
    }

private:
    // The part's data stream at its start, with a reference for the caller,
    // or null; the caller holds the lock. The package keeps no data
    // (OpenTransientData): the stream is the caller's alone, and reading it
    // needs no lock.
    IStream* OpenStreamAtStart() const
    {
        IStream* stream = nullptr;
        if (FAILED(part->GetStream(&stream)) || !stream)
            return nullptr;
        LARGE_INTEGER start {};
        start.QuadPart = 0;
        if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
            stream->Release();
            return nullptr;
        }
        return stream;
    }

    // Reads exactly size bytes into data and finds the stream's end there.
    static bool ReadExactly(IStream& stream, char* data, Py_ssize_t size)
    {
        Py_ssize_t done = 0;
        while (done < size) {
            ULONG read = 0;
            const auto want = static_cast<ULONG>(std::min<Py_ssize_t>(size - done, Py_ssize_t(1) << 30));
            if (FAILED(stream.Read(data + done, want, &read)) || read == 0)
                return false;
            done += read;
        }
        char more = 0;
        ULONG read = 0;
        return SUCCEEDED(stream.Read(&more, 1, &read)) && read == 0;
    }

    SharedState state;
    Part* part;
};

class PyPackage {
public:
    explicit PyPackage(SharedState stateIn) : state(std::move(stateIn)) {}

    py::list Relationships() const
    {
        return RelationshipRecords(
            Locked(state, [](Package& package) { return CopyRelationships(package.GetRelationships()); }));
    }

    py::object GetPart(const std::string& name)
    {
        RejectNul(name, "part name");
        Part* part = Locked(state, [&name](Package& package) { return package.GetPart(Uri(Wide(name))); });
        if (!part)
            return py::none();
        return py::cast(PyPart(state, part));
    }

    std::vector<PyPart> Parts()
    {
        const std::vector<Part*> parts =
            Locked(state, [](Package& package) { return ruv::opc::WalkReachableParts(package).parts; });
        std::vector<PyPart> out;
        out.reserve(parts.size());
        for (Part* part : parts)
            out.emplace_back(state, part);
        return out;
    }

    py::object RelationshipByType(std::int32_t code)
    {
        std::vector<RelationshipCopy> found = Locked(state, [code](Package& package) {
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
            const std::lock_guard guard(state->lock);
            closing = std::move(state->package);
        }
    }

    std::string Path() const { return state->path; }

private:
    SharedState state;
};

PyPackage OpenPackage(const py::object& path)
{
    auto state = std::make_shared<PackageState>();
    state->path = py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
    const rvn::zel_wstring wide = WidePath(path);
    ruv::opc::OpenStatus status;
    {
        py::gil_scoped_release release;
        state->package = Package::Open(wide.c_str(), zedivi_tool::kToolOpenFlags, &status);
    }
    if (!state->package)
        throw OpenError(zedivi_tool::OpenFailureMessage(rvn::ToQString(wide), status).toStdString());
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

QStringList ToQStringList(const std::vector<std::string>& paths)
{
    QStringList out;
    for (const std::string& path : paths)
        out << QString::fromStdString(path);
    return out;
}

std::vector<std::string> FindDocuments(const std::vector<std::string>& paths, bool all)
{
    std::vector<std::string> out;
    for (const QString& file : zedivi_tool::CollectPackageFiles(ToQStringList(paths), all))
        out.push_back(file.toStdString());
    return out;
}

// The records of `zedivi scan` for paths (files, checked on jobs threads),
// each as its JSON line, in the order of paths.
std::vector<std::string> ScanBatch(const std::vector<std::string>& paths, int jobs)
{
    std::vector<QString> files;
    for (const std::string& path : paths)
        files.push_back(QString::fromStdString(path));
    std::vector<std::string> lines;
    lines.reserve(files.size());
    py::gil_scoped_release release;
    zedivi_tool::CheckFiles(files, std::max(jobs, 1), [&lines](zedivi_tool::CheckReport&& report) {
        zedivi_tool::JsonWriter writer(zedivi_tool::JsonStyle::Line);
        zedivi_tool::WriteReportJson(writer, report);
        lines.push_back(writer.Text().trimmed().toStdString());
    });
    return lines;
}

} // namespace

PYBIND11_MODULE(_zedivi, m)
{
    m.doc() = "Read Office Open XML packages with the zedivi library.";
    _zedivi_Initialize(nullptr);
    py::module_::import("atexit").attr("register")(py::cpp_function([] { _zedivi_Terminate(); }));

    py::register_exception<OpenError>(m, "Error", PyExc_OSError);

    py::class_<PyPart>(m, "Part")
        .def_property_readonly("name", &PyPart::Name)
        .def_property_readonly("content_type", &PyPart::ContentType)
        .def_property_readonly("size", &PyPart::Size)
        .def_property_readonly("relationships", &PyPart::Relationships)
        .def("read", &PyPart::Read, "The part's data as bytes.")
        .def("_tokens_json", &PyPart::TokensJson)
        .def("__repr__", [](const PyPart& p) { return "<zedivi.Part " + p.Name() + ">"; });

    py::class_<PyPackage>(m, "Package")
        .def_property_readonly("path", &PyPackage::Path)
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
    m.def("reltype", &Reltype, py::arg("text"), "(normalised text, code) of a relationship type; code -1 when unknown.");
    m.def("vocab", &Vocab, "Every (token, namespace URI, local name) of the registry, by token.");
}
