// zedivi graph FILE: the package's relationship graph in Graphviz DOT, or
// drawn by Graphviz as SVG or PNG, with filters that keep large packages
// readable.

#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"
#include <zedivi/check/PackageView.h>
#include <zedivi/check/Readable.h>

#include <zedivi/opc/PackageWalk.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <optional>
#include <set>

namespace zedivi_tool {

namespace {

using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;

// Turns the relationships of an opened package into a graph and writes it as DOT, as JSON or as an
// image drawn by Graphviz. RunGraph parses the options, opens and walks the package and builds a
// GraphWriter, whose constructor names the parts, measures their depths and gathers the edges the
// filters keep, in that order because the last step reads the results of the first two. Dot and
// Json merely print those tables, so both show the same nodes and edges. Render takes the DOT
// text, and WriteOutput comes last, so a failed drawing leaves an existing output file untouched.
const char* const kName = "graph";

// The defaults are what the command does without options; ParseGraphOptions replaces depth, format
// and output only when their option was given. GraphWriter keeps a reference to this struct, so it
// must outlive the writer.
struct GraphOptions {
    bool contentTypes = true;
    bool cluster = false;
    int depth = -1;      // -1: no limit
    QStringList types;   // empty: every type
    QString format = QStringLiteral("dot");
    QString output;      // empty: standard output
    bool json = false;
};

// Text inside a DOT double-quoted string; label lines are joined with the
// DOT escape "\n" afterwards, so a backslash of the text must not start one.
QString DotEscaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // The text a"b\c becomes a\"b\\c, so a quote cannot end the string early.
        if (c == u'"' || c == u'\\')
            out += u'\\';
        // A line break inside a name becomes a space; the breaks between label lines are added by
        // Label.
        if (c == u'\n' || c == u'\r')
            out += u' ';
        else
            out += c;
    }
    return out;
}

// Escapes the lines one by one and joins them afterwards. Escaping the joined text instead would
// double the backslash of the separator and show it as text. The result includes its surrounding
// quotes, so callers put it straight after "label=".
QString Label(const QStringList& lines)
{
    QStringList escaped;
    for (const QString& line : lines)
        escaped << DotEscaped(line);
    return u'"' + escaped.join(QStringLiteral("\\n")) + u'"';
}

// "ppt/slides/slide1.xml" gives "ppt/slides", then "ppt", then the empty string. Each result is
// shorter than its input, which is what ends the climb through the ancestors in ClusteredNodes.
QString FolderOf(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    return slash < 0 ? QString() : name.left(slash);
}

