#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx::vocabulary {

using namespace rvn::literals;

// DrawingML picture: namespace id 9, 13 names.
// Local id = position.
constexpr const zel_char* kDrawingMLPictureNames[] = {
    /*   1 */ "cNvPr"_zw, "cNvPicPr"_zw, "nvPicPr"_zw, "blipFill"_zw, "spPr"_zw, "pic"_zw,
    /*   7 */ "preferRelativeResize"_zw, "id"_zw, "descr"_zw, "hidden"_zw, "name"_zw, "dpi"_zw, "rotWithShape"_zw,
};
static_assert(std::size(kDrawingMLPictureNames) == 13);
constexpr auto kDrawingMLPictureRows = NumberRows(9, kDrawingMLPictureNames, ByPosition);
constinit const NameTable kDrawingMLPicture =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/picture"_zw, kDrawingMLPictureRows);

// DrawingML word-processing drawing: namespace id 11, 43 names.
// Local id = position.
constexpr const zel_char* kWordprocessingDrawingNames[] = {
    /*   1 */ "extent"_zw, "effectExtent"_zw, "docPr"_zw, "cNvGraphicFramePr"_zw, "start"_zw, "lineTo"_zw,
    /*   7 */ "wrapPolygon"_zw, "wrapNone"_zw, "wrapSquare"_zw, "wrapTight"_zw, "wrapThrough"_zw,
    /*  12 */ "wrapTopAndBottom"_zw, "align"_zw, "posOffset"_zw, "simplePos"_zw, "positionH"_zw, "positionV"_zw,
    /*  18 */ "inline"_zw, "anchor"_zw, "l"_zw, "t"_zw, "r"_zw, "b"_zw, "distT"_zw, "distB"_zw, "distL"_zw,
    /*  27 */ "distR"_zw, "edited"_zw, "wrapText"_zw, "relativeFrom"_zw, "relativeHeight"_zw, "behindDoc"_zw,
    /*  33 */ "locked"_zw, "layoutInCell"_zw, "hidden"_zw, "allowOverlap"_zw, "id"_zw, "name"_zw, "cx"_zw, "cy"_zw,
    /*  41 */ "x"_zw, "y"_zw, "descr"_zw,
};
static_assert(std::size(kWordprocessingDrawingNames) == 43);
constexpr auto kWordprocessingDrawingRows = NumberRows(11, kWordprocessingDrawingNames, ByPosition);
constinit const NameTable kWordprocessingDrawing =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"_zw, kWordprocessingDrawingRows);

// DrawingML spreadsheet drawing: namespace id 7, 48 names.
// Local id = position.
constexpr const zel_char* kSpreadsheetDrawingNames[] = {
    /*   1 */ "cNvPr"_zw, "cNvSpPr"_zw, "nvSpPr"_zw, "spPr"_zw, "style"_zw, "txBody"_zw, "cNvCxnSpPr"_zw,
    /*   8 */ "nvCxnSpPr"_zw, "cNvPicPr"_zw, "nvPicPr"_zw, "blipFill"_zw, "cNvGraphicFramePr"_zw,
    /*  13 */ "nvGraphicFramePr"_zw, "xfrm"_zw, "cNvGrpSpPr"_zw, "nvGrpSpPr"_zw, "grpSpPr"_zw, "sp"_zw, "grpSp"_zw,
    /*  20 */ "graphicFrame"_zw, "cxnSp"_zw, "pic"_zw, "col"_zw, "colOff"_zw, "row"_zw, "rowOff"_zw, "from"_zw,
    /*  28 */ "to"_zw, "clientData"_zw, "ext"_zw, "pos"_zw, "twoCellAnchor"_zw, "oneCellAnchor"_zw,
    /*  34 */ "absoluteAnchor"_zw, "wsDr"_zw, "fLocksWithSheet"_zw, "fPrintsWithSheet"_zw, "macro"_zw,
    /*  39 */ "textlink"_zw, "fLocksText"_zw, "fPublished"_zw, "editAs"_zw, "id"_zw, "name"_zw, "txBox"_zw,
    /*  46 */ "preferRelativeResize"_zw, "descr"_zw, "hidden"_zw,
};
static_assert(std::size(kSpreadsheetDrawingNames) == 48);
constexpr auto kSpreadsheetDrawingRows = NumberRows(7, kSpreadsheetDrawingNames, ByPosition);
constinit const NameTable kSpreadsheetDrawing =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"_zw, kSpreadsheetDrawingRows);

// DrawingML chart: namespace id 7, 1 name.
// Its one name takes local id 45 of namespace id 7: the token that the
// spreadsheet drawing table gives txBox. The inverse map keeps txBox.
constexpr ListedId kChartIds[] = {{"chart"_zw, 45}};
constexpr auto kChartRows = ListedRows(7, kChartIds);
constinit const NameTable kChart =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/chart"_zw, kChartRows);

