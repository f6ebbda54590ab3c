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

#include "text/Text.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QString>
#include <QStringList>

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

// A path as the library takes it: os.fsencode gives the file name's bytes
// (a str's surrogate escapes back as the bytes they stand for), and the
// library's surrogate escapes carry the bytes that are not UTF-8, so every
// file name the OS gives opens.
rvn::zel_wstring WidePath(const py::object& path)
{
    const py::object bytes = py::module_::import("os").attr("fsencode")(path);
    return zedivi::text::Utf16FromPath(bytes.cast<std::string>());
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

py::dict RelationshipRecord(const Relationship& r)
{
    py::dict record;
    record["id"] = Utf8(r.GetId());
    record["type"] = Utf8(r.GetType());
    record["type_code"] = r.GetTypeCode();
    record["target"] = Utf8(r.GetTarget().text);
    record["resolved_target"] = Utf8(r.GetResolvedTarget().text);
    record["source"] = Utf8(r.GetSource().text);
    record["external"] = r.IsExternal() != 0;
    return record;
}

py::list RelationshipRecords(const RelationshipMap& map)
{
    py::list out;
    for (const auto& [id, relationship] : map)
        out.append(RelationshipRecord(*relationship));
    return out;
}

class PyPart {
public:
    PyPart(SharedState stateIn, Part* partIn) : state(std::move(stateIn)), part(partIn) {}

    std::string Name() const
    {
        Check();
        return Utf8(part->GetName().text);
    }

    std::string ContentType() const
    {
        Check();
        return Utf8(part->GetContentType());
    }

    std::uint32_t Size() const
    {
        Check();
        const std::lock_guard guard(state->lock);
        return part->GetSize();
    }

    py::list Relationships() const
    {
        Check();
        return RelationshipRecords(part->GetRelationships());
    }

    py::bytes Read() const
    {
        Check();
        std::string data;
        bool ok = false;
        {
            py::gil_scoped_release release;
            const std::lock_guard guard(state->lock);
            ok = ReadAll(data);
        }
        if (!ok)
            throw std::runtime_error("cannot read part " + Name() + " of "
                                     + zedivi::text::Utf8FromUtf16Replacing(zedivi::text::Utf16FromPath(state->path)));
        return py::bytes(data);
    }

    // The token tree as `zedivi tokens --json` gives it, as a JSON text
    // (the Python side turns it into dicts).
    std::string TokensJson() const
    {
        Check();
        QString json;
        QString error;
        bool ok = false;
        {
            py::gil_scoped_release release;
            const std::lock_guard guard(state->lock);
            IStream* stream = OpenClonedStream();
            if (stream) {
                zedivi_tool::PartStreamDevice device(stream);
                stream->Release();
                ok = zedivi_tool::TokenTreeJson(device, &json, &error);
                if (ok && device.Failed()) {
                    ok = false;
                    error = QStringLiteral("cannot read the part");
                }
            } else {
                error = QStringLiteral("cannot read the part");
            }
        }
        if (!ok)
            throw std::runtime_error(Name() + ": " + error.toStdString());
        return json.toStdString();
    }

private:
    void Check() const
    {
        if (!state->package)
            throw std::runtime_error("the package is closed");
    }

    // A clone of the part's stream at its start, with a reference for the
    // caller, or null: the part's own stream keeps its position, and every
    // read gives all the data.
    IStream* OpenClonedStream() const
    {
        IStream* shared = nullptr;
        if (FAILED(part->GetStream(&shared)) || !shared)
            return nullptr;
        IStream* stream = nullptr;
        const HRESULT cloned = shared->Clone(&stream);
        shared->Release();
        if (FAILED(cloned) || !stream)
            return nullptr;
        LARGE_INTEGER start {};
        start.QuadPart = 0;
        if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
            stream->Release();
            return nullptr;
        }
        return stream;
    }

    bool ReadAll(std::string& data) const
    {
        IStream* stream = OpenClonedStream();
        if (!stream)
            return false;
        const bool ok = zedivi_tool::ReadStreamData(*stream, [&data](const char* bytes, std::size_t size) {
            data.append(bytes, size);
            return true;
        });
        stream->Release();
        return ok;
    }

    SharedState state;
    Part* part;
};

class PyPackage {
public:
    explicit PyPackage(SharedState stateIn) : state(std::move(stateIn)) {}

    py::list Relationships() const
    {
        return RelationshipRecords(Opened().GetRelationships());
    }

    py::object GetPart(const std::string& name)
    {
        Part* part = nullptr;
        {
            py::gil_scoped_release release;
            const std::lock_guard guard(state->lock);
            part = Opened().GetPart(Uri(Wide(name)));
        }
        if (!part)
            return py::none();
        return py::cast(PyPart(state, part));
    }

    std::vector<PyPart> Parts()
    {
        std::vector<Part*> parts;
        {
            py::gil_scoped_release release;
            const std::lock_guard guard(state->lock);
            parts = ReachableParts(Opened());
        }
        std::vector<PyPart> out;
        out.reserve(parts.size());
        for (Part* part : parts)
            out.emplace_back(state, part);
        return out;
    }

    py::object RelationshipByType(std::int32_t code)
    {
        Relationship* r = Opened().GetRelationshipByType(static_cast<ruv::opc::RelationshipType>(code), nullptr);
        if (!r)
            return py::none();
        return RelationshipRecord(*r);
    }

    void Close()
    {
        const std::lock_guard guard(state->lock);
        state->package = rvn::OwnerPtr<Package>();
    }

    py::object Path() const { return py::module_::import("os").attr("fsdecode")(py::bytes(state->path)); }

private:
    Package& Opened() const
    {
        if (!state->package)
            throw std::runtime_error("the package is closed");
        return *state->package;
    }

    static std::vector<Part*> ReachableParts(Package& package)
    {
        return ruv::opc::WalkReachableParts(package).parts;
    }

    SharedState state;
};

PyPackage OpenPackage(const py::object& path)
{
    auto state = std::make_shared<PackageState>();
    state->path = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    const rvn::zel_wstring wide = WidePath(path);
    ruv::opc::OpenStatus status;
    {
        py::gil_scoped_release release;
        state->package = Package::Open(wide.c_str(), ruv::opc::OpenStrict, &status);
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
