// Every file of the shared corpus of real documents that zip tools list:
// opened and walked (every internal relationship target, breadth-first,
// every stream read). Files that do not open are reported, not failed:
// some are damaged on purpose.

#include "PackageFixture.h"

#include <QUrl>

#include <set>
#include <sstream>

using namespace ruv::opc;
using namespace opc_test;
using zedivi_test::Utf8;

namespace {

TEST(Corpus, EveryListedPackageOpensOrFailsCleanlyAndWalks)
{
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real documents beside the repository";
    const std::vector<zedivi_test::CorpusRow> rows = zedivi_test::ListedCorpusRows(corpus);
    ASSERT_FALSE(rows.empty());

    std::size_t opened = 0;
    std::size_t parts = 0;
    std::vector<std::string> failed;
    for (const zedivi_test::CorpusRow& row : rows) {
        const std::string path = corpus + "/" + row.file;
        auto package = Package::Open(W(path.c_str()).c_str(), 0);
        if (!package) {
            failed.push_back(row.file + (row.notes.empty() ? "" : "  [" + row.notes + "]"));
            continue;
        }
        ++opened;
        const Walk walk = WalkPackage(*package);
        parts += walk.parts.size();
        // The main part of a document that opened is where a reader starts.
        if (package->GetRelationshipByType(RelOfficeDocument, nullptr)) {
            EXPECT_FALSE(walk.parts.empty()) << row.file;
        }
        package->Close();
    }
    std::ostringstream report;
    report << opened << " of " << rows.size() << " packages opened, " << parts << " parts read";
    for (const std::string& f : failed)
        report << "\n  did not open: " << f;
    std::printf("%s\n", report.str().c_str());
    RecordProperty("opened", static_cast<int>(opened));
    RecordProperty("failed", static_cast<int>(failed.size()));
    // Most real documents must open; the rest are the corpus's damaged ones.
    EXPECT_GE(opened * 10, rows.size() * 9) << report.str();
}

// What RFC 3986 makes of a target, by Qt's resolver rather than the
// library's: the part name it designates with its escapes decoded, or ""
// when it designates no name in the package (a scheme or host of its own,
// or the package's root).
std::string IndependentlyResolved(const std::string& source, const std::string& target)
{
    const QUrl base(QStringLiteral("zedivi-package:///") + QString::fromStdString(source));
    const QUrl resolved = base.resolved(QUrl(QString::fromStdString(target)));
    if (resolved.scheme() != base.scheme() || !resolved.host().isEmpty())
        return std::string();
    QString path = resolved.path(QUrl::FullyDecoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.toStdString();
}

// No target of a package that opened is missing when the archive holds the
// entry that resolution designates: fragments, dot segments and escapes
// included. The targets of each kind met are counted in the output.
TEST(Corpus, NoTargetIsMissingThatResolutionFinds)
{
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real documents beside the repository";
    std::size_t fragments = 0;
    std::size_t dotSegments = 0;
    std::size_t escapes = 0;
    std::size_t checked = 0;
    for (const zedivi_test::CorpusRow& row : zedivi_test::ListedCorpusRows(corpus)) {
        auto package = Package::Open(W((corpus + "/" + row.file).c_str()).c_str(), 0);
        if (!package)
            continue;
        std::set<std::string> entries;
        for (const ArchiveEntry& entry : ListPackageEntries(*package).entries)
            entries.insert(Utf8(entry.name));
        const ReachableParts reachable = WalkReachableParts(*package);
        const auto check = [&](const std::string& source, const RelationshipMap& relationships) {
            for (const auto& [id, r] : relationships) {
                if (r->IsExternal())
                    continue;
                const std::string target = Utf8(r->GetTarget().text);
                fragments += target.find('#') != std::string::npos;
                dotSegments += target.find("./") != std::string::npos;
                escapes += target.find('%') != std::string::npos;
                const std::string expected = IndependentlyResolved(source, target);
                if (expected.empty() || !entries.count(expected))
                    continue;
                ++checked;
                Part* part = package->GetPart(r->GetResolvedTarget());
                EXPECT_TRUE(part && Utf8(part->GetName().text) == expected)
                    << row.file << ": " << (source.empty() ? "the package" : source) << " " << Utf8(id) << " -> "
                    << target << " resolves to " << Utf8(r->GetResolvedTarget().text) << ", not the entry "
                    << expected;
            }
        };
        check(std::string(), package->GetRelationships());
        for (Part* part : reachable.parts)
            check(Utf8(part->GetName().text), part->GetRelationships());
        for (const rvn::zel_wstring& missing : reachable.missing)
            EXPECT_FALSE(entries.count(Utf8(missing))) << row.file << ": " << Utf8(missing) << " is listed missing";
        package->Close();
    }
    std::printf("%zu targets found as resolution says; %zu with a fragment, %zu with dot segments, %zu with escapes\n",
                checked, fragments, dotSegments, escapes);
    EXPECT_GT(checked, 0u);
}

} // namespace
