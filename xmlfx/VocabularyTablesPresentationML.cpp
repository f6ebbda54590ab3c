#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx::vocabulary {

using namespace rvn::literals;

// PresentationML: namespace id 2, 408 names.
// Local id = position up to 18; typeface, at 19, was numbered last (408),
// so every later name sits one below its position.
constexpr const zel_char* kPresentationMLNames[] = {
    /*   1 */ "sld"_zw, "sldAll"_zw, "sldRg"_zw, "custShow"_zw, "custData"_zw, "tags"_zw, "ext"_zw, "st"_zw,
    /*   9 */ "end"_zw, "id"_zw, "uri"_zw, "mod"_zw, "extLst"_zw, "sldId"_zw, "sldMasterId"_zw, "notesMasterId"_zw,
    /*  17 */ "handoutMasterId"_zw, "font"_zw, "typeface"_zw, "regular"_zw, "bold"_zw, "italic"_zw, "boldItalic"_zw,
    /*  24 */ "embeddedFont"_zw, "sldLst"_zw, "sldMasterIdLst"_zw, "notesMasterIdLst"_zw, "handoutMasterIdLst"_zw,
    /*  29 */ "sldIdLst"_zw, "sldSz"_zw, "notesSz"_zw, "smartTags"_zw, "embeddedFontLst"_zw, "custShowLst"_zw,
    /*  35 */ "photoAlbum"_zw, "custDataLst"_zw, "kinsoku"_zw, "defaultTextStyle"_zw, "modifyVerifier"_zw,
    /*  40 */ "presentation"_zw, "name"_zw, "bw"_zw, "showCaptions"_zw, "layout"_zw, "frame"_zw, "cx"_zw, "cy"_zw,
    /*  48 */ "type"_zw, "lang"_zw, "invalStChars"_zw, "invalEndChars"_zw, "cryptProviderType"_zw,
    /*  53 */ "cryptAlgorithmClass"_zw, "cryptAlgorithmType"_zw, "cryptAlgorithmSid"_zw, "spinCount"_zw,
    /*  57 */ "saltData"_zw, "hashData"_zw, "cryptProvider"_zw, "algIdExt"_zw, "algIdExtSource"_zw,
    /*  62 */ "cryptProviderTypeExt"_zw, "cryptProviderTypeExtSource"_zw, "serverZoom"_zw, "firstSlideNum"_zw,
    /*  66 */ "showSpecialPlsOnTitleSld"_zw, "rtl"_zw, "removePersonalInfoOnSave"_zw, "compatMode"_zw,
    /*  70 */ "strictFirstAndLastChars"_zw, "embedTrueTypeFonts"_zw, "saveSubsetFonts"_zw,
    /*  73 */ "autoCompressPictures"_zw, "bookmarkIdSeed"_zw, "snd"_zw, "stSnd"_zw, "endSnd"_zw, "blinds"_zw,
    /*  79 */ "checker"_zw, "circle"_zw, "dissolve"_zw, "comb"_zw, "cover"_zw, "cut"_zw, "diamond"_zw, "fade"_zw,
    /*  87 */ "newsflash"_zw, "plus"_zw, "pull"_zw, "push"_zw, "random"_zw, "randomBar"_zw, "split"_zw, "strips"_zw,
    /*  95 */ "wedge"_zw, "wheel"_zw, "wipe"_zw, "zoom"_zw, "sndAc"_zw, "tmAbs"_zw, "tmPct"_zw, "charRg"_zw,
    /* 103 */ "pRg"_zw, "bg"_zw, "subSp"_zw, "oleChartEl"_zw, "txEl"_zw, "graphicEl"_zw, "sldTgt"_zw, "sndTgt"_zw,
    /* 111 */ "spTgt"_zw, "inkTgt"_zw, "tgtEl"_zw, "tn"_zw, "rtn"_zw, "cond"_zw, "par"_zw, "seq"_zw, "excl"_zw,
    /* 120 */ "anim"_zw, "animClr"_zw, "animEffect"_zw, "animMotion"_zw, "animRot"_zw, "animScale"_zw, "cmd"_zw,
    /* 127 */ "set"_zw, "audio"_zw, "video"_zw, "stCondLst"_zw, "endCondLst"_zw, "endSync"_zw, "iterate"_zw,
    /* 134 */ "childTnLst"_zw, "subTnLst"_zw, "cTn"_zw, "prevCondLst"_zw, "nextCondLst"_zw, "attrName"_zw,
    /* 140 */ "attrNameLst"_zw, "boolVal"_zw, "intVal"_zw, "fltVal"_zw, "strVal"_zw, "clrVal"_zw, "val"_zw,
    /* 147 */ "tav"_zw, "cBhvr"_zw, "tavLst"_zw, "rgb"_zw, "hsl"_zw, "by"_zw, "from"_zw, "to"_zw, "progress"_zw,
    /* 156 */ "rCtr"_zw, "cMediaNode"_zw, "tnLst"_zw, "tmpl"_zw, "tmplLst"_zw, "bldAsOne"_zw, "bldSub"_zw,
    /* 163 */ "bldP"_zw, "bldDgm"_zw, "bldOleChart"_zw, "bldGraphic"_zw, "bldLst"_zw, "dir"_zw, "thruBlk"_zw,
    /* 170 */ "orient"_zw, "spokes"_zw, "loop"_zw, "spd"_zw, "advClick"_zw, "advTm"_zw, "backwards"_zw, "spid"_zw,
    /* 178 */ "lvl"_zw, "evt"_zw, "delay"_zw, "presetID"_zw, "presetClass"_zw, "presetSubtype"_zw, "dur"_zw,
    /* 185 */ "repeatCount"_zw, "repeatDur"_zw, "accel"_zw, "decel"_zw, "autoRev"_zw, "restart"_zw, "fill"_zw,
    /* 192 */ "syncBehavior"_zw, "tmFilter"_zw, "evtFilter"_zw, "display"_zw, "masterRel"_zw, "bldLvl"_zw,
    /* 198 */ "grpId"_zw, "afterEffect"_zw, "nodeType"_zw, "nodePh"_zw, "concurrent"_zw, "prevAc"_zw, "nextAc"_zw,
    /* 205 */ "additive"_zw, "accumulate"_zw, "xfrmType"_zw, "rctx"_zw, "override"_zw, "tm"_zw, "fmla"_zw,
    /* 212 */ "calcmode"_zw, "valueType"_zw, "r"_zw, "g"_zw, "b"_zw, "h"_zw, "s"_zw, "l"_zw, "clrSpc"_zw,
    /* 221 */ "transition"_zw, "filter"_zw, "prLst"_zw, "x"_zw, "y"_zw, "origin"_zw, "path"_zw, "pathEditMode"_zw,
    /* 229 */ "rAng"_zw, "ptsTypes"_zw, "zoomContents"_zw, "vol"_zw, "mute"_zw, "numSld"_zw, "showWhenStopped"_zw,
    /* 236 */ "isNarration"_zw, "fullScrn"_zw, "uiExpand"_zw, "build"_zw, "animBg"_zw, "autoUpdateAnimBg"_zw,
    /* 242 */ "rev"_zw, "advAuto"_zw, "bld"_zw, "cmAuthor"_zw, "cmAuthorLst"_zw, "pos"_zw, "text"_zw, "cm"_zw,
    /* 250 */ "cmLst"_zw, "initials"_zw, "lastIdx"_zw, "clrIdx"_zw, "authorId"_zw, "dt"_zw, "idx"_zw, "embed"_zw,
    /* 258 */ "link"_zw, "oleObj"_zw, "control"_zw, "showAsIcon"_zw, "imgW"_zw, "imgH"_zw, "followColorScheme"_zw,
    /* 265 */ "updateAutomatic"_zw, "progId"_zw, "present"_zw, "browse"_zw, "kiosk"_zw, "penClr"_zw, "htmlPubPr"_zw,
    /* 272 */ "webPr"_zw, "prnPr"_zw, "showPr"_zw, "clrMru"_zw, "presentationPr"_zw, "showSpeakerNotes"_zw,
    /* 278 */ "pubBrowser"_zw, "title"_zw, "showAnimation"_zw, "resizeGraphics"_zw, "allowPng"_zw, "relyOnVml"_zw,
    /* 284 */ "organizeInFolders"_zw, "useLongFilenames"_zw, "imgSz"_zw, "encoding"_zw, "clr"_zw, "prnWhat"_zw,
    /* 290 */ "clrMode"_zw, "hiddenSlides"_zw, "scaleToFitPaper"_zw, "frameSlides"_zw, "showScrollbar"_zw,
    /* 295 */ "showNarration"_zw, "useTimings"_zw, "ph"_zw, "cNvPr"_zw, "cNvSpPr"_zw, "nvPr"_zw, "nvSpPr"_zw,
    /* 302 */ "spPr"_zw, "style"_zw, "txBody"_zw, "cNvCxnSpPr"_zw, "nvCxnSpPr"_zw, "cNvPicPr"_zw, "nvPicPr"_zw,
    /* 309 */ "blipFill"_zw, "cNvGraphicFramePr"_zw, "nvGraphicFramePr"_zw, "xfrm"_zw, "cNvGrpSpPr"_zw,
    /* 314 */ "nvGrpSpPr"_zw, "grpSpPr"_zw, "sp"_zw, "grpSp"_zw, "graphicFrame"_zw, "cxnSp"_zw, "pic"_zw,
    /* 321 */ "clrMap"_zw, "clrMapOvr"_zw, "bgPr"_zw, "bgRef"_zw, "spTree"_zw, "controls"_zw, "cSld"_zw,
    /* 328 */ "timing"_zw, "hf"_zw, "sldLayout"_zw, "titleStyle"_zw, "bodyStyle"_zw, "otherStyle"_zw,
    /* 334 */ "sldLayoutId"_zw, "sldLayoutIdLst"_zw, "txStyles"_zw, "sldMaster"_zw, "handoutMaster"_zw,
    /* 339 */ "notesStyle"_zw, "notesMaster"_zw, "notes"_zw, "sldNum"_zw, "hdr"_zw, "ftr"_zw, "sz"_zw,
    /* 346 */ "hasCustomPrompt"_zw, "isPhoto"_zw, "userDrawn"_zw, "useBgFill"_zw, "showMasterSp"_zw,
    /* 351 */ "showMasterPhAnim"_zw, "shadeToTitle"_zw, "bwMode"_zw, "show"_zw, "matchingName"_zw, "preserve"_zw,
    /* 357 */ "sldSyncPr"_zw, "serverSldId"_zw, "serverSldModifiedTime"_zw, "clientInsertedTime"_zw, "tag"_zw,
    /* 362 */ "tagLst"_zw, "restoredLeft"_zw, "restoredTop"_zw, "scale"_zw, "cViewPr"_zw, "guide"_zw, "guideLst"_zw,
    /* 369 */ "cSldViewPr"_zw, "normalViewPr"_zw, "slideViewPr"_zw, "outlineViewPr"_zw, "notesTextViewPr"_zw,
    /* 374 */ "sorterViewPr"_zw, "notesViewPr"_zw, "gridSpacing"_zw, "viewPr"_zw, "autoAdjust"_zw,
    /* 379 */ "showOutlineIcons"_zw, "snapVertSplitter"_zw, "vertBarState"_zw, "horzBarState"_zw,
    /* 383 */ "preferSingleView"_zw, "varScale"_zw, "collapse"_zw, "showFormatting"_zw, "snapToGrid"_zw,
    /* 388 */ "snapToObjects"_zw, "showGuides"_zw, "lastView"_zw, "showComments"_zw, "bg1"_zw, "tx1"_zw, "bg2"_zw,
    /* 395 */ "tx2"_zw, "accent1"_zw, "accent2"_zw, "accent3"_zw, "accent4"_zw, "accent5"_zw, "accent6"_zw,
    /* 402 */ "hlink"_zw, "folHlink"_zw, "txBox"_zw, "builtIn"_zw, "descr"_zw, "hidden"_zw,
    /* 408 */ "preferRelativeResize"_zw,
};
static_assert(std::size(kPresentationMLNames) == 408);
constexpr auto kPresentationMLRows = NumberRows(
    2, kPresentationMLNames, [](std::size_t position, const zel_char*) -> std::size_t {
        if (position <= 18)
            return position;
        if (position == 19) // typeface
            return 408;
        return position - 1;
    });
constinit const NameTable kPresentationML =
    MakeTable("http://schemas.openxmlformats.org/presentationml/2006/main"_zw, kPresentationMLRows);

} // namespace ruv::xmlfx::vocabulary
