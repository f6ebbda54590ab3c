#include "xmlfx/VocabularyTables.h"

#include <iterator>

namespace ruv::xmlfx::vocabulary {

using namespace rvn::literals;

// VML: namespace id 6, 128 names.
// Local id = position.
constexpr const zel_char* kVmlNames[] = {
    /*   1 */ "shape"_zw, "shapetype"_zw, "group"_zw, "background"_zw, "fill"_zw, "formulas"_zw, "handles"_zw,
    /*   8 */ "imagedata"_zw, "path"_zw, "textbox"_zw, "shadow"_zw, "stroke"_zw, "textpath"_zw, "f"_zw, "h"_zw,
    /*  16 */ "arc"_zw, "curve"_zw, "image"_zw, "line"_zw, "oval"_zw, "polyline"_zw, "rect"_zw, "roundrect"_zw,
    /*  24 */ "id"_zw, "style"_zw, "type"_zw, "adj"_zw, "filled"_zw, "fillcolor"_zw, "chromakey"_zw, "ext"_zw,
    /*  32 */ "href"_zw, "target"_zw, "class"_zw, "title"_zw, "alt"_zw, "coordsize"_zw, "coordorigin"_zw,
    /*  39 */ "wrapcoords"_zw, "print"_zw, "opacity"_zw, "stroked"_zw, "strokecolor"_zw, "strokeweight"_zw,
    /*  45 */ "insetpen"_zw, "src"_zw, "cropleft"_zw, "croptop"_zw, "cropright"_zw, "cropbottom"_zw, "gain"_zw,
    /*  52 */ "blacklevel"_zw, "gamma"_zw, "grayscale"_zw, "bilevel"_zw, "on"_zw, "weight"_zw, "color"_zw,
    /*  59 */ "linestyle"_zw, "miterlimit"_zw, "joinstyle"_zw, "endcap"_zw, "dashstyle"_zw, "filltype"_zw,
    /*  65 */ "imageaspect"_zw, "imagesize"_zw, "imagealignshape"_zw, "color2"_zw, "startarrow"_zw,
    /*  70 */ "startarrowwidth"_zw, "startarrowlength"_zw, "endarrow"_zw, "endarrowwidth"_zw, "endarrowlength"_zw,
    /*  75 */ "equationxml"_zw, "editas"_zw, "size"_zw, "origin"_zw, "position"_zw, "aspect"_zw, "colors"_zw,
    /*  82 */ "angle"_zw, "alignshape"_zw, "focus"_zw, "focussize"_zw, "focusposition"_zw, "method"_zw,
    /*  88 */ "recolor"_zw, "rotate"_zw, "eqn"_zw, "polar"_zw, "map"_zw, "invx"_zw, "invy"_zw, "switch"_zw,
    /*  96 */ "xrange"_zw, "yrange"_zw, "radiusrange"_zw, "embosscolor"_zw, "recolortarget"_zw, "v"_zw, "limo"_zw,
    /* 103 */ "textboxrect"_zw, "fillok"_zw, "strokeok"_zw, "shadowok"_zw, "arrowok"_zw, "gradientshapeok"_zw,
    /* 109 */ "textpathok"_zw, "insetpenok"_zw, "obscured"_zw, "offset"_zw, "offset2"_zw, "matrix"_zw, "inset"_zw,
    /* 116 */ "fitshape"_zw, "fitpath"_zw, "trim"_zw, "xscale"_zw, "string"_zw, "startAngle"_zw, "endAngle"_zw,
    /* 123 */ "from"_zw, "control1"_zw, "control2"_zw, "to"_zw, "points"_zw, "arcsize"_zw,
};
static_assert(std::size(kVmlNames) == 128);
constexpr auto kVmlRows = NumberRows(6, kVmlNames, ByPosition);
constinit const NameTable kVml =
    MakeTable("urn:schemas-microsoft-com:vml"_zw, kVmlRows);

// Office VML extensions: namespace id 5, 210 names.
// Local id = position.
constexpr const zel_char* kOfficeVmlNames[] = {
    /*   1 */ "shapedefaults"_zw, "shapelayout"_zw, "signatureline"_zw, "ink"_zw, "diagram"_zw, "colormru"_zw,
    /*   7 */ "colormenu"_zw, "idmap"_zw, "regrouptable"_zw, "rules"_zw, "entry"_zw, "r"_zw, "proxy"_zw,
    /*  14 */ "relationtable"_zw, "rel"_zw, "skew"_zw, "extrusion"_zw, "callout"_zw, "lock"_zw, "OLEObject"_zw,
    /*  21 */ "complex"_zw, "left"_zw, "top"_zw, "right"_zw, "bottom"_zw, "column"_zw, "clippath"_zw, "fill"_zw,
    /*  29 */ "LinkType"_zw, "LockedField"_zw, "FieldCodes"_zw, "bwmode"_zw, "bwpure"_zw, "bwnormal"_zw,
    /*  35 */ "targetscreensize"_zw, "insetmode"_zw, "spt"_zw, "wrapcoords"_zw, "oned"_zw, "regroupid"_zw,
    /*  41 */ "doubleclicknotify"_zw, "connectortype"_zw, "button"_zw, "userhidden"_zw, "forcedash"_zw,
    /*  46 */ "oleicon"_zw, "ole"_zw, "preferrelative"_zw, "cliptowrap"_zw, "clip"_zw, "bullet"_zw, "hr"_zw,
    /*  53 */ "hrstd"_zw, "hrnoshade"_zw, "hrpct"_zw, "hralign"_zw, "allowincell"_zw, "allowoverlap"_zw,
    /*  59 */ "userdrawn"_zw, "bordertopcolor"_zw, "borderleftcolor"_zw, "borderbottomcolor"_zw,
    /*  63 */ "borderrightcolor"_zw, "connecttype"_zw, "connectlocs"_zw, "connectangles"_zw, "master"_zw,
    /*  68 */ "extrusionok"_zw, "href"_zw, "althref"_zw, "title"_zw, "singleclick"_zw, "oleid"_zw,
    /*  74 */ "detectmouseclick"_zw, "movie"_zw, "spid"_zw, "opacity2"_zw, "relid"_zw, "dgmlayout"_zw,
    /*  80 */ "dgmnodekind"_zw, "dgmlayoutmru"_zw, "gfxdata"_zw, "tableproperties"_zw, "tablelimits"_zw,
    /*  85 */ "spidmax"_zw, "style"_zw, "fillcolor"_zw, "stroke"_zw, "strokecolor"_zw, "i"_zw, "annotation"_zw,
    /*  92 */ "issignatureline"_zw, "id"_zw, "provid"_zw, "signinginstructionsset"_zw, "allowcomments"_zw,
    /*  97 */ "showsigndate"_zw, "suggestedsigner"_zw, "suggestedsigner2"_zw, "suggestedsigneremail"_zw,
    /* 101 */ "signinginstructions"_zw, "addlxml"_zw, "sigprovurl"_zw, "data"_zw, "new"_zw, "old"_zw, "type"_zw,
    /* 108 */ "how"_zw, "idref"_zw, "start"_zw, "end"_zw, "connectloc"_zw, "dgmstyle"_zw, "autoformat"_zw,
    /* 115 */ "reverse"_zw, "autolayout"_zw, "dgmscalex"_zw, "dgmscaley"_zw, "dgmfontsize"_zw, "constrainbounds"_zw,
    /* 121 */ "dgmbasetextscale"_zw, "idsrc"_zw, "iddest"_zw, "idcntr"_zw, "colors"_zw, "shadowcolor"_zw,
    /* 127 */ "extrusioncolor"_zw, "on"_zw, "offset"_zw, "origin"_zw, "matrix"_zw, "render"_zw,
    /* 133 */ "viewpointorigin"_zw, "viewpoint"_zw, "plane"_zw, "skewangle"_zw, "skewamt"_zw, "foredepth"_zw,
    /* 139 */ "backdepth"_zw, "orientation"_zw, "orientationangle"_zw, "lockrotationcenter"_zw,
    /* 143 */ "autorotationcenter"_zw, "rotationcenter"_zw, "rotationangle"_zw, "colormode"_zw, "color"_zw,
    /* 148 */ "shininess"_zw, "specularity"_zw, "diffusity"_zw, "metal"_zw, "edge"_zw, "facet"_zw, "lightface"_zw,
    /* 155 */ "brightness"_zw, "lightposition"_zw, "lightlevel"_zw, "lightharsh"_zw, "lightposition2"_zw,
    /* 160 */ "lightlevel2"_zw, "lightharsh2"_zw, "gap"_zw, "angle"_zw, "dropauto"_zw, "drop"_zw, "distance"_zw,
    /* 167 */ "lengthspecified"_zw, "length"_zw, "accentbar"_zw, "textborder"_zw, "minusx"_zw, "minusy"_zw,
    /* 173 */ "position"_zw, "selection"_zw, "grouping"_zw, "ungrouping"_zw, "rotation"_zw, "cropping"_zw,
    /* 179 */ "verticies"_zw, "adjusthandles"_zw, "text"_zw, "aspectratio"_zw, "shapetype"_zw, "Type"_zw,
    /* 185 */ "ProgID"_zw, "ShapeID"_zw, "DrawAspect"_zw, "ObjectID"_zw, "UpdateMode"_zw, "weight"_zw, "color2"_zw,
    /* 192 */ "opacity"_zw, "linestyle"_zw, "miterlimit"_zw, "joinstyle"_zw, "endcap"_zw, "dashstyle"_zw,
    /* 198 */ "insetpen"_zw, "filltype"_zw, "src"_zw, "imageaspect"_zw, "imagesize"_zw, "imagealignshape"_zw,
    /* 204 */ "startarrow"_zw, "startarrowwidth"_zw, "startarrowlength"_zw, "endarrow"_zw, "endarrowwidth"_zw,
    /* 209 */ "endarrowlength"_zw, "v"_zw,
};
static_assert(std::size(kOfficeVmlNames) == 210);
constexpr auto kOfficeVmlRows = NumberRows(5, kOfficeVmlNames, ByPosition);
constinit const NameTable kOfficeVml =
    MakeTable("urn:schemas-microsoft-com:office:office"_zw, kOfficeVmlRows);

// Word VML extensions: namespace id 8, 12 names.
// Local id = position.
constexpr const zel_char* kWordVmlNames[] = {
    /*   1 */ "bordertop"_zw, "borderleft"_zw, "borderright"_zw, "borderbottom"_zw, "wrap"_zw, "anchorlock"_zw,
    /*   7 */ "type"_zw, "width"_zw, "shadow"_zw, "side"_zw, "anchorx"_zw, "anchory"_zw,
};
static_assert(std::size(kWordVmlNames) == 12);
constexpr auto kWordVmlRows = NumberRows(8, kWordVmlNames, ByPosition);
constinit const NameTable kWordVml =
    MakeTable("urn:schemas-microsoft-com:office:word"_zw, kWordVmlRows);

// Excel VML extensions: namespace id 15, 7 names.
// Local id = position, except for the names listed with their own ids.
constexpr const zel_char* kExcelVmlNames[] = {
    /*   1 */ "ClientData"_zw, "ObjectType"_zw, "SizeWithCells"_zw, "MoveWithCells"_zw, "Anchor"_zw, "CF"_zw,
    /*   7 */ "AutoPict"_zw,
};
static_assert(std::size(kExcelVmlNames) == 7);
constexpr auto kExcelVmlRows =
    NumberByPositionExcept(15, kExcelVmlNames, {
        {"MoveWithCells"_zw, 7},
        {"Anchor"_zw, 4},
        {"CF"_zw, 5},
        {"AutoPict"_zw, 6},
    });
constinit const NameTable kExcelVml =
    MakeTable("urn:schemas-microsoft-com:office:excel"_zw, kExcelVmlRows);

// Office activation: namespace id 30, 1 name.
// Local id = position.
constexpr const zel_char* kOfficeActivationNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kOfficeActivationNames) == 1);
constexpr auto kOfficeActivationRows = NumberRows(30, kOfficeActivationNames, ByPosition);
constinit const NameTable kOfficeActivation =
    MakeTable("urn:schemas-microsoft-com:office:activation"_zw, kOfficeActivationRows);

// PowerPoint VML extensions: namespace id 31, 1 name.
// Local id = position.
constexpr const zel_char* kPowerPointVmlNames[] = {
    /*   1 */ "space"_zw,
};
static_assert(std::size(kPowerPointVmlNames) == 1);
constexpr auto kPowerPointVmlRows = NumberRows(31, kPowerPointVmlNames, ByPosition);
constinit const NameTable kPowerPointVml =
    MakeTable("urn:schemas-microsoft-com:office:powerpoint"_zw, kPowerPointVmlRows);

} // namespace ruv::xmlfx::vocabulary
