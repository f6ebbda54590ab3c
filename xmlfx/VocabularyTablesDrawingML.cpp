#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx::vocabulary {

using namespace rvn::literals;

// DrawingML: namespace id 4, 504 names.
// Local id = position.
constexpr const zel_char* kDrawingMLNames[] = {
    /*   1 */ "extLst"_zw, "st"_zw, "end"_zw, "audioCd"_zw, "wavAudioFile"_zw, "audioFile"_zw, "videoFile"_zw,
    /*   8 */ "quickTimeFile"_zw, "track"_zw, "time"_zw, "dk1"_zw, "lt1"_zw, "dk2"_zw, "lt2"_zw, "accent1"_zw,
    /*  16 */ "accent2"_zw, "accent3"_zw, "accent4"_zw, "accent5"_zw, "accent6"_zw, "hlink"_zw, "folHlink"_zw,
    /*  23 */ "custClr"_zw, "latin"_zw, "ea"_zw, "cs"_zw, "font"_zw, "scene3d"_zw, "sp3d"_zw, "majorFont"_zw,
    /*  31 */ "minorFont"_zw, "ln"_zw, "effectStyle"_zw, "fillStyleLst"_zw, "lnStyleLst"_zw, "effectStyleLst"_zw,
    /*  37 */ "bgFillStyleLst"_zw, "clrScheme"_zw, "fontScheme"_zw, "fmtScheme"_zw, "name"_zw, "script"_zw,
    /*  43 */ "typeface"_zw, "tint"_zw, "shade"_zw, "comp"_zw, "inv"_zw, "gray"_zw, "alpha"_zw, "alphaOff"_zw,
    /*  51 */ "alphaMod"_zw, "hue"_zw, "hueOff"_zw, "hueMod"_zw, "sat"_zw, "satOff"_zw, "satMod"_zw, "lum"_zw,
    /*  59 */ "lumOff"_zw, "lumMod"_zw, "red"_zw, "redOff"_zw, "redMod"_zw, "green"_zw, "greenOff"_zw,
    /*  66 */ "greenMod"_zw, "blue"_zw, "blueOff"_zw, "blueMod"_zw, "gamma"_zw, "invGamma"_zw, "ext"_zw, "sx"_zw,
    /*  74 */ "sy"_zw, "off"_zw, "chOff"_zw, "chExt"_zw, "scrgbClr"_zw, "srgbClr"_zw, "hslClr"_zw, "sysClr"_zw,
    /*  82 */ "schemeClr"_zw, "prstClr"_zw, "snd"_zw, "uri"_zw, "val"_zw, "n"_zw, "d"_zw, "x"_zw, "y"_zw, "cx"_zw,
    /*  92 */ "cy"_zw, "r"_zw, "g"_zw, "b"_zw, "lastClr"_zw, "rot"_zw, "flipH"_zw, "flipV"_zw, "z"_zw, "dx"_zw,
    /* 102 */ "dy"_zw, "dz"_zw, "lat"_zw, "lon"_zw, "rev"_zw, "l"_zw, "t"_zw, "builtIn"_zw, "invalidUrl"_zw,
    /* 111 */ "action"_zw, "tgtFrame"_zw, "tooltip"_zw, "history"_zw, "highlightClick"_zw, "endSnd"_zw,
    /* 117 */ "hlinkClick"_zw, "hlinkHover"_zw, "spLocks"_zw, "cxnSpLocks"_zw, "stCxn"_zw, "endCxn"_zw,
    /* 123 */ "picLocks"_zw, "grpSpLocks"_zw, "graphicFrameLocks"_zw, "noGrp"_zw, "noSelect"_zw, "noRot"_zw,
    /* 129 */ "noChangeAspect"_zw, "noMove"_zw, "noResize"_zw, "noEditPoints"_zw, "noAdjustHandles"_zw,
    /* 134 */ "noChangeArrowheads"_zw, "noChangeShapeType"_zw, "noTextEdit"_zw, "noCrop"_zw, "noUngrp"_zw,
    /* 139 */ "noDrilldown"_zw, "id"_zw, "descr"_zw, "hidden"_zw, "txBox"_zw, "preferRelativeResize"_zw,
    /* 145 */ "graphicData"_zw, "graphic"_zw, "dgm"_zw, "chart"_zw, "bldDgm"_zw, "bldChart"_zw, "bldStep"_zw,
    /* 152 */ "seriesIdx"_zw, "categoryIdx"_zw, "bld"_zw, "animBg"_zw, "txBody"_zw, "useSpRect"_zw, "xfrm"_zw,
    /* 159 */ "cNvPr"_zw, "cNvSpPr"_zw, "nvSpPr"_zw, "spPr"_zw, "txSp"_zw, "style"_zw, "cNvCxnSpPr"_zw,
    /* 166 */ "nvCxnSpPr"_zw, "cNvPicPr"_zw, "nvPicPr"_zw, "blipFill"_zw, "cNvGraphicFramePr"_zw,
    /* 171 */ "nvGraphicFramePr"_zw, "cNvGrpSpPr"_zw, "nvGrpSpPr"_zw, "grpSpPr"_zw, "sp"_zw, "cxnSp"_zw, "pic"_zw,
    /* 178 */ "graphicFrame"_zw, "grpSp"_zw, "prst"_zw, "fov"_zw, "zoom"_zw, "rig"_zw, "dir"_zw, "camera"_zw,
    /* 186 */ "lightRig"_zw, "backdrop"_zw, "anchor"_zw, "norm"_zw, "up"_zw, "bevelT"_zw, "bevelB"_zw,
    /* 193 */ "extrusionClr"_zw, "contourClr"_zw, "flatTx"_zw, "w"_zw, "h"_zw, "extrusionH"_zw, "contourW"_zw,
    /* 200 */ "prstMaterial"_zw, "clrFrom"_zw, "clrTo"_zw, "fillToRect"_zw, "lin"_zw, "path"_zw, "gs"_zw,
    /* 207 */ "gsLst"_zw, "tileRect"_zw, "fillRect"_zw, "tile"_zw, "stretch"_zw, "alphaBiLevel"_zw,
    /* 213 */ "alphaCeiling"_zw, "alphaFloor"_zw, "alphaInv"_zw, "alphaModFix"_zw, "alphaRepl"_zw, "biLevel"_zw,
    /* 219 */ "blur"_zw, "clrChange"_zw, "clrRepl"_zw, "duotone"_zw, "fillOverlay"_zw, "grayscl"_zw, "hsl"_zw,
    /* 226 */ "blip"_zw, "srcRect"_zw, "fgClr"_zw, "bgClr"_zw, "noFill"_zw, "solidFill"_zw, "gradFill"_zw,
    /* 233 */ "pattFill"_zw, "grpFill"_zw, "cont"_zw, "effect"_zw, "alphaOutset"_zw, "blend"_zw, "fill"_zw,
    /* 240 */ "glow"_zw, "innerShdw"_zw, "outerShdw"_zw, "prstShdw"_zw, "reflection"_zw, "relOff"_zw, "softEdge"_zw,
    /* 247 */ "effectLst"_zw, "effectDag"_zw, "thresh"_zw, "amt"_zw, "rad"_zw, "a"_zw, "grow"_zw, "useA"_zw,
    /* 255 */ "blurRad"_zw, "dist"_zw, "bright"_zw, "contrast"_zw, "kx"_zw, "ky"_zw, "algn"_zw, "rotWithShape"_zw,
    /* 263 */ "stA"_zw, "stPos"_zw, "endA"_zw, "endPos"_zw, "fadeDir"_zw, "tx"_zw, "ty"_zw, "ang"_zw, "scaled"_zw,
    /* 272 */ "pos"_zw, "flip"_zw, "cstate"_zw, "dpi"_zw, "ref"_zw, "type"_zw, "gd"_zw, "ahXY"_zw, "ahPolar"_zw,
    /* 281 */ "cxn"_zw, "pt"_zw, "close"_zw, "moveTo"_zw, "lnTo"_zw, "arcTo"_zw, "quadBezTo"_zw, "cubicBezTo"_zw,
    /* 289 */ "avLst"_zw, "gdLst"_zw, "ahLst"_zw, "cxnLst"_zw, "rect"_zw, "pathLst"_zw, "custGeom"_zw,
    /* 296 */ "prstGeom"_zw, "prstTxWarp"_zw, "fmla"_zw, "gdRefX"_zw, "minX"_zw, "maxX"_zw, "gdRefY"_zw, "minY"_zw,
    /* 304 */ "maxY"_zw, "gdRefR"_zw, "minR"_zw, "maxR"_zw, "gdRefAng"_zw, "minAng"_zw, "maxAng"_zw, "idx"_zw,
    /* 312 */ "wR"_zw, "hR"_zw, "stAng"_zw, "swAng"_zw, "stroke"_zw, "extrusionOk"_zw, "round"_zw, "bevel"_zw,
    /* 320 */ "miter"_zw, "ds"_zw, "prstDash"_zw, "custDash"_zw, "headEnd"_zw, "tailEnd"_zw, "len"_zw, "lim"_zw,
    /* 328 */ "cap"_zw, "cmpd"_zw, "bwMode"_zw, "lnRef"_zw, "fillRef"_zw, "effectRef"_zw, "fontRef"_zw, "bodyPr"_zw,
    /* 336 */ "lstStyle"_zw, "spDef"_zw, "lnDef"_zw, "txDef"_zw, "masterClrMapping"_zw, "overrideClrMapping"_zw,
    /* 342 */ "clrMap"_zw, "extraClrScheme"_zw, "themeElements"_zw, "objectDefaults"_zw, "extraClrSchemeLst"_zw,
    /* 347 */ "custClrLst"_zw, "theme"_zw, "themeOverride"_zw, "themeManager"_zw, "bg1"_zw, "tx1"_zw, "bg2"_zw,
    /* 354 */ "tx2"_zw, "lnL"_zw, "lnR"_zw, "lnT"_zw, "lnB"_zw, "lnTlToBr"_zw, "lnBlToTr"_zw, "cell3D"_zw,
    /* 362 */ "gridCol"_zw, "tcPr"_zw, "tc"_zw, "tableStyle"_zw, "tableStyleId"_zw, "tblPr"_zw, "tblGrid"_zw,
    /* 369 */ "tr"_zw, "tbl"_zw, "marL"_zw, "marR"_zw, "marT"_zw, "marB"_zw, "vert"_zw, "anchorCtr"_zw,
    /* 377 */ "horzOverflow"_zw, "rowSpan"_zw, "gridSpan"_zw, "hMerge"_zw, "vMerge"_zw, "rtl"_zw, "firstRow"_zw,
    /* 384 */ "firstCol"_zw, "lastRow"_zw, "lastCol"_zw, "bandRow"_zw, "bandCol"_zw, "left"_zw, "right"_zw,
    /* 391 */ "top"_zw, "bottom"_zw, "insideH"_zw, "insideV"_zw, "tl2br"_zw, "tr2bl"_zw, "tcBdr"_zw, "tcTxStyle"_zw,
    /* 399 */ "tcStyle"_zw, "tblBg"_zw, "wholeTbl"_zw, "band1H"_zw, "band2H"_zw, "band1V"_zw, "band2V"_zw,
    /* 406 */ "seCell"_zw, "swCell"_zw, "neCell"_zw, "nwCell"_zw, "tblStyle"_zw, "tblStyleLst"_zw, "i"_zw,
    /* 413 */ "styleId"_zw, "styleName"_zw, "def"_zw, "pPr"_zw, "endParaRPr"_zw, "defPPr"_zw, "lvl1pPr"_zw,
    /* 420 */ "lvl2pPr"_zw, "lvl3pPr"_zw, "lvl4pPr"_zw, "lvl5pPr"_zw, "lvl6pPr"_zw, "lvl7pPr"_zw, "lvl8pPr"_zw,
    /* 427 */ "lvl9pPr"_zw, "noAutofit"_zw, "normAutofit"_zw, "spAutoFit"_zw, "p"_zw, "fontScale"_zw,
    /* 433 */ "lnSpcReduction"_zw, "spcFirstLastPara"_zw, "vertOverflow"_zw, "wrap"_zw, "lIns"_zw, "tIns"_zw,
    /* 439 */ "rIns"_zw, "bIns"_zw, "numCol"_zw, "spcCol"_zw, "rtlCol"_zw, "fromWordArt"_zw, "forceAA"_zw,
    /* 446 */ "upright"_zw, "compatLnSpc"_zw, "buClrTx"_zw, "buClr"_zw, "buSzTx"_zw, "buSzPct"_zw, "buSzPts"_zw,
    /* 453 */ "buFontTx"_zw, "buFont"_zw, "buNone"_zw, "buAutoNum"_zw, "buChar"_zw, "buBlip"_zw, "startAt"_zw,
    /* 460 */ "char"_zw, "uLnTx"_zw, "uLn"_zw, "uFillTx"_zw, "uFill"_zw, "highlight"_zw, "sym"_zw,
    /* 467 */ "hlinkMouseOver"_zw, "panose"_zw, "pitchFamily"_zw, "charset"_zw, "kumimoji"_zw, "lang"_zw,
    /* 473 */ "altLang"_zw, "sz"_zw, "u"_zw, "strike"_zw, "kern"_zw, "spc"_zw, "normalizeH"_zw, "baseline"_zw,
    /* 481 */ "noProof"_zw, "dirty"_zw, "err"_zw, "smtClean"_zw, "smtId"_zw, "bmk"_zw, "tab"_zw, "rPr"_zw,
    /* 489 */ "spcPct"_zw, "spcPts"_zw, "lnSpc"_zw, "spcBef"_zw, "spcAft"_zw, "tabLst"_zw, "defRPr"_zw, "br"_zw,
    /* 497 */ "fld"_zw, "lvl"_zw, "indent"_zw, "defTabSz"_zw, "eaLnBrk"_zw, "fontAlgn"_zw, "latinLnBrk"_zw,
    /* 504 */ "hangingPunct"_zw,
};
static_assert(std::size(kDrawingMLNames) == 504);
constexpr auto kDrawingMLRows = NumberRows(4, kDrawingMLNames, ByPosition);
constinit const NameTable kDrawingML =
    MakeTable("http://schemas.openxmlformats.org/drawingml/2006/main"_zw, kDrawingMLRows);

} // namespace ruv::xmlfx::vocabulary
