#pragma once

// What the package subcommands (inspect, cat, tokens, graph) share: opening
// a package with a one-line reason when it does not open, and the walk over
// the parts that relationships reach.

#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/uri/Uri.h>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

namespace zedivi_tool {

// How the tool opens every package: Strict documents read as transitional
// ones, and parts that keep no data (each read holds its part only while
// the stream lives, so reading every part holds one at a time).
inline constexpr unsigned int kToolOpenFlags = ruv::opc::OpenStrict | ruv::opc::OpenTransientData;

// Opens the package at path, reading Strict documents as transitional
// ones. When it does not open, writes the library's reason as the
// command's failure line and returns the empty owner; a package that the
// zip reader had to recover opens with a warning line.
rvn::OwnerPtr<ruv::opc::Package> OpenPackageOrExplain(const char* command, const QString& path);

// The one line that says why the package at path did not open.
QString OpenFailureMessage(const QString& path, const ruv::opc::OpenStatus& status);

// The library's phrase for the zip reader's detail (ruv::opc::Describe), or
// empty for Ok.
QString ArchiveDetailText(ruv::opc::ArchiveDetail detail);

// The library's walk of the parts reachable from the package (breadth
// first, each part once) and its listing of the entries nothing reaches.
// Part pointers stay owned by the package.
struct PackageWalk {
    std::vector<ruv::opc::Part*> parts;
    QStringList missing;      // resolved targets that name no entry, each once, in the order met
    QStringList unreferenced; // archive entries nothing reached, bookkeeping left out, each name once
};
PackageWalk WalkPackage(ruv::opc::Package& package);

// Whether the package's own relationships use the Strict form's types.
bool IsStrict(ruv::opc::Package& package);

// Whether an archive entry's name is a relationship part's: "_rels/.rels",
// "word/_rels/document.xml.rels".
bool IsRelationshipPartName(const QString& name);

// The package at path with its walk, for the commands that show all of it;
// the walk's part pointers live as long as package. When the package does
// not open, the reason is written as the command's failure line and package
// is the empty owner.
struct WalkedPackage {
    rvn::OwnerPtr<ruv::opc::Package> package;
    PackageWalk walk;
};
WalkedPackage OpenAndWalkPackage(const char* command, const QString& path);

// The part of name (leading "/" allowed, as GetPart accepts it), or null.
ruv::opc::Part* FindPart(ruv::opc::Package& package, const QString& name);

// Hands the part's data, read through its stream, to sink chunk by chunk.
// The first failure ends the reading and gives false: a stream that does
// not open or read, or a sink that returns false.
bool ReadPartData(ruv::opc::Part& part, const std::function<bool(const char* data, std::size_t size)>& sink);
// The same from wherever stream stands to its end.
bool ReadStreamData(IStream& stream, const std::function<bool(const char* data, std::size_t size)>& sink);
// A clone of the part's stream at its start, with a reference for the
// caller, or null: the part's own stream keeps its position (a check that
// reads it later still gets all the data), and every read gives all of it.
IStream* ClonedPartStream(ruv::opc::Part& part);

// The relationships of a map in its order.
std::vector<ruv::opc::Relationship*> RelationshipList(const ruv::opc::RelationshipMap& map);

QString Text(const rvn::zel_char* s);
QString Text(const ruv::opc::Uri& uri);

} // namespace zedivi_tool
