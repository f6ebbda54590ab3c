// open_package FILE...: opens each file and says whether it is a package,
// and when it is not, why.
//
// Package::Open with an OpenStatus record fills it on failure and on
// success alike: the step that failed, the reason, the archive entry
// concerned, the zip reader's own detail and, for XML, where the parser
// stopped. It never throws; running out of memory is one more reason.
// ruv::opc::Describe says all of it in one line.

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/xmlfx/Library.h>

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    _zedivi_Initialize(nullptr);
    int opened = 0;
    for (int i = 1; i < argc; ++i) {
        const rvn::zel_wstring file = rvn::FromQString(QString::fromLocal8Bit(argv[i]));
        ruv::opc::OpenStatus status;
        rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(file.c_str(), 0, &status);
        if (package) {
            // An archive whose directory was unusable may still open from
            // the entries found in its data; the detail says so.
            const bool recovered = status.archive == ruv::opc::ArchiveDetail::Recovered;
            std::printf("%s: opened, %zu package relationships%s\n", argv[i], package->GetRelationships().size(),
                        recovered ? " (entries recovered from a damaged archive)" : "");
            ++opened;
        } else {
            std::printf("%s: cannot be opened (%s)\n", argv[i], ruv::opc::Describe(status).c_str());
        }
    }
    _zedivi_Terminate();
    return opened > 0 ? 0 : 1;
}
