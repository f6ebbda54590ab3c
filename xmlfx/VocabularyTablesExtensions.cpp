#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx::vocabulary {

using namespace rvn::literals;

// Word 2006 extensions: namespace id 18, 4 names.
// Local id = position.
constexpr const zel_char* kWord2006ExtensionsNames[] = {
    /*   1 */ "__nullName"_zw, "tcg"_zw, "toolbars"_zw, "toolbarData"_zw,
};
static_assert(std::size(kWord2006ExtensionsNames) == 4);
constexpr auto kWord2006ExtensionsRows = NumberRows(18, kWord2006ExtensionsNames, ByPosition);
constinit const NameTable kWord2006Extensions =
    MakeTable("http://schemas.microsoft.com/office/word/2006/wordml"_zw, kWord2006ExtensionsRows);

// ActiveX: namespace id 33, 9 names.
// Local id = position.
constexpr const zel_char* kActiveXNames[] = {
    /*   1 */ "ocx"_zw, "classid"_zw, "license"_zw, "persistence"_zw, "ocxPr"_zw, "name"_zw, "value"_zw, "font"_zw,
    /*   9 */ "picture"_zw,
};
static_assert(std::size(kActiveXNames) == 9);
constexpr auto kActiveXRows = NumberRows(33, kActiveXNames, ByPosition);
constinit const NameTable kActiveX =
    MakeTable("http://schemas.microsoft.com/office/2006/activeX"_zw, kActiveXRows);

// Word 2010 shapes: namespace id 35, 33 names.
// Local id = position.
constexpr const zel_char* kWord2010ShapesNames[] = {
    /*   1 */ "extLst"_zw, "cNvPr"_zw, "cNvSpPr"_zw, "cNvCnPr"_zw, "spPr"_zw, "style"_zw, "txbx"_zw,
    /*   8 */ "linkedTxbx"_zw, "bodyPr"_zw, "wsp"_zw, "id"_zw, "seq"_zw, "normalEastAsianFlow"_zw, "rot"_zw,
    /*  15 */ "spcFirstLastPara"_zw, "vertOverflow"_zw, "horzOverflow"_zw, "vert"_zw, "wrap"_zw, "lIns"_zw,
    /*  21 */ "tIns"_zw, "rIns"_zw, "bIns"_zw, "numCol"_zw, "spcCol"_zw, "rtlCol"_zw, "fromWordArt"_zw,
    /*  28 */ "forceAA"_zw, "upright"_zw, "compatLnSpc"_zw, "anchorCtr"_zw, "anchor"_zw, "name"_zw,
};
static_assert(std::size(kWord2010ShapesNames) == 33);
constexpr auto kWord2010ShapesRows = NumberRows(35, kWord2010ShapesNames, ByPosition);
constinit const NameTable kWord2010Shapes =
    MakeTable("http://schemas.microsoft.com/office/word/2010/wordprocessingShape"_zw, kWord2010ShapesRows);

// Word 2010 groups: namespace id 36, 11 names.
// Local id = position.
constexpr const zel_char* kWord2010GroupsNames[] = {
    /*   1 */ "cNvPr"_zw, "cNvFrPr"_zw, "xfrm"_zw, "extLst"_zw, "cNvGrpSpPr"_zw, "grpSpPr"_zw, "grpSp"_zw,
    /*   8 */ "graphicFrame"_zw, "wgp"_zw, "id"_zw, "name"_zw,
};
static_assert(std::size(kWord2010GroupsNames) == 11);
constexpr auto kWord2010GroupsRows = NumberRows(36, kWord2010GroupsNames, ByPosition);
constinit const NameTable kWord2010Groups =
    MakeTable("http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"_zw, kWord2010GroupsRows);