// DrawingML diagram: namespace id 34, 128 names.
// Local ids number the distinct names in order of first occurrence;
// extLst, dataModel, type and val are listed a second time with the token
// of their first occurrence. The last three distinct names take 138 to
// 140, leaving 122 to 137 unused.
constexpr const zel_char* kDiagramNames[] = {
    /*   1 */ "extLst"_zw, "constr"_zw, "rule"_zw, "adj"_zw, "adjLst"_zw, "param"_zw, "alg"_zw, "shape"_zw,
    /*   9 */ "presOf"_zw, "constrLst"_zw, "ruleLst"_zw, "varLst"_zw, "forEach"_zw, "layoutNode"_zw, "choose"_zw,
    /*  16 */ "if"_zw, "else"_zw, "dataModel"_zw, "cat"_zw, "title"_zw, "desc"_zw, "catLst"_zw, "sampData"_zw,
    /*  24 */ "styleData"_zw, "clrData"_zw, "layoutDef"_zw, "layoutDefHdr"_zw, "layoutDefHdrLst"_zw, "relIds"_zw,
    /*  30 */ "axis"_zw, "ptType"_zw, "hideLastTrans"_zw, "st"_zw, "cnt"_zw, "step"_zw, "type"_zw, "for"_zw,
    /*  38 */ "forName"_zw, "refType"_zw, "refFor"_zw, "refForName"_zw, "refPtType"_zw, "op"_zw, "val"_zw,
    /*  45 */ "fact"_zw, "max"_zw, "idx"_zw, "rot"_zw, "zOrderOff"_zw, "hideGeom"_zw, "lkTxEntry"_zw,
    /*  52 */ "blipPhldr"_zw, "rev"_zw, "name"_zw, "styleLbl"_zw, "chOrder"_zw, "moveWith"_zw, "ref"_zw, "func"_zw,
    /*  60 */ "arg"_zw, "useDef"_zw, "pri"_zw, "lang"_zw, "uniqueId"_zw, "minVer"_zw, "defStyle"_zw, "resId"_zw,
    /*  68 */ "prSet"_zw, "spPr"_zw, "t"_zw, "extLst"_zw, "pt"_zw, "cxn"_zw, "ptLst"_zw, "cxnLst"_zw, "bg"_zw,
    /*  77 */ "whole"_zw, "dataModel"_zw, "modelId"_zw, "type"_zw, "cxnId"_zw, "srcId"_zw, "destId"_zw, "srcOrd"_zw,
    /*  85 */ "destOrd"_zw, "parTransId"_zw, "sibTransId"_zw, "presId"_zw, "orgChart"_zw, "chMax"_zw, "chPref"_zw,
    /*  92 */ "bulletEnabled"_zw, "dir"_zw, "hierBranch"_zw, "animOne"_zw, "animLvl"_zw, "resizeHandles"_zw,
    /*  98 */ "val"_zw, "presLayoutVars"_zw, "style"_zw, "presAssocID"_zw, "presName"_zw, "presStyleLbl"_zw,
    /* 104 */ "presStyleIdx"_zw, "presStyleCnt"_zw, "loTypeId"_zw, "loCatId"_zw, "qsTypeId"_zw, "qsCatId"_zw,
    /* 110 */ "csTypeId"_zw, "csCatId"_zw, "coherent3DOff"_zw, "phldrT"_zw, "phldr"_zw, "custAng"_zw,
    /* 116 */ "custFlipVert"_zw, "custFlipHor"_zw, "custSzX"_zw, "custSzY"_zw, "custScaleX"_zw, "custScaleY"_zw,
    /* 122 */ "custT"_zw, "custLinFactX"_zw, "custLinFactY"_zw, "custLinFactNeighborX"_zw,
    /* 126 */ "custLinFactNeighborY"_zw, "custRadScaleRad"_zw, "custRadScaleInc"_zw,
};
static_assert(std::size(kDiagramNames) == 128);
constexpr auto kDiagramRows = NumberFirstOccurrences(
    34, kDiagramNames, [](std::size_t ordinal) { return ordinal <= 121 ? ordinal : ordinal + 16; });
constinit const NameTable kDiagram =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/diagram"_zw, kDiagramRows);

// DrawingML locked canvas: namespace id 39, 1 name.
// Local id = position.
constexpr const zel_char* kLockedCanvasNames[] = {
    /*   1 */ "lockedCanvas"_zw,
};
static_assert(std::size(kLockedCanvasNames) == 1);
constexpr auto kLockedCanvasRows = NumberRows(39, kLockedCanvasNames, ByPosition);
constinit const NameTable kLockedCanvas =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"_zw, kLockedCanvasRows);

// DrawingML compatibility: namespace id 41, 2 names.
// Local id = position.
constexpr const zel_char* kDrawingMLCompatibilityNames[] = {
    /*   1 */ "legacyDrawing"_zw, "spid"_zw,
};
static_assert(std::size(kDrawingMLCompatibilityNames) == 2);
constexpr auto kDrawingMLCompatibilityRows = NumberRows(41, kDrawingMLCompatibilityNames, ByPosition);
constinit const NameTable kDrawingMLCompatibility =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/compatibility"_zw, kDrawingMLCompatibilityRows);

} // namespace ruv::xmlfx::vocabulary