QString FileOf(const QString& name)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name. It works on folder
    // paths too: "ppt/slides" gives "slides", the label of a cluster.
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// A relationship of one of the wanted types: the type's last segment or the
// whole URI, in any letter case.
bool TypeWanted(const QStringList& types, const QString& type)
{
    if (types.isEmpty())
        return true;
    for (const QString& t : types) {
        // The wanted types were trimmed by ParseGraphOptions, so for the whole URI just the
        // package's own text still needs trimming.
        if (t.compare(ShortTypeName(type), Qt::CaseInsensitive) == 0 || t.compare(type.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A drawn relationship: from and to are node ids ("root", "p3" for the
// fourth part of the walk, "m0" for a missing target, "e0" for an external
// one).
struct GraphEdge {
    QString from;
    QString to;
    QString id;
    // Json writes it whole; Dot shortens it to the last segment for the edge label.
    QString type; // the full URI
    bool external = false;
};

class GraphWriter {
public:
    // Copies the path but keeps references to the package, the walk and the options, which must
    // all live as long as the writer.
    GraphWriter(Package& package, const QString& path, const PackageWalk& walk, const GraphOptions& options)
        : package_(package), path_(path), walk_(walk), options_(options)
    {
        // A node's number is its place in the walk, whether or not it is drawn later. Filters
        // therefore leave gaps: if the second of three parts is dropped, p0 and p2 remain.
        for (std::size_t i = 0; i < walk.parts.size(); ++i)
            partNodes_[walk.parts[i]] = QStringLiteral("p%1").arg(i);
        // Must come before CollectEdges, which looks depths up with operator[]: a part not yet
        // measured would be entered at depth 0 and pass any limit.
        MeasureDepths();
        CollectEdges();
    }

    // The graph in Graphviz DOT.
    QString Dot() const
    {
        QString edges;
        for (const GraphEdge& e : edges_) {
            // The four values go in through one arg call, which substitutes them in a single pass.
            // With chained calls a "%1" inside a label would be taken for a placeholder.
            edges += QStringLiteral("  %1 -> %2 [label=%3%4];\n")
                         .arg(e.from, e.to, Label({ShortTypeName(e.type)}),
                              e.external ? QStringLiteral(", style=dashed") : QString());
        }

        QString dot = QStringLiteral(
            "digraph package {\n"
            "  rankdir=LR;\n"
            "  graph [fontname=\"Helvetica\", fontsize=10];\n"
            "  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n"
            "  edge [fontname=\"Helvetica\", fontsize=9];\n");
        // The package node is written whatever the filters say, so a graph without edges still has
        // this one node.
        dot += QStringLiteral("  root [label=%1, shape=folder, style=bold];\n")
                   .arg(Label({QStringLiteral("package"), QFileInfo(path_).fileName()}));
        // Nodes by folder, so that --cluster can draw each folder as a box,
        // and in the natural order of their names (slide2 before slide10).
        std::map<QString, std::vector<std::pair<QString, QString>>> named;
        // Groups finished node statements by folder, next to the full name they are sorted by.
        // With --cluster the label holds just the file name, so the name could not be recovered
        // from the statement.
        for (Part* part : walk_.parts) {
            // A part no kept edge touches is left out; otherwise --depth and --type would leave
            // loose boxes behind.
            if (!drawn_.count(partNodes_.at(part)))
                continue;
            const QString name = Text(part->GetName());
            QStringList lines = {options_.cluster ? FileOf(name) : name};
            if (options_.contentTypes)
                lines << Text(part->GetContentType());
            named[FolderOf(name)].emplace_back(name, QStringLiteral("%1 [label=%2];").arg(partNodes_.at(part), Label(lines)));
        }
        // These need no check against drawn_, since EdgesFrom creates such a node only when it is
        // about to add an edge to it. A missing target is filed under the folder its name gives,
        // beside the parts that do exist there.
        for (auto it = missingNodes_.cbegin(); it != missingNodes_.cend(); ++it) {
            const QString& name = it.key();
            named[FolderOf(name)].emplace_back(
                name, QStringLiteral("%1 [label=%2, style=dotted];")
                          .arg(it.value(), Label({options_.cluster ? FileOf(name) : name, QStringLiteral("(missing)")})));
        }
        std::map<QString, QStringList> byFolder;
        for (auto& [folder, nodes] : named) {
            // Sorts by full name; equal names keep the order they were added in, parts before
            // missing targets.
            std::stable_sort(nodes.begin(), nodes.end(),
                             [](const auto& x, const auto& y) { return NaturalLess(x.first, y.first); });
            for (const auto& node : nodes)
                byFolder[folder] << node.second;
        }
        dot += options_.cluster ? ClusteredNodes(byFolder) : FlatNodes(byFolder);
        // Graphviz draws a subgraph as a box when its name begins with "cluster". This one ends in
        // a word, so it cannot clash with the numbered names from ClusteredNodes.
        if (!externalNodes_.isEmpty()) {
            dot += QStringLiteral(
                "  subgraph cluster_external {\n"
                "    label=\"external\";\n"
                "    style=dashed;\n");
            for (auto it = externalNodes_.cbegin(); it != externalNodes_.cend(); ++it)
                dot += QStringLiteral("    %1 [label=%2, shape=note];\n").arg(it.value(), Label({it.key()}));
            dot += QStringLiteral("  }\n");
        }
        dot += edges;
        dot += QStringLiteral("}\n");
        return dot;
    }

    // The graph as one JSON object: path, nodes (id, kind: package, part,
    // missing or external, name; contentType for a part) and edges (from,
    // to, id, type).
    QString Json() const
    {
        JsonWriter w(JsonStyle::Pretty);
        w.BeginObject().Member(u"path", path_);
        w.Key(u"nodes").BeginArray();
        // Leaves the object open so that a part can add its contentType; whoever calls it must
        // follow with EndObject.
        const auto node = [&w](const QString& id, const char* kind, const QString& name) {
            w.BeginObject().Member(u"id", id).Member(u"kind", kind).Member(u"name", name);
        };
        node(QStringLiteral("root"), "package", QStringLiteral("/"));
        w.EndObject();
        // Parts come in walk order here, not grouped by folder and sorted as in Dot, but the same
        // drawn_ test picks them.
        for (Part* part : walk_.parts) {
            const QString& id = partNodes_.at(part);
            if (!drawn_.count(id))
                continue;
            node(id, "part", Text(part->GetName()));
            w.Member(u"contentType", Text(part->GetContentType())).EndObject();
        }
        for (auto it = missingNodes_.cbegin(); it != missingNodes_.cend(); ++it) {
            node(it.value(), "missing", it.key());
            w.EndObject();
        }
        for (auto it = externalNodes_.cbegin(); it != externalNodes_.cend(); ++it) {
            node(it.value(), "external", it.key());
            w.EndObject();
        }
        w.EndArray();
        w.Key(u"edges").BeginArray();
        // There is no member for external edges: "to" names a node whose kind already says so.
        for (const GraphEdge& e : edges_)
            w.BeginObject().Member(u"from", e.from).Member(u"to", e.to).Member(u"id", e.id).Member(u"type", e.type).EndObject();
        w.EndArray();
        w.EndObject();
        return w.Text();
    }

private:
    // The relationships that the options keep, from the package outwards.
    void CollectEdges()
    {
        // The package itself counts as depth 0, so its missing and external targets lie at depth
        // 1.
        EdgesFrom(QStringLiteral("root"), 0, package_.GetRelationships());
        // Goes through the whole walk rather than following kept edges. With --type, a part
        // reached only through other types still contributes its wanted relationships, so pieces
        // of the graph may be unconnected to the root.
        for (Part* part : walk_.parts) {
            // A part exactly at the limit is still asked for its edges, because they may lead to
            // parts at the same depth or nearer. With --depth 1, a link between two of the
            // package's own targets is kept.
            if (Within(depths_[part]))
                EdgesFrom(partNodes_[part], depths_[part], part->GetRelationships());
        }
    }

    // Each part's depth as the library's walk measures it.
    void MeasureDepths()
    {
        // A visitor local to this function that writes straight into depths_ through its
        // reference; WalkPackage calls OnPart with the depth to store.
        class Depths final : public ruv::opc::PackageVisitor {
        public:
            explicit Depths(std::map<Part*, int>& depths) : of_(depths) {}
            void OnPart(Part& part, int depth) override { of_[&part] = depth; }

        private:
            std::map<Part*, int>& of_;
        } depths(depths_);
        ruv::opc::WalkPackage(package_, depths);
    }

    // The limit is inclusive and a negative one means none. With --depth 0 even the package's
    // external targets, at 0 + 1, fall outside.
    bool Within(int depth) const { return options_.depth < 0 || depth <= options_.depth; }

    // Folders follow the map's string order, with the empty folder first; the nodes inside them
    // arrive already sorted by Dot.
    static QString FlatNodes(const std::map<QString, QStringList>& byFolder)
    {
        QString text;
        for (const auto& [folder, nodes] : byFolder) {
            for (const QString& node : nodes)
                text += QStringLiteral("  ") + node + u'\n';
        }
        return text;
    }

    // One cluster per folder, nested as the folders are ("ppt/slides"
    // inside "ppt"), labelled with the folder's own name. Each folder is
    // reached once: its ancestors are added only until one already known,
    // and the clusters are written by one walk over the folder tree.
    static QString ClusteredNodes(const std::map<QString, QStringList>& byFolder)
    {
        struct Folder {
            QString path;
            // Indices rather than pointers, since the vector of folders grows while the tree is
            // built and may move its elements.
            std::vector<std::size_t> children; // in order of their paths
        };
        std::vector<Folder> folders {{QString(), {}}}; // 0: the top, ""
        std::unordered_map<QString, std::size_t> index {{QString(), 0}};
        // Climbs from each folder to its ancestors. Given "ppt/slides", it adds that as 1 and
        // "ppt" as 2, links 1 under 2, and after the loop links 2 under the top. Given "ppt/theme"
        // next, it adds 3, finds "ppt" known, links 3 under 2 and stops. The empty folder skips
        // the loop and links nothing.
        for (const auto& [folder, nodes] : byFolder) {
            std::size_t child = 0;
            bool linked = true;
            for (QString f = folder; !f.isEmpty(); f = FolderOf(f)) {
                // folders.size() is the index the new folder is about to get, so the push_back
                // must follow at once to keep index and folders in step.
                const auto [it, added] = index.emplace(f, folders.size());
                if (added)
                    folders.push_back({f, {}});
                if (!linked)
                    folders[it->second].children.push_back(child);
                child = it->second;
                // A folder just added still needs a link from its parent, made on the next turn or
                // after the loop. One found in the index was linked when it was first added, so
                // the climb can end there.
                linked = !added;
                if (linked)
                    break;
            }
            if (!linked)
                folders[0].children.push_back(child);
        }
        // Reorders just the child lists. The folders vector itself must keep its order, because
        // the children are positions in it.
        for (Folder& f : folders)
            std::sort(f.children.begin(), f.children.end(),
                      [&folders](std::size_t x, std::size_t y) { return folders[x].path < folders[y].path; });

        QString text;
        // Nodes without a folder belong to the top, which gets no box of its own.
        if (const auto top = byFolder.find(QString()); top != byFolder.end()) {
            for (const QString& node : top->second)
                text += QStringLiteral("  ") + node + u'\n';
        }
        // Depth first without recursion: a folder's cluster opens when it is
        // reached and closes once its last child folder has closed.
        struct Open {
            std::size_t folder;
            std::size_t next; // the next child to visit
        };
        // The bottom entry is the top folder, which opens no cluster; hence the check for a size
        // above 1 before a closing brace is written.
        std::vector<Open> stack {{0, 0}};
        int cluster = 0;
        while (!stack.empty()) {
            Open& open = stack.back();
            const Folder& folder = folders[open.folder];
            // A cluster opened with n entries on the stack is closed while its own entry makes n +
            // 1, so the minus one gives both braces the same indent.
            if (open.next == folder.children.size()) {
                if (stack.size() > 1)
                    text += Indent(stack.size() - 1) + QStringLiteral("}\n");
                stack.pop_back();
                continue;
            }
            // Advances next before the push_back at the end of the turn. That call may move the
            // stack's storage and leave the reference open dangling, so nothing may use it
            // afterwards.
            const std::size_t childIndex = folder.children[open.next++];
            const Folder& child = folders[childIndex];
            const QString indent = Indent(stack.size());
            // The running number keeps subgraph names unique even where folders share a name, such
            // as "ppt/_rels" and "word/_rels".
            text += QStringLiteral("%1subgraph cluster_%2 {\n").arg(indent).arg(cluster++);
            text += QStringLiteral("%1  label=%2;\n").arg(indent, Label({FileOf(child.path) + u'/'}));
            text += QStringLiteral("%1  style=rounded;\n").arg(indent);
            // A folder may hold nothing but other folders, like "ppt" when only "ppt/slides" has
            // nodes. It then has no entry here, yet its box is still drawn.
            if (const auto it = byFolder.find(child.path); it != byFolder.end()) {
                for (const QString& node : it->second)
                    text += indent + QStringLiteral("  ") + node + u'\n';
            }
            stack.push_back({childIndex, 0});
        }
        return text;
    }

    // Two spaces a level, down to kMostIndentedLevel: folders nested
    // thousands deep would otherwise make the text grow with the square of
    // their depth.
    static QString Indent(std::size_t level)
    {
        // Level 3 gives 6 spaces, and levels from 32 on give 64. The indent is for human readers;
        // the braces carry the nesting.
        return QString(2 * static_cast<qsizetype>(std::min<std::size_t>(level, kMostIndentedLevel)), u' ');
    }
    static constexpr std::size_t kMostIndentedLevel = 32;

    // Adds the kept relationships of one source, which lies at the given depth. Both filters run
    // before NodeFor, so a dropped relationship leaves no node behind.
    void EdgesFrom(const QString& from, int depth, const RelationshipMap& relationships)
    {
        for (const Relationship* r : RelationshipsInNaturalOrder(relationships)) {
            const QString type = Text(r->GetType());
            if (!TypeWanted(options_.types, type))
                continue;
            QString to;
            if (r->IsExternal()) {
                if (!Within(depth + 1))
                    continue;
                to = NodeFor(externalNodes_, QStringLiteral("e"), Text(r->GetTarget()));
            } else {
                const QString target = Text(r->GetResolvedTarget());
                Part* part = FindPart(package_, target);
                // A part is judged by its own measured depth, not by the source's plus one. With a
                // limit of 2, a link from depth 2 back to a part at depth 1 stays, though 2 + 1
                // would exceed the limit. A missing target has no measured depth and counts as one
                // step beyond its source.
                if (!Within(part ? depths_[part] : depth + 1))
                    continue;
                to = part ? partNodes_[part] : NodeFor(missingNodes_, QStringLiteral("m"), target);
            }
            edges_.push_back({from, to, Text(r->GetId()), type, r->IsExternal() != 0});
            Draw(from, to);
        }
    }

    void Draw(const QString& from, const QString& to)
    {
        drawn_.insert(from);
        drawn_.insert(to);
    }

    // Returns the node for a key, creating it on first use, so two relationships to the same
    // target share one node. The number is the map's size before the insertion: m0, then m1. The
    // map iterates by key, so the numbers may appear out of order in the output.
    static QString NodeFor(QMap<QString, QString>& nodes, const QString& prefix, const QString& key)
    {
        auto it = nodes.find(key);
        if (it == nodes.end())
            it = nodes.insert(key, prefix + QString::number(nodes.size()));
        return it.value();
    }

    Package& package_;
    const QString path_;
    const PackageWalk& walk_;
    const GraphOptions& options_;
    // Holds all parts of the walk, drawn or not; drawn_ tells which to print.
    std::map<Part*, QString> partNodes_;
    std::map<Part*, int> depths_;          // steps from the package
    std::vector<GraphEdge> edges_;         // in the order drawn
    std::set<QString> drawn_;              // nodes some drawn edge touches
    QMap<QString, QString> missingNodes_;  // resolved target -> node
    QMap<QString, QString> externalNodes_; // target as written -> node
};

const char* const kInstallGraphviz =
    "Graphviz's 'dot' is not installed (Debian and Ubuntu: apt-get install graphviz; "
    "others: https://graphviz.org/download/); without --format the graph is printed as DOT";

// The DOT drawn by Graphviz into format, or the reason it was not.
std::optional<QByteArray> Render(const QString& dot, const QString& format, QString* why)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dot"));
    if (program.isEmpty()) {
        *why = QString::fromUtf8(kInstallGraphviz);
        return std::nullopt;
    }
    QProcess process;
    // The arguments are passed as a list, without a shell, so a program path containing spaces
    // needs no quoting.
    process.start(program, {QStringLiteral("-T") + format});
    if (!process.waitForStarted()) {
        *why = QStringLiteral("cannot run %1: %2").arg(program, process.errorString());
        return std::nullopt;
    }
    process.write(dot.toUtf8());
    // dot reads its input up to the end of the stream; without closing the channel it would keep
    // waiting and the loop below would not end.
    process.closeWriteChannel();
    QByteArray drawn;
    // Reads while the program runs and without a time limit, as a large graph can take long to lay
    // out. Waiting also lets QProcess pass on the input it has buffered.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(-1);
        drawn += process.readAllStandardOutput();
    }
    // Collects what arrived between the last read and the program's end.
    drawn += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Just the first line of the error output is kept, to fit a one-line message; if there is
        // none, the exit status stands in.
        const QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        *why = QStringLiteral("Graphviz failed: %1").arg(message.isEmpty() ? QStringLiteral("exit status %1").arg(process.exitCode()) : message);
        return std::nullopt;
    }
    return drawn;
}

bool WriteOutput(const QString& output, const QByteArray& bytes, QString* why)
{
    if (output.isEmpty()) {
        // A short write counts as failure, so output cut off by a full disk is not reported as
        // success.
        if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout)
            != static_cast<std::size_t>(bytes.size())) {
            *why = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *why = QStringLiteral("cannot write %1: %2").arg(output, file.errorString());
        return false;
    }
    return true;
}

// The graph's options, through the parser every command shares; 0, or the
// usage status after its error line.
int ParseGraphOptions(const QStringList& args, GraphOptions* options, QStringList* files)
{
    // Each entry gives an option's name, its other spelling if it has one, and whether it takes a
    // value.
    const auto parsed = ParseOptions(kName, args,
                                     {{"--no-content-types"}, {"--cluster"}, {"--depth", nullptr, true},
                                      {"--type", nullptr, true}, {"--format", nullptr, true},
                                      {"-o", "--output", true}, {"--json"}});
    if (!parsed)
        return 2;
    options->contentTypes = !parsed->Has("--no-content-types");
    options->cluster = parsed->Has("--cluster");
    options->json = parsed->Has("--json");
    if (parsed->Has("--depth")) {
        bool ok = false;
        const int depth = parsed->Value("--depth").toInt(&ok);
        // Refusing negative numbers keeps -1 free to mean "no limit".
        if (!ok || depth < 0)
            return UsageError(kName, QStringLiteral("--depth takes a number of steps, 0 or more"));
        options->depth = depth;
    }
    for (const QString& value : parsed->Values("--type")) {
        const QString type = value.trimmed();
        // A blank value would still make the list non-empty, and so turn the filter on.
        if (type.isEmpty())
            return UsageError(kName, QStringLiteral("--type takes a relationship type"));
        options->types << type;
    }
    if (parsed->Has("--format")) {
        const QString format = parsed->Value("--format");
        if (format != QStringLiteral("dot") && format != QStringLiteral("svg") && format != QStringLiteral("png"))
            return UsageError(kName, QStringLiteral("--format takes dot, svg or png"));
        options->format = format;
        // json was set above, so the conflict is found in whichever order the two options were
        // typed. --json with --format dot is accepted and prints JSON.
        if (options->json && format != QStringLiteral("dot"))
            return UsageError(kName, QStringLiteral("--json is the graph as data; it cannot be drawn as %1").arg(format));
    }
    if (parsed->Has("-o")) {
        options->output = parsed->Value("-o");
        // An empty name must be refused here because WriteOutput takes it to mean standard output.
        if (options->output.isEmpty())
            return UsageError(kName, QStringLiteral("-o takes a file name"));
    }
    *files = parsed->Operands();
    return 0;
}

int RunGraph(const QStringList& args)
{
    GraphOptions options;
    QStringList files;
    if (const int status = ParseGraphOptions(args, &options, &files))
        return status;
    if (files.size() != 1)
        return UsageError(kName, QStringLiteral("expected one FILE"));
    const QString& path = files.front();
    const WalkedPackage opened = OpenAndWalkPackage(kName, path);
    if (!opened.package)
        return 1;
    // Declared after opened and options, and so destroyed before them, as its references require.
    const GraphWriter graph(*opened.package, path, opened.walk, options);
    const QString dot = options.json ? graph.Json() : graph.Dot();
    QByteArray bytes = dot.toUtf8();
    QString why;
    // With --json the variable dot holds JSON text, which must not reach Graphviz.
    if (!options.json && options.format != QStringLiteral("dot")) {
        std::optional<QByteArray> drawn = Render(dot, options.format, &why);
        if (!drawn)
            return Failure(kName, why);
        bytes = *drawn;
    }
    if (!WriteOutput(options.output, bytes, &why))
        return Failure(kName, why);
    return 0;
}

} // namespace