// Office 2008 diagram drawing: namespace id 32, 21 names.
// Local id = position.
constexpr const zel_char* kOffice2008DiagramDrawingNames[] = {
    /*   1 */ "cNvPr"_zw, "cNvSpPr"_zw, "nvSpPr"_zw, "spPr"_zw, "style"_zw, "txBody"_zw, "txXfrm"_zw, "extLst"_zw,
    /*   9 */ "cNvGrpSpPr"_zw, "nvGrpSpPr"_zw, "grpSpPr"_zw, "sp"_zw, "grpSp"_zw, "spTree"_zw, "drawing"_zw,
    /*  16 */ "dataModelExt"_zw, "modelId"_zw, "relId"_zw, "minVer"_zw, "id"_zw, "rot"_zw,
};
static_assert(std::size(kOffice2008DiagramDrawingNames) == 21);
constexpr auto kOffice2008DiagramDrawingRows = NumberRows(32, kOffice2008DiagramDrawingNames, ByPosition);
constinit const NameTable kOffice2008DiagramDrawing =
    MakeTable("http://schemas.microsoft.com/office/drawing/2008/diagram"_zw, kOffice2008DiagramDrawingRows);

// Word 2010 drawing: namespace id 37, 9 names.
// Local id = position.
constexpr const zel_char* kWord2010DrawingNames[] = {
    /*   1 */ "pctWidth"_zw, "pctHeight"_zw, "pctPosHOffset"_zw, "pctPosVOffset"_zw, "sizeRelH"_zw, "sizeRelV"_zw,
    /*   7 */ "relativeFrom"_zw, "anchorId"_zw, "editId"_zw,
};
static_assert(std::size(kWord2010DrawingNames) == 9);
constexpr auto kWord2010DrawingRows = NumberRows(37, kWord2010DrawingNames, ByPosition);
constinit const NameTable kWord2010Drawing =
    MakeTable("http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"_zw, kWord2010DrawingRows);

// Word 2010 canvas: namespace id 38, 5 names.
// Local id = position.
constexpr const zel_char* kWord2010CanvasNames[] = {
    /*   1 */ "bg"_zw, "whole"_zw, "graphicFrame"_zw, "extLst"_zw, "wpc"_zw,
};
static_assert(std::size(kWord2010CanvasNames) == 5);
constexpr auto kWord2010CanvasRows = NumberRows(38, kWord2010CanvasNames, ByPosition);
constinit const NameTable kWord2010Canvas =
    MakeTable("http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"_zw, kWord2010CanvasRows);

// Suite custom data: namespace id 42, 25 names.
// Local id = position, except for the names listed with their own ids.
constexpr const zel_char* kSuiteCustomDataNames[] = {
    /*   1 */ "customData"_zw, "customSectProps"_zw, "customSectPr"_zw, "genkoPr"_zw, "genkoEnable"_zw,
    /*   6 */ "genkoGridCharsLine"_zw, "genkoGridLinesPage"_zw, "genkoGridColor"_zw, "genkoPageHeight"_zw,
    /*  10 */ "genkoPageWidth"_zw, "genkoOrientation"_zw, "genkoFarEastLineBreakControl"_zw,
    /*  13 */ "genkoHangingPunctuation"_zw, "genkoGirdStyle"_zw, "sectNamePr"_zw, "textDirection"_zw, "val"_zw,
    /*  18 */ "customShpExts"_zw, "customShpInfo"_zw, "spid"_zw, "wrapTextBox"_zw, "textRotate"_zw, "textResize"_zw,
    /*  24 */ "textInnerWidth"_zw, "textInnerHeight"_zw,
};
static_assert(std::size(kSuiteCustomDataNames) == 25);
constexpr auto kSuiteCustomDataRows =
    NumberByPositionExcept(42, kSuiteCustomDataNames, {{"textDirection"_zw, 17}, {"val"_zw, 16}});
constinit const NameTable kSuiteCustomData =
    MakeTable("http://schemas.zedivi.org/officeDocument/2013/ornCustomData"_zw, kSuiteCustomDataRows);

