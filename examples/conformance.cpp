// conformance FILE: checks an opened package against the rules of the
// package format and prints each finding.
//
// Opening never depends on these rules: a package that opens is checked as
// it is. CheckConformance reads the package again from its archive, leaves
// it as it was, and hands back every breach as a finding: its stable id
// ("part-name-case", "missing-target", "unreferenced-entry", ...), the
// package format's requirement where one applies ("M1.12"), error or
// warning, the part or entry concerned and one sentence.

#include <zedivi/zedivi.h>

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: conformance FILE\n");
        return 2;
    }
    _zedivi_Initialize(nullptr);
    int status = 1;
    {
        const rvn::zel_wstring file = rvn::FromQString(QString::fromLocal8Bit(argv[1]));
        ruv::opc::OpenStatus opened;
        rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(file.c_str(), 0, &opened);
        if (!package) {
            std::printf("%s: cannot be opened (reason %d)\n", argv[1], static_cast<int>(opened.reason));
        } else {
            // 0 also extracts every entry to check that its data reads;
            // ConformanceSkipData leaves that out for a quicker look.
            const std::vector<ruv::opc::Finding> findings = ruv::opc::CheckConformance(*package, 0);
            int errors = 0;
            for (const ruv::opc::Finding& finding : findings) {
                const bool error = finding.severity == ruv::opc::FindingSeverity::Error;
                errors += error ? 1 : 0;
                std::printf("%s %s: %s: %s\n", error ? "error" : "warning",
                            qPrintable(rvn::ToQString(finding.id)),
                            finding.part.empty() ? "(package)" : qPrintable(rvn::ToQString(finding.part)),
                            qPrintable(rvn::ToQString(finding.message)));
            }
            std::printf("%s: %zu findings, %d errors\n", argv[1], findings.size(), errors);
            status = errors == 0 ? 0 : 1;
        }
    }
    _zedivi_Terminate();
    return status;
}