// Ties the name, the summary and the usage text to RunGraph. An option added to the text must also
// be added to the list in ParseGraphOptions, which decides what is accepted.
ZEDIVI_COMMAND({kName, "draw a package's relationship graph (Graphviz DOT, SVG, PNG)",
                "usage: zedivi graph [OPTIONS] FILE\n"
                "\n"
                "Prints the relationship graph of the package FILE in Graphviz DOT:\n"
                "the package and every part reached as nodes (name and content type),\n"
                "each relationship as an edge labelled with the last segment of its\n"
                "type, targets missing from the archive dotted, and external targets,\n"
                "as written, in a dashed cluster of their own.\n"
                "\n"
                "  --no-content-types  nodes show the part name only\n"
                "  --cluster           parts grouped in a box per folder (nested as the\n"
                "                      folders are), each named by its file name\n"
                "  --depth N           only what lies at most N relationships from the\n"
                "                      package (1: the package's own targets)\n"
                "  --type T            only relationships of type T: the last segment\n"
                "                      (slideLayout) or the whole URI, any letter case;\n"
                "                      may be given more than once\n"
                "  --format F          dot (the default), or svg or png drawn by Graphviz's\n"
                "                      'dot' program, which must be installed\n"
                "  -o, --output FILE   write to FILE instead of standard output\n"
                "  --json              the graph as one JSON object: path, nodes (id, kind:\n"
                "                      package, part, missing or external, name, and a\n"
                "                      part's contentType) and edges (from, to, id, and the\n"
                "                      type's full URI); --depth and --type apply\n"
                "\n"
                "For example, a readable picture of a large deck:\n"
                "\n"
                "  zedivi graph --cluster --no-content-types --format svg -o deck.svg deck.pptx\n",
                &RunGraph});

} // namespace zedivi_tool