// Word 2010 extensions: namespace id 44, 100 names.
// Every name has its own local id, listed after it.
constexpr ListedId kWord2010ExtensionsIds[] = {
    {"t"_zw, 66}, {"sy"_zw, 85}, {"stPos"_zw, 90}, {"styleSet"_zw, 47}, {"r"_zw, 67}, {"stylisticSets"_zw, 51},
    {"srgbClr"_zw, 19}, {"rot"_zw, 33}, {"w"_zw, 79}, {"ky"_zw, 87}, {"sat"_zw, 13}, {"schemeClr"_zw, 20},
    {"round"_zw, 30}, {"scaled"_zw, 71}, {"scene3d"_zw, 45}, {"contourW"_zw, 97}, {"docId"_zw, 1},
    {"conflictIns"_zw, 7}, {"stA"_zw, 89}, {"contourClr"_zw, 39}, {"satMod"_zw, 15}, {"rad"_zw, 81},
    {"solidFill"_zw, 27}, {"cntxtAlts"_zw, 52}, {"noSpellErr"_zw, 64}, {"l"_zw, 65}, {"lat"_zw, 74},
    {"prst"_zw, 73}, {"shadow"_zw, 41}, {"pos"_zw, 69}, {"tint"_zw, 9}, {"conflictDel"_zw, 8}, {"lon"_zw, 75},
    {"noFill"_zw, 26}, {"props3d"_zw, 46}, {"anchorId"_zw, 63}, {"dist"_zw, 83}, {"camera"_zw, 34},
    {"checked"_zw, 56}, {"dir"_zw, 78}, {"textId"_zw, 62}, {"id"_zw, 99}, {"algn"_zw, 88}, {"alpha"_zw, 11},
    {"h"_zw, 80}, {"gs"_zw, 21}, {"gsLst"_zw, 25}, {"paraId"_zw, 61}, {"prstMaterial"_zw, 98}, {"cap"_zw, 94},
    {"ligatures"_zw, 48}, {"endPos"_zw, 92}, {"textFill"_zw, 44}, {"cmpd"_zw, 95}, {"conflictMode"_zw, 2},
    {"prstDash"_zw, 29}, {"reflection"_zw, 42}, {"lumMod"_zw, 18}, {"entityPicker"_zw, 55}, {"shade"_zw, 10},
    {"lin"_zw, 23}, {"font"_zw, 100}, {"val"_zw, 60}, {"path"_zw, 24}, {"hueMod"_zw, 12}, {"blurRad"_zw, 82},
    {"gradFill"_zw, 28}, {"glow"_zw, 40}, {"sx"_zw, 84}, {"checkbox"_zw, 59}, {"endA"_zw, 91}, {"satOff"_zw, 14},
    {"checkedState"_zw, 57}, {"rev"_zw, 76}, {"miter"_zw, 32}, {"textOutline"_zw, 43}, {"fadeDir"_zw, 93},
    {"ang"_zw, 70}, {"extrusionH"_zw, 96}, {"extrusionClr"_zw, 38}, {"discardImageEditingData"_zw, 53},
    {"defaultImageDpi"_zw, 54}, {"bevelT"_zw, 36}, {"kx"_zw, 86}, {"rig"_zw, 77}, {"bevelB"_zw, 37}, {"lim"_zw, 72},
    {"customXmlConflictInsRangeStart"_zw, 3}, {"b"_zw, 68}, {"lum"_zw, 16},
    {"customXmlConflictDelRangeStart"_zw, 5}, {"numForm"_zw, 49}, {"customXmlConflictInsRangeEnd"_zw, 4},
    {"uncheckedState"_zw, 58}, {"fillToRect"_zw, 22}, {"customXmlConflictDelRangeEnd"_zw, 6}, {"bevel"_zw, 31},
    {"lightRig"_zw, 35}, {"numSpacing"_zw, 50}, {"lumOff"_zw, 17},
};
static_assert(std::size(kWord2010ExtensionsIds) == 100);
constexpr auto kWord2010ExtensionsRows = ListedRows(44, kWord2010ExtensionsIds);
constinit const NameTable kWord2010Extensions =
    MakeTable("http://schemas.microsoft.com/office/word/2010/wordml"_zw, kWord2010ExtensionsRows);

} // namespace ruv::xmlfx::vocabulary
