#pragma once

// Everything a host can use, in one include: start-up and shut-down, the
// package model, URIs and part names, the name registry and attribute trees,
// the runtime's stream and storage interfaces, and the bridge to QString.

#include <zedivi/base/Export.h>
#include <zedivi/base/Object.h>
#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/ShallowCloneable.h>
#include <zedivi/base/ZelQt.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>
#include <zedivi/opc/PartDataBudget.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/opc/RelationshipType.h>
#include <zedivi/platform/ArchiveDetail.h>
#include <zedivi/platform/Com.h>
#include <zedivi/platform/Types.h>
#include <zedivi/uri/PartName.h>
#include <zedivi/uri/Uri.h>
#include <zedivi/version.h>
#include <zedivi/xmlfx/Attributes.h>
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlAttrBuilder.h>
#include <zedivi/xmlfx/XmlMapper.h>
#include <zedivi/xmlfx/XmlRoAttr.h>
