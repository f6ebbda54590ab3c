#pragma once

// Which program wrote a package, as its extended properties
// (docProps/app.xml) name it: what a collection's scan groups files by.

#include <zedivi/opc/Package.h>

#include <QString>

namespace zedivi_tool {

struct Producer {
    QString application; // <Application>, "Microsoft Office Word"
    QString appVersion;  // <AppVersion>, "16.0000"

    bool Empty() const { return application.isEmpty() && appVersion.isEmpty(); }
    // "Microsoft Office Word 16.0000", either alone when the other is empty.
    QString Label() const;
};

// The producer that the package's extended-properties part names; empty
// when there is no such part or it does not read as XML. Each text is cut
// to a short line, so that a hostile part cannot make records large.
Producer ReadProducer(ruv::opc::Package& package);

} // namespace zedivi_tool
