/*
 * Holds the SVG icon artwork as printf-style text templates in one constant table, and answers two
 * questions about an icon from its 32-bit code. FindSVGIconRow walks the table and hands back the
 * matching row, which gives a caller both the template and the tag for the order in which size and
 * colour must be passed to it. Tag and placeholders have to agree, since nothing here compares
 * them. IsPixelFittedSVGIcon consults a short list of its own and not the table, so the two are
 * maintained separately. The lookups change no state, so they may be called in any order.
 */
#include "ui/icons/SVGIconTemplates.h"

#include "ui/icons/Bitmaps.h"

// The icon artwork. Every picture lies on a 24 x 24 view box and is filled in
// the one colour of its request; the document heads carry the placeholders
// of their argument order (see SVGParameterOrder). Most pictures are glyphs
// of Material Design Icons (Austin Andrews and Google; icons CC BY 4.0, font
// SIL OFL 1.1), their outlines turned from the font's 512-unit em (y up) into
// the view box by mdi_glyph_path.py; the comment above a row names the glyph,
// or says "own" for a picture drawn here. A few glyphs are moved by whole
// units so that the box of their artwork sits on the icon's centre, as the
// comment says: off by one unit they stood two pixels off at 48.

// R, G, B, height, width.
#define SVG_HEAD_0 "<svg fill=\"#%02X%02X%02X\" height=\"%d\" viewBox=\"0 0 24 24\" width=\"%d\">"
// Width, height, R, G, B.
#define SVG_HEAD_3 "<svg width=\"%d\" height=\"%d\" fill=\"#%02X%02X%02X\" viewBox=\"0 0 24 24\">"
// The path is put in by the compiler's joining of adjacent string literals, so d must be one or
// more literals; a pointer such as kClose does not fit, and brackets around d would break the
// joining. Commas inside the quotes do not split the macro argument. No separator is added between
// pieces, so a piece that starts with a number brings its own space: kClose breaks after L19 and
// goes on with a space and 17.59, which would otherwise run together as 1917.59. A row built with
// this macro needs kSVGOrderColorHeightWidth.
#define SVG0(d) SVG_HEAD_0 "<path d=\"" d "\" /></svg>"
// Size comes first here, so the row must carry kSVGOrderWidthHeightColor. A wrong tag still
// formats, because both heads take five integers: width 24, height 24 and colour 255, 0, 0 passed
// in this order to the other head give fill #1818FF, height 0 and width 0. Colour parts must lie
// in 0 to 255, since %02X sets a least width and no greatest, and 256 would print as the three
// digits 100. The path becomes part of the format string, so a percent sign in it would have to be
// doubled.
#define SVG3(d) SVG_HEAD_3 "<path d=\"" d "\" /></svg>"

namespace
{

// Pictures of more than one row.
constexpr const char* kClose =
    SVG0("M19 6.41L17.59 5L12 10.59L6.41 5L5 6.41L10.59 12L5 17.59L6.41 19L12 13.41L17.59 19L19"
         " 17.59L13.41 12L19 6.41z");
// The ring relies on SVG's default nonzero fill rule. The outer circle, radius 10, runs
// anticlockwise from 12,2 and the inner one, radius 8, runs clockwise from 12,20, so their
// windings cancel inside and leave a band two units wide. The dot, y 7 to 9, and the stem, y 11 to
// 17, add a winding of their own within that empty area and are filled again. Reversing just one
// of the circles would fill the hole and swallow the letter. The text is built with SVG3, so a row
// that uses it needs the width-height-colour order.
constexpr const char* kInfo =
    SVG3("M11 9H13V7H11M12 20C7.59 20 4 16.41 4 12S7.59 4 12 4S20 7.59 20 12S16.41 20 12 20M12 2"
         "C6.48 2 2 6.48 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2M11 17H13V11H11V17z");

} // namespace

// Table order counts: the first row with a code wins ('pian' and 'info' have
// a second row that is never reached).
const SVGIconRow all_svgs[] = {
    // plus
    {IconCode("add!"), SVG0("M19 13H13V19H11V13H5V11H11V5H13V11H19V13z"),
     kSVGOrderColorHeightWidth},
    {IconCode("clea"), kClose, kSVGOrderColorHeightWidth},
    // pencil
    {IconCode("penc"),
     SVG0("M20.71 7.04C21.1 6.65 21.1 6 20.71 5.63L18.37 3.29C18 2.9 17.35 2.9 16.96 3.29L15.12"
          " 5.12L18.87 8.87M3 17.25V21H6.75L17.81 9.93L14.06 6.18L3 17.25z"),
     kSVGOrderColorHeightWidth},
    // cursor-default
    {IconCode("arrw"),
     SVG0("M13.64 21.97C13.14 22.21 12.54 22 12.31 21.5L10.13 16.76L7.62 18.78C7.45 18.92 7.24 19 7"
          " 19C6.45 19 6 18.55 6 18V3C6 2.45 6.45 2 7 2C7.24 2 7.47 2.09 7.64 2.23L7.65 2.22L19.14"
          " 11.86C19.57 12.22 19.62 12.85 19.27 13.27C19.12 13.45 18.91 13.57 18.7 13.61L15.54"
          " 14.23L17.74 18.96C18 19.46 17.76 20.05 17.26 20.28L13.64 21.97z"),
     kSVGOrderColorHeightWidth},
    // database
    {IconCode("dbas"),
     SVG0("M12 3C7.58 3 4 4.79 4 7S7.58 11 12 11S20 9.21 20 7S16.42 3 12 3M4 9V12C4 14.21 7.58 16"
          " 12 16S20 14.21 20 12V9C20 11.21 16.42 13 12 13S4 11.21 4 9M4 14V17C4 19.21 7.58 21 12"
          " 21S20 19.21 20 17V14C20 16.21 16.42 18 12 18S4 16.21 4 14z"),
     kSVGOrderColorHeightWidth},
    // heart
    {IconCode("hear"),
     SVG0("M12 21.35L10.55 20.03C5.4 15.36 2 12.27 2 8.5C2 5.41 4.42 3 7.5 3C9.24 3 10.91 3.81 12"
          " 5.08C13.09 3.81 14.76 3 16.5 3C19.58 3 22 5.41 22 8.5C22 12.27 18.6 15.36 13.45 20.03"
          "L12 21.35z"),
     kSVGOrderColorHeightWidth},
    // chevron-up
    {IconCode("coll"), SVG0("M7.41 15.41L12 10.83L16.59 15.41L18 14L12 8L6 14L7.41 15.41z"),
     kSVGOrderColorHeightWidth},
    // chevron-down
    {IconCode("expa"), SVG0("M7.41 8.58L12 13.17L16.59 8.58L18 10L12 16L6 10L7.41 8.58z"),
     kSVGOrderColorHeightWidth},
    // power
    {IconCode("powr"),
     SVG0("M16.56 5.44L15.11 6.89C16.84 7.94 18 9.83 18 12C18 15.31 15.31 18 12 18S6 15.31 6 12C6"
          " 9.83 7.16 7.94 8.88 6.88L7.44 5.44C5.36 6.88 4 9.28 4 12C4 16.42 7.58 20 12 20S20 16.42"
          " 20 12C20 9.28 18.64 6.88 16.56 5.44M13 3H11V13H13"),
     kSVGOrderColorHeightWidth},
    // minus
    {IconCode("remo"), SVG0("M19 13H5V11H19V13z"), kSVGOrderColorHeightWidth},
    // minus-circle
    {IconCode("rem!"),
     SVG0("M17 13H7V11H17M12 2C6.48 2 2 6.48 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2z"),
     kSVGOrderColorHeightWidth},
    {IconCode("clos"), kClose, kSVGOrderColorHeightWidth},
    // magnify-minus
    {IconCode("zomo"),
     SVG0("M9 2C12.87 2 16 5.13 16 9C16 10.57 15.5 12 14.61 13.19L15.41 14H16L22 20L20 22L14 16"
          "V15.41L13.19 14.61C12 15.5 10.57 16 9 16C5.13 16 2 12.87 2 9S5.13 2 9 2M5 8V10H13V8H5z"),
     kSVGOrderColorHeightWidth},
    // magnify-plus
    {IconCode("zoom"),
     SVG0("M9 2C12.87 2 16 5.13 16 9C16 10.57 15.5 12 14.61 13.19L15.41 14H16L22 20L20 22L14 16"
          "V15.41L13.19 14.61C12 15.5 10.57 16 9 16C5.13 16 2 12.87 2 9S5.13 2 9 2M8 5V8H5V10H8V13"
          "H10V10H13V8H10V5H8z"),
     kSVGOrderColorHeightWidth},
    // close-circle
    {IconCode("clsC"),
     SVG0("M12 2C17.53 2 22 6.47 22 12S17.53 22 12 22S2 17.53 2 12S6.47 2 12 2M15.59 7L12 10.59"
          "L8.41 7L7 8.41L10.59 12L7 15.59L8.41 17L12 13.41L15.59 17L17 15.59L13.41 12L17 8.41"
          "L15.59 7z"),
     kSVGOrderColorHeightWidth},
    // close-circle-outline
    {IconCode("clsO"),
     SVG0("M12 20C7.59 20 4 16.41 4 12S7.59 4 12 4S20 7.59 20 12S16.41 20 12 20M12 2C6.47 2 2 6.47"
          " 2 12S6.47 22 12 22S22 17.53 22 12S17.53 2 12 2M14.59 8L12 10.59L9.41 8L8 9.41L10.59 12"
          "L8 14.59L9.41 16L12 13.41L14.59 16L16 14.59L13.41 12L16 9.41L14.59 8z"),
     kSVGOrderColorHeightWidth},
    // lock
    {IconCode("lokF"),
     SVG0("M12 17C13.1 17 14 16.1 14 15C14 13.89 13.1 13 12 13S10 13.9 10 15S10.9 17 12 17M18 8"
          "C19.1 8 20 8.9 20 10V20C20 21.1 19.1 22 18 22H6C4.9 22 4 21.1 4 20V10C4 8.89 4.9 8 6 8H7"
          "V6C7 3.24 9.24 1 12 1S17 3.24 17 6V8H18M12 3C10.34 3 9 4.34 9 6V8H15V6C15 4.34 13.66 3"
          " 12 3z"),
     kSVGOrderColorHeightWidth},
    // play, its box on the centre (one unit wider so it keeps whole edges)
    {IconCode("play"), SVG0("M6 5V19L18 12L6 5z"), kSVGOrderColorHeightWidth},
    // play-circle
    {IconCode("plaF"),
     SVG0("M10 16.5V7.5L16 12M12 2C6.48 2 2 6.48 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2z"),
     kSVGOrderColorHeightWidth},
    // play-circle-outline
    {IconCode("plaO"),
     SVG0("M12 20C7.59 20 4 16.41 4 12S7.59 4 12 4S20 7.59 20 12S16.41 20 12 20M12 2C6.48 2 2 6.48"
          " 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2M10 16.5L16 12L10 7.5V16.5z"),
     kSVGOrderColorHeightWidth},
    // own
    {IconCode("knob"),
     SVG0("M2,12A10,10 0 0,1 22,12A10,10 0 0,1 2,12ZM4.5,12A7.5,7.5 0 0,0 19.5,12A7.5,7.5 0 0,0"
          " 4.5,12ZM11,6H13V12H11Z"),
     kSVGOrderColorHeightWidth},
    // power-socket
    {IconCode("pow2"),
     SVG0("M15 15H17V11H15M7 15H9V11H7M11 13H13V9H11M8.83 7H15.2L19 10.8V17H5V10.8M8 5L3 10V19H21"
          "V10L16 5H8z"),
     kSVGOrderColorHeightWidth},
    // tune
    {IconCode("slid"),
     SVG0("M3 17V19H9V17H3M3 5V7H13V5H3M13 21V19H21V17H13V15H11V21H13M7 9V11H3V13H7V15H9V9H7M21 13"
          "V11H11V13H21M15 9H17V7H21V5H17V3H15V9z"),
     kSVGOrderColorHeightWidth},
    // tune-vertical
    {IconCode("sliq"),
     SVG0("M5 3V12H3V14H5V21H7V14H9V12H7V3M11 3V8H9V10H11V21H13V10H15V8H13V3M17 3V14H15V16H17V21H19"
          "V16H21V14H19V3"),
     kSVGOrderColorHeightWidth},
    // window-minimize
    {IconCode("mini"), SVG0("M20 14H4V10H20"), kSVGOrderColorHeightWidth},
    // window-maximize
    {IconCode("maxi"), SVG0("M4 4H20V20H4V4M6 8V18H18V8H6z"), kSVGOrderColorHeightWidth},
    // settings
    {IconCode("gear"),
     SVG0("M12 15.5C10.07 15.5 8.5 13.93 8.5 12S10.07 8.5 12 8.5S15.5 10.07 15.5 12S13.93 15.5 12"
          " 15.5M19.43 12.97C19.47 12.65 19.5 12.33 19.5 12C19.5 11.67 19.47 11.34 19.43 11L21.54"
          " 9.37C21.73 9.22 21.78 8.95 21.66 8.73L19.66 5.27C19.54 5.05 19.27 4.96 19.05 5.05L16.56"
          " 6.05C16.04 5.66 15.5 5.32 14.87 5.07L14.5 2.42C14.46 2.18 14.25 2 14 2H10C9.75 2 9.54"
          " 2.18 9.5 2.42L9.13 5.07C8.5 5.32 7.96 5.66 7.44 6.05L4.95 5.05C4.73 4.96 4.46 5.05 4.34"
          " 5.27L2.34 8.73C2.21 8.95 2.27 9.22 2.46 9.37L4.57 11C4.53 11.34 4.5 11.67 4.5 12C4.5"
          " 12.33 4.53 12.65 4.57 12.97L2.46 14.63C2.27 14.78 2.21 15.05 2.34 15.27L4.34 18.73C4.46"
          " 18.95 4.73 19.03 4.95 18.95L7.44 17.94C7.96 18.34 8.5 18.68 9.13 18.93L9.5 21.58C9.54"
          " 21.82 9.75 22 10 22H14C14.25 22 14.46 21.82 14.5 21.58L14.87 18.93C15.5 18.67 16.04"
          " 18.34 16.56 17.94L19.05 18.95C19.27 19.03 19.54 18.95 19.66 18.73L21.66 15.27C21.78"
          " 15.05 21.73 14.78 21.54 14.63L19.43 12.97z"),
     kSVGOrderColorHeightWidth},
    // own
    {IconCode("pia2"),
     SVG0("M2,5H22V19H2ZM4,7V17H6.5V13H5.5V7ZM8,13H7.5V17H10.5V13H10V7H8ZM12,13H11.5V17H14.5V13H14"
          "V7H12ZM16,13H15.5V17H18V7H16ZM19,7V17H20V7Z"),
     kSVGOrderColorHeightWidth},
    // own
    {IconCode("kno2"), SVG0("M2,12A10,10 0 0,1 22,12A10,10 0 0,1 2,12ZM11,4V12H13V4Z"),
     kSVGOrderColorHeightWidth},
    // lock-outline
    {IconCode("lock"),
     SVG0("M12 17C10.89 17 10 16.1 10 15C10 13.89 10.89 13 12 13C13.1 13 14 13.9 14 15S13.1 17 12"
          " 17M18 20V10H6V20H18M18 8C19.1 8 20 8.9 20 10V20C20 21.1 19.1 22 18 22H6C4.89 22 4 21.1"
          " 4 20V10C4 8.89 4.89 8 6 8H7V6C7 3.24 9.24 1 12 1S17 3.24 17 6V8H18M12 3C10.34 3 9 4.34"
          " 9 6V8H15V6C15 4.34 13.66 3 12 3z"),
     kSVGOrderColorHeightWidth},
    // own
    {IconCode("phi_"),
     SVG3("M11,2H13V5.1A7,7 0 0,1 13,18.9V22H11V18.9A7,7 0 0,1 11,5.1ZM11,7.1A5,5 0 0,0 11,16.9Z"
          "M13,16.9A5,5 0 0,0 13,7.1Z"),
     kSVGOrderWidthHeightColor},
    // own
    {IconCode("pian"),
     SVG3("M3,3H21V21H3V3M5,5V19H8V14H7V5H5M9,5V14H8.5V19H11.5V14H11V5H9M13,5V14H12.5V19H15.5V14H15"
          "V5H13M17,5V14H16V19H19V5H17Z"),
     kSVGOrderWidthHeightColor},
    // poll-box
    {IconCode("equa"),
     SVG3("M17 17H15V13H17M13 17H11V7H13M9 17H7V10H9M19 3H5C3.89 3 3 3.89 3 5V19C3 20.1 3.9 21 5 21"
          "H19C20.1 21 21 20.1 21 19V5C21 3.89 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // plus-circle
    {IconCode("plus"),
     SVG3("M17 13H13V17H11V13H7V11H11V7H13V11H17M12 2C6.48 2 2 6.48 2 12S6.48 22 12 22S22 17.52 22"
          " 12S17.52 2 12 2z"),
     kSVGOrderWidthHeightColor},
    // music-note
    {IconCode("note"),
     SVG3("M12 3V12.26C11.5 12.09 11 12 10.5 12C8 12 6 14 6 16.5S8 21 10.5 21S15 19 15 16.5V6H19V3"
          "H12z"),
     kSVGOrderWidthHeightColor},
    // chart-bar
    {IconCode("prtl"), SVG3("M22 21H2V3H4V19H6V10H10V19H12V6H16V19H18V14H22V21z"),
     kSVGOrderWidthHeightColor},
    // at
    {IconCode("(at)"),
     SVG3("M17.42 15C17.79 14.09 18 13.07 18 12C18 8.13 15.31 5 12 5S6 8.13 6 12S8.69 19 12 19"
          "C13.54 19 15 19 16 18.22V20.55C15 21 13.46 21 12 21C7.58 21 4 16.97 4 12S7.58 3 12 3S20"
          " 7.03 20 12C20 13.85 19.5 15.57 18.65 17H14V15.5C13.36 16.43 12.5 17 11.5 17C9.57 17 8"
          " 14.76 8 12S9.57 7 11.5 7C12.5 7 13.36 7.57 14 8.5V8H16V15H17.42M12 9C10.9 9 10 10.34 10"
          " 12S10.9 15 12 15S14 13.66 14 12S13.1 9 12 9z"),
     kSVGOrderWidthHeightColor},
    // volume-off
    {IconCode("vol!"),
     SVG3("M12 4L9.91 6.09L12 8.18M4.27 3L3 4.27L7.73 9H3V15H7L12 20V13.27L16.25 17.53C15.58 18.04"
          " 14.83 18.46 14 18.7V20.77C15.38 20.45 16.63 19.82 17.68 18.96L19.73 21L21 19.73L12"
          " 10.73M19 12C19 12.94 18.8 13.82 18.46 14.64L19.97 16.15C20.62 14.91 21 13.5 21 12C21"
          " 7.72 18 4.14 14 3.23V5.29C16.89 6.15 19 8.83 19 12M16.5 12C16.5 10.23 15.5 8.71 14 7.97"
          "V10.18L16.45 12.63C16.5 12.43 16.5 12.21 16.5 12z"),
     kSVGOrderWidthHeightColor},
    // pulse
    {IconCode("freq"),
     SVG3("M3 13H5.79L10.1 4.79L11.28 13.75L14.5 9.66L17.83 13H21V15H17L14.67 12.67L9.92 18.73L8.94"
          " 11.31L7 15H3V13z"),
     kSVGOrderWidthHeightColor},
    // signal
    {IconCode("ampl"), SVG3("M3 21H6V18H3M8 21H11V14H8M13 21H16V9H13M18 21H21V3H18V21z"),
     kSVGOrderWidthHeightColor},
    // history
    {IconCode("hist"),
     SVG3("M11 7V12.11L15.71 14.9L16.5 13.62L12.5 11.25V7M12.5 2C8.97 2 5.91 3.92 4.27 6.77L2 4.5"
          "V11H8.5L5.75 8.25C6.96 5.73 9.5 4 12.5 4C16.64 4 20 7.36 20 11.5C20 15.64 16.64 19 12.5"
          " 19C9.23 19 6.47 16.91 5.44 14H3.34C4.44 18.03 8.11 21 12.5 21C17.74 21 22 16.75 22 11.5"
          "S17.75 2 12.5 2z"),
     kSVGOrderWidthHeightColor},
    // folder
    {IconCode("fold"),
     SVG3("M10 4H4C2.89 4 2 4.89 2 6V18C2 19.1 2.9 20 4 20H20C21.1 20 22 19.1 22 18V8C22 6.89 21.1"
          " 6 20 6H12L10 4z"),
     kSVGOrderWidthHeightColor},
    // account
    {IconCode("fren"),
     SVG3("M12 4C14.21 4 16 5.79 16 8S14.21 12 12 12S8 10.21 8 8S9.79 4 12 4M12 14C16.42 14 20"
          " 15.79 20 18V20H4V18C4 15.79 7.58 14 12 14z"),
     kSVGOrderWidthHeightColor},
    {IconCode("info"), kInfo, kSVGOrderWidthHeightColor},
    // delete
    {IconCode("dele"),
     SVG3("M19 4H15.5L14.5 3H9.5L8.5 4H5V6H19M6 19C6 20.1 6.9 21 8 21H16C17.1 21 18 20.1 18 19V7H6"
          "V19z"),
     kSVGOrderWidthHeightColor},
    // delete-forever
    {IconCode("del!"),
     SVG3("M6 19C6 20.1 6.9 21 8 21H16C17.1 21 18 20.1 18 19V7H6V19M8.46 11.88L9.87 10.47L12 12.59"
          "L14.12 10.47L15.53 11.88L13.41 14L15.53 16.12L14.12 17.53L12 15.41L9.88 17.53L8.47 16.12"
          "L10.59 14L8.46 11.88M15.5 4L14.5 3H9.5L8.5 4H5V6H19V4H15.5z"),
     kSVGOrderWidthHeightColor},
    // volume-medium
    {IconCode("volm"),
     SVG3("M5 9V15H9L14 20V4L9 9M18.5 12C18.5 10.23 17.5 8.71 16 7.97V16C17.5 15.29 18.5 13.76 18.5"
          " 12z"),
     kSVGOrderWidthHeightColor},
    // volume-low
    {IconCode("volo"), SVG3("M7 9V15H11L16 20V4L11 9H7z"), kSVGOrderWidthHeightColor},
    // volume-high
    {IconCode("volu"),
     SVG3("M14 3.23V5.29C16.89 6.15 19 8.83 19 12S16.89 17.84 14 18.7V20.77C18 19.86 21 16.28 21 12"
          "C21 7.72 18 4.14 14 3.23M16.5 12C16.5 10.23 15.5 8.71 14 7.97V16C15.5 15.29 16.5 13.76"
          " 16.5 12M3 9V15H7L12 20V4L7 9H3z"),
     kSVGOrderWidthHeightColor},
    // import, one unit right: its box on the centre
    {IconCode("impo"),
     SVG3("M15 12L11 8V11H3V13H11V16M21 18V6C21 4.89 20.1 4 19 4H7C5.9 4 5 4.9 5 6V9H7V6H19V18H7V15"
          "H5V18C5 19.1 5.9 20 7 20H19C20.1 20 21 19.1 21 18z"),
     kSVGOrderWidthHeightColor},
    // export
    {IconCode("expo"),
     SVG3("M23 12L19 8V11H10V13H19V16M1 18V6C1 4.89 1.9 4 3 4H15C16.1 4 17 4.9 17 6V9H15V6H3V18H15"
          "V15H17V18C17 19.1 16.1 20 15 20H3C1.9 20 1 19.1 1 18z"),
     kSVGOrderWidthHeightColor},
    // access-point
    {IconCode("live"),
     SVG3("M4.93 4.93C3.12 6.74 2 9.24 2 12C2 14.76 3.12 17.26 4.93 19.07L6.34 17.66C4.89 16.22 4"
          " 14.22 4 12C4 9.79 4.89 7.78 6.34 6.34L4.93 4.93M19.07 4.93L17.66 6.34C19.11 7.78 20"
          " 9.79 20 12C20 14.22 19.11 16.22 17.66 17.66L19.07 19.07C20.88 17.26 22 14.76 22 12C22"
          " 9.24 20.88 6.74 19.07 4.93M7.76 7.76C6.67 8.85 6 10.35 6 12C6 13.65 6.67 15.15 7.76"
          " 16.24L9.17 14.83C8.45 14.11 8 13.11 8 12S8.45 9.89 9.17 9.17L7.76 7.76M16.24 7.76L14.83"
          " 9.17C15.55 9.89 16 10.89 16 12S15.55 14.11 14.83 14.83L16.24 16.24C17.33 15.15 18 13.65"
          " 18 12C18 10.35 17.33 8.85 16.24 7.76M12 10C10.9 10 10 10.9 10 12S10.9 14 12 14S14 13.1"
          " 14 12S13.1 10 12 10z"),
     kSVGOrderWidthHeightColor},
    // chart-timeline
    {IconCode("timl"),
     SVG3("M2 2H4V20H22V22H2V2M7 10H17V13H7V10M11 15H21V18H11V15M6 4H22V8H20V6H8V8H6V4z"),
     kSVGOrderWidthHeightColor},
    // own
    {IconCode("metr"),
     SVG3("M9,2H15L20,22H4ZM10.6,4L6.6,20H17.4L16.2,15.2L12.9,18.4L11.5,17L15.6,13L13.4,4Z"),
     kSVGOrderWidthHeightColor},
    // content-save
    {IconCode("save"),
     SVG3("M15 9H5V5H15M12 19C10.34 19 9 17.66 9 16S10.34 13 12 13S15 14.34 15 16S13.66 19 12 19M17"
          " 3H5C3.89 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V7L17 3z"),
     kSVGOrderWidthHeightColor},
    // star
    {IconCode("star"),
     SVG3("M12 17.27L18.18 21L16.54 13.97L22 9.24L14.81 8.62L12 2L9.19 8.62L2 9.24L7.45 13.97L5.82"
          " 21L12 17.27z"),
     kSVGOrderWidthHeightColor},
    // cloud
    {IconCode("clou"),
     SVG3("M19.35 10.03C18.67 6.59 15.64 4 12 4C9.11 4 6.6 5.64 5.35 8.03C2.34 8.36 0 10.9 0 14C0"
          " 17.31 2.69 20 6 20H19C21.76 20 24 17.76 24 15C24 12.36 21.95 10.22 19.35 10.03z"),
     kSVGOrderWidthHeightColor},
    // cloud-upload
    {IconCode("clup"),
     SVG3("M14 13V17H10V13H7L12 8L17 13M19.35 10.03C18.67 6.59 15.64 4 12 4C9.11 4 6.6 5.64 5.35"
          " 8.03C2.34 8.36 0 10.9 0 14C0 17.31 2.69 20 6 20H19C21.76 20 24 17.76 24 15C24 12.36"
          " 21.95 10.22 19.35 10.03z"),
     kSVGOrderWidthHeightColor},
    // cloud-download
    {IconCode("cldn"),
     SVG3("M17 13L12 18L7 13H10V9H14V13M19.35 10.03C18.67 6.59 15.64 4 12 4C9.11 4 6.6 5.64 5.35"
          " 8.03C2.34 8.36 0 10.9 0 14C0 17.31 2.69 20 6 20H19C21.76 20 24 17.76 24 15C24 12.36"
          " 21.95 10.22 19.35 10.03z"),
     kSVGOrderWidthHeightColor},
    // alert
    {IconCode("warn"), SVG3("M13 14H11V10H13M13 18H11V16H13M1 21H23L12 2L1 21z"),
     kSVGOrderWidthHeightColor},
    // check
    {IconCode("chck"), SVG3("M21 7L9 19L3.5 13.5L4.91 12.09L9 16.17L19.59 5.59L21 7z"),
     kSVGOrderWidthHeightColor},
    // own: sparkles, a large four-pointed star and a small one
    {IconCode("AI!!"),
     SVG3("M10 5L12 11L18 13L12 15L10 21L8 15L2 13L8 11z"
          "M18 1L19 4L22 5L19 6L18 9L17 6L14 5L17 4z"),
     kSVGOrderWidthHeightColor},
    // eyedropper
    {IconCode("pick"),
     SVG3("M19.35 11.72L17.22 13.85L15.81 12.43L8.1 20.14L3.5 22L2 20.5L3.86 15.9L11.57 8.19L10.15"
          " 6.78L12.28 4.65L19.35 11.72M16.76 3C17.93 1.83 19.83 1.83 21 3C22.17 4.17 22.17 6.07 21"
          " 7.24L19.08 9.16L14.84 4.92L16.76 3M5.56 17.03L4.5 19.5L6.97 18.44L14.4 11L13 9.6L5.56"
          " 17.03z"),
     kSVGOrderWidthHeightColor},
    {IconCode("down"), SVG3("M9,4H15V12H19.84L12,19.84L4.16,12H9V4Z"), kSVGOrderWidthHeightColor},
    {IconCode("up!!"),
     "<svg width=\"%d\" height=\"%d\" fill=\"#%02X%02X%02X\"  viewBox=\"0 0 24 24\">"
     "<path d=\"M15,20H9V12H4.16L12,4.16L19.84,12H15V20Z\" /></svg>",
     kSVGOrderWidthHeightColor},
    {IconCode("info"), kInfo, kSVGOrderWidthHeightColor},
    // dice-5
    {IconCode("dice"),
     SVG3("M5 3H19C20.1 3 21 3.9 21 5V19C21 20.1 20.1 21 19 21H5C3.9 21 3 20.1 3 19V5C3 3.9 3.9 3 5"
          " 3M7 5C5.9 5 5 5.9 5 7S5.9 9 7 9S9 8.1 9 7S8.1 5 7 5M17 15C15.9 15 15 15.9 15 17S15.9 19"
          " 17 19S19 18.1 19 17S18.1 15 17 15M17 5C15.9 5 15 5.9 15 7S15.9 9 17 9S19 8.1 19 7S18.1"
          " 5 17 5M12 10C10.9 10 10 10.9 10 12S10.9 14 12 14S14 13.1 14 12S13.1 10 12 10M7 15C5.9"
          " 15 5 15.9 5 17S5.9 19 7 19S9 18.1 9 17S8.1 15 7 15z"),
     kSVGOrderWidthHeightColor},
    // numeric-0-box
    {IconCode("fil0"),
     SVG3("M19 3C20.1 3 21 3.9 21 5V19C21 20.1 20.1 21 19 21H5C3.9 21 3 20.1 3 19V5C3 3.9 3.9 3 5 3"
          "H19M11 7C9.9 7 9 7.9 9 9V15C9 16.1 9.9 17 11 17H13C14.1 17 15 16.1 15 15V9C15 7.9 14.1 7"
          " 13 7H11M11 9H13V15H11V9z"),
     kSVGOrderWidthHeightColor},
    // numeric-1-box
    {IconCode("fil1"),
     SVG3("M14 17H12V9H10V7H14M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21"
          " 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-2-box
    {IconCode("fil2"),
     SVG3("M15 11C15 12.11 14.1 13 13 13H11V15H15V17H9V13C9 11.89 9.9 11 11 11H13V9H9V7H13C14.1 7"
          " 15 7.9 15 9M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21"
          " 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-3-box
    {IconCode("fil3"),
     SVG3("M15 10.5C15 11.33 14.33 12 13.5 12C14.34 12 15 12.67 15 13.5V15C15 16.11 14.11 17 13 17"
          "H9V15H13V13H11V11H13V9H9V7H13C14.11 7 15 7.89 15 9M19 3H5C3.91 3 3 3.9 3 5V19C3 20.1 3.9"
          " 21 5 21H19C20.11 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-4-box
    {IconCode("fil4"),
     SVG3("M15 17H13V13H9V7H11V11H13V7H15M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21"
          " 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-5-box
    {IconCode("fil5"),
     SVG3("M15 9H11V11H13C14.1 11 15 11.9 15 13V15C15 16.11 14.1 17 13 17H9V15H13V13H9V7H15M19 3H5"
          "C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-6-box
    {IconCode("fil6"),
     SVG3("M15 9H11V11H13C14.1 11 15 11.9 15 13V15C15 16.11 14.1 17 13 17H11C9.9 17 9 16.1 9 15V9C9"
          " 7.89 9.9 7 11 7H15M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21"
          " 19V5C21 3.9 20.1 3 19 3M11 15H13V13H11V15z"),
     kSVGOrderWidthHeightColor},
    // numeric-7-box
    {IconCode("fil7"),
     SVG3("M19 3C20.1 3 21 3.9 21 5V19C21 20.1 20.1 21 19 21H5C3.9 21 3 20.1 3 19V5C3 3.9 3.9 3 5 3"
          "H19M11 17L15 9V7H9V9H13L9 17H11z"),
     kSVGOrderWidthHeightColor},
    // numeric-8-box
    {IconCode("fil8"),
     SVG3("M19 3C20.1 3 21 3.9 21 5V19C21 20.1 20.1 21 19 21H5C3.9 21 3 20.1 3 19V5C3 3.9 3.9 3 5 3"
          "H19M11 17H13C14.1 17 15 16.1 15 15V13.5C15 12.67 14.33 12 13.5 12C14.33 12 15 11.33 15"
          " 10.5V9C15 7.89 14.1 7 13 7H11C9.9 7 9 7.9 9 9V10.5C9 11.33 9.67 12 10.5 12C9.67 12 9"
          " 12.67 9 13.5V15C9 16.11 9.9 17 11 17M11 13H13V15H11V13M11 9H13V11H11V9z"),
     kSVGOrderWidthHeightColor},
    // numeric-9-box
    {IconCode("fil9"),
     SVG3("M19 3C20.1 3 21 3.9 21 5V19C21 20.1 20.1 21 19 21H5C3.9 21 3 20.1 3 19V5C3 3.9 3.9 3 5 3"
          "H19M13 11H11V9H13V11M13 7H11C9.9 7 9 7.9 9 9V11C9 12.11 9.9 13 11 13H13V15H9V17H13C14.1"
          " 17 15 16.1 15 15V9C15 7.89 14.1 7 13 7z"),
     kSVGOrderWidthHeightColor},
    // numeric-0-box-outline
    {IconCode("out0"),
     SVG3("M19 19V5H5V19H19M19 3C20.1 3 21 3.9 21 5V19C21 20.1 20.1 21 19 21H5C3.9 21 3 20.1 3 19V5"
          "C3 3.9 3.9 3 5 3H19M11 7H13C14.1 7 15 7.9 15 9V15C15 16.1 14.1 17 13 17H11C9.9 17 9 16.1"
          " 9 15V9C9 7.9 9.9 7 11 7M11 9V15H13V9H11z"),
     kSVGOrderWidthHeightColor},
    // numeric-1-box-outline
    {IconCode("out1"),
     SVG3("M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21"
          " 3.9 20.1 3 19 3M12 17H14V7H10V9H12"),
     kSVGOrderWidthHeightColor},
    // numeric-2-box-outline
    {IconCode("out2"),
     SVG3("M15 15H11V13H13C14.1 13 15 12.1 15 11V9C15 7.89 14.1 7 13 7H9V9H13V11H11C9.9 11 9 11.9 9"
          " 13V17H15M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1"
          " 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-3-box-outline
    {IconCode("out3"),
     SVG3("M15 15V13.5C15 12.67 14.33 12 13.5 12C14.33 12 15 11.33 15 10.5V9C15 7.89 14.1 7 13 7H9"
          "V9H13V11H11V13H13V15H9V17H13C14.1 17 15 16.1 15 15M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5"
          "V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-4-box-outline
    {IconCode("out4"),
     SVG3("M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21"
          " 3.9 20.1 3 19 3M13 17H15V7H13V11H11V7H9V13H13"),
     kSVGOrderWidthHeightColor},
    // numeric-5-box-outline
    {IconCode("out5"),
     SVG3("M15 15V13C15 11.89 14.1 11 13 11H11V9H15V7H9V13H13V15H9V17H13C14.1 17 15 16.1 15 15M19"
          " 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21"
          " 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-6-box-outline
    {IconCode("out6"),
     SVG3("M11 13H13V15H11M11 17H13C14.1 17 15 16.1 15 15V13C15 11.89 14.1 11 13 11H11V9H15V7H11"
          "C9.9 7 9 7.9 9 9V15C9 16.11 9.9 17 11 17M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1"
          " 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-7-box-outline
    {IconCode("out7"),
     SVG3("M11 17L15 9V7H9V9H13L9 17M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5 21H19"
          "C20.1 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-8-box-outline
    {IconCode("out8"),
     SVG3("M11 13H13V15H11M11 9H13V11H11M11 17H13C14.1 17 15 16.1 15 15V13.5C15 12.67 14.33 12 13.5"
          " 12C14.33 12 15 11.33 15 10.5V9C15 7.89 14.1 7 13 7H11C9.9 7 9 7.9 9 9V10.5C9 11.33 9.67"
          " 12 10.5 12C9.67 12 9 12.67 9 13.5V15C9 16.11 9.9 17 11 17M19 19H5V5H19M19 3H5C3.9 3 3"
          " 3.9 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // numeric-9-box-outline
    {IconCode("out9"),
     SVG3("M13 11H11V9H13M13 7H11C9.9 7 9 7.9 9 9V11C9 12.11 9.9 13 11 13H13V15H9V17H13C14.1 17 15"
          " 16.1 15 15V9C15 7.89 14.1 7 13 7M19 19H5V5H19M19 3H5C3.9 3 3 3.9 3 5V19C3 20.1 3.9 21 5"
          " 21H19C20.1 21 21 20.1 21 19V5C21 3.9 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // menu
    {IconCode("menu"), SVG3("M3 6H21V8H3V6M3 11H21V13H3V11M3 16H21V18H3V16z"),
     kSVGOrderWidthHeightColor},
    // checkbox-blank-circle
    {IconCode("circ"), SVG3("M12 2C6.48 2 2 6.48 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2z"),
     kSVGOrderWidthHeightColor},
    // own
    {IconCode("lst<"), SVG3("M16,5V19L8,12Z"), kSVGOrderWidthHeightColor},
    // own
    {IconCode("lst>"), SVG3("M8,5L16,12L8,19Z"), kSVGOrderWidthHeightColor},
    // unfold-more
    {IconCode("ls^v"),
     SVG3("M12 18.17L8.83 15L7.42 16.41L12 21L16.59 16.41L15.17 15M12 5.83L15.17 9L16.58 7.59L12 3"
          "L7.41 7.59L8.83 9L12 5.83z"),
     kSVGOrderWidthHeightColor},
    // unfold-less
    {IconCode("lsv^"),
     SVG3("M16.59 5.41L15.17 4L12 7.17L8.83 4L7.41 5.41L12 10M7.41 18.59L8.83 20L12 16.83L15.17 20"
          "L16.58 18.59L12 14L7.41 18.59z"),
     kSVGOrderWidthHeightColor},
    // subdirectory-arrow-right
    {IconCode("subd"),
     SVG3("M19 15L13 21L11.58 19.58L15.17 16H4V4H6V14H15.17L11.58 10.42L13 9L19 15z"),
     kSVGOrderWidthHeightColor},
    // own
    {IconCode("lst^"), SVG3("M5,16L12,8L19,16Z"), kSVGOrderWidthHeightColor},
    // own
    {IconCode("lstv"), SVG3("M5,8H19L12,16Z"), kSVGOrderWidthHeightColor},
    // refresh
    {IconCode("refr"),
     SVG3("M17.65 6.35C16.2 4.9 14.21 4 12 4C7.58 4 4 7.58 4 12S7.58 20 12 20C15.73 20 18.84 17.45"
          " 19.73 14H17.65C16.83 16.33 14.61 18 12 18C8.69 18 6 15.31 6 12S8.69 6 12 6C13.66 6"
          " 15.14 6.69 16.22 7.78L13 11H20V4L17.65 6.35z"),
     kSVGOrderWidthHeightColor},
    // dots-vertical
    {IconCode("morv"),
     SVG3("M12 16C13.1 16 14 16.9 14 18S13.1 20 12 20S10 19.1 10 18S10.9 16 12 16M12 10C13.1 10 14"
          " 10.9 14 12S13.1 14 12 14S10 13.1 10 12S10.9 10 12 10M12 4C13.1 4 14 4.9 14 6S13.1 8 12"
          " 8S10 7.1 10 6S10.9 4 12 4z"),
     kSVGOrderWidthHeightColor},
    // dots-horizontal
    {IconCode("morh"),
     SVG3("M16 12C16 10.9 16.9 10 18 10S20 10.9 20 12S19.1 14 18 14S16 13.1 16 12M10 12C10 10.9"
          " 10.9 10 12 10S14 10.9 14 12S13.1 14 12 14S10 13.1 10 12M4 12C4 10.9 4.9 10 6 10S8 10.9"
          " 8 12S7.1 14 6 14S4 13.1 4 12z"),
     kSVGOrderWidthHeightColor},
    // arrow-right
    {IconCode("arr>"),
     SVG3("M4 11V13H16L10.5 18.5L11.92 19.92L19.84 12L11.92 4.08L10.5 5.5L16 11H4z"),
     kSVGOrderWidthHeightColor},
    // arrow-left
    {IconCode("arr<"),
     SVG3("M20 11V13H8L13.5 18.5L12.08 19.92L4.16 12L12.08 4.08L13.5 5.5L8 11H20z"),
     kSVGOrderWidthHeightColor},
    // arrow-up
    {IconCode("arr^"),
     SVG3("M13 20H11V8L5.5 13.5L4.08 12.08L12 4.16L19.92 12.08L18.5 13.5L13 8V20z"),
     kSVGOrderWidthHeightColor},
    // arrow-down
    {IconCode("arrv"),
     SVG3("M11 4H13V16L18.5 10.5L19.92 11.92L12 19.84L4.08 11.92L5.5 10.5L11 16V4z"),
     kSVGOrderWidthHeightColor},
    // wrench
    {IconCode("wren"),
     SVG3("M22.7 19L13.6 9.9C14.5 7.6 14 4.9 12.1 3C10.1 1 7.1 0.6 4.7 1.7L9 6L6 9L1.6 4.7C0.4 7.1"
          " 0.9 10.1 2.9 12.1C4.8 14 7.5 14.5 9.8 13.6L18.9 22.7C19.3 23.1 19.9 23.1 20.3 22.7L22.6"
          " 20.4C23.1 20 23.1 19.3 22.7 19z"),
     kSVGOrderWidthHeightColor},
    // link
    {IconCode("link"),
     SVG3("M16 6H13V7.9H16C18.26 7.9 20.1 9.73 20.1 12C20.1 14.26 18.26 16.1 16 16.1H13V18H16C19.31"
          " 18 22 15.31 22 12C22 8.68 19.31 6 16 6M3.9 12C3.9 9.73 5.74 7.9 8 7.9H11V6H8C4.69 6 2"
          " 8.69 2 12S4.69 18 8 18H11V16.1H8C5.74 16.1 3.9 14.26 3.9 12M8 13H16V11H8V13z"),
     kSVGOrderWidthHeightColor},
    // sync
    {IconCode("ref2"),
     SVG3("M12 18C8.69 18 6 15.31 6 12C6 11 6.25 10.03 6.7 9.2L5.24 7.74C4.46 8.97 4 10.43 4 12C4"
          " 16.42 7.58 20 12 20V23L16 19L12 15M12 4V1L8 5L12 9V6C15.31 6 18 8.69 18 12C18 13 17.75"
          " 13.97 17.3 14.8L18.76 16.26C19.54 15.03 20 13.57 20 12C20 7.58 16.42 4 12 4z"),
     kSVGOrderWidthHeightColor},
    // script
    {IconCode("scri"),
     SVG3("M14 20C15.1 20 16 19.1 16 18V5H9C8.45 5 8 5.45 8 6V16H5V5C5 3.34 6.34 2 8 2H19C20.66 2"
          " 22 3.34 22 5V6H18V19C18 20.66 16.66 22 15 22H5C3.34 22 2 20.66 2 19V18H12C12 19.1 12.9"
          " 20 14 20z"),
     kSVGOrderWidthHeightColor},
    // magnify
    {IconCode("magn"),
     SVG3("M9.5 3C13.09 3 16 5.91 16 9.5C16 11.11 15.41 12.59 14.44 13.73L14.71 14H15.5L20.5 19L19"
          " 20.5L14 15.5V14.71L13.73 14.44C12.59 15.41 11.11 16 9.5 16C5.91 16 3 13.09 3 9.5S5.91 3"
          " 9.5 3M9.5 5C7 5 5 7 5 9.5S7 14 9.5 14S14 12 14 9.5S12 5 9.5 5z"),
     kSVGOrderWidthHeightColor},
    // minus-box
    {IconCode("ch?F"),
     SVG3("M17 13H7V11H17M19 3H5C3.89 3 3 3.89 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5"
          "C21 3.89 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // checkbox-marked
    {IconCode("ch1F"),
     SVG3("M10 17L5 12L6.41 10.58L10 14.17L17.59 6.58L19 8M19 3H5C3.89 3 3 3.89 3 5V19C3 20.1 3.9"
          " 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.89 20.1 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // checkbox-marked-outline
    {IconCode("ch1O"),
     SVG3("M19 19H5V5H15V3H5C3.89 3 3 3.89 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V11H19"
          "M7.91 10.08L6.5 11.5L11 16L21 6L19.59 4.58L11 13.17L7.91 10.08z"),
     kSVGOrderWidthHeightColor},
    // checkbox-blank
    {IconCode("ch0F"),
     SVG3("M19 3H5C3.89 3 3 3.89 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.89 20.1"
          " 3 19 3z"),
     kSVGOrderWidthHeightColor},
    // checkbox-blank-outline
    {IconCode("ch0O"),
     SVG3("M19 3H5C3.89 3 3 3.89 3 5V19C3 20.1 3.9 21 5 21H19C20.1 21 21 20.1 21 19V5C21 3.89 20.1"
          " 3 19 3M19 5V19H5V5H19z"),
     kSVGOrderWidthHeightColor},
    // radiobox-blank
    {IconCode("radO"),
     SVG3("M12 20C7.58 20 4 16.42 4 12S7.58 4 12 4S20 7.58 20 12S16.42 20 12 20M12 2C6.48 2 2 6.48"
          " 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2z"),
     kSVGOrderWidthHeightColor},
    // radiobox-marked
    {IconCode("radi"),
     SVG3("M12 20C7.58 20 4 16.42 4 12S7.58 4 12 4S20 7.58 20 12S16.42 20 12 20M12 2C6.48 2 2 6.48"
          " 2 12S6.48 22 12 22S22 17.52 22 12S17.52 2 12 2M12 7C9.24 7 7 9.24 7 12S9.24 17 12 17S17"
          " 14.76 17 12S14.76 7 12 7z"),
     kSVGOrderWidthHeightColor},
    // forum
    {IconCode("foru"),
     SVG3("M17 12V3C17 2.45 16.55 2 16 2H3C2.45 2 2 2.45 2 3V17L6 13H16C16.55 13 17 12.55 17 12M21"
          " 6H19V15H6V17C6 17.55 6.45 18 7 18H18L22 22V7C22 6.45 21.55 6 21 6z"),
     kSVGOrderWidthHeightColor},
    // email
    {IconCode("mail"),
     SVG3("M20 8L12 13L4 8V6L12 11L20 6M20 4H4C2.89 4 2 4.89 2 6V18C2 19.1 2.9 20 4 20H20C21.1 20"
          " 22 19.1 22 18V6C22 4.89 21.1 4 20 4z"),
     kSVGOrderWidthHeightColor},
    // book-open-variant, one unit up: its box on the centre
    {IconCode("book"),
     SVG3("M21 4C19.89 3.65 18.67 3.5 17.5 3.5C15.55 3.5 13.45 3.9 12 5C10.55 3.9 8.45 3.5 6.5 3.5"
          "C4.55 3.5 2.45 3.9 1 5V19.65C1 19.9 1.25 20.15 1.5 20.15C1.6 20.15 1.65 20.1 1.75 20.1"
          "C3.1 19.45 5.05 19 6.5 19C8.45 19 10.55 19.4 12 20.5C13.35 19.65 15.8 19 17.5 19C19.15 "
          "19 20.85 19.3 22.25 20.05C22.35 20.1 22.4 20.1 22.5 20.1C22.75 20.1 23 19.85 23 19.6V5"
          "C22.4 4.55 21.75 4.25 21 4M21 17.5C19.9 17.15 18.7 17 17.5 17C15.8 17 13.35 17.65 12 "
          "18.5V7C13.35 6.15 15.8 5.5 17.5 5.5C18.7 5.5 19.9 5.65 21 6V17.5z"),
     kSVGOrderWidthHeightColor},
    // autorenew
    {IconCode("upda"),
     SVG3("M12 6V9L16 5L12 1V4C7.58 4 4 7.58 4 12C4 13.57 4.46 15.03 5.24 16.26L6.7 14.8C6.25 13.97"
          " 6 13 6 12C6 8.69 8.69 6 12 6M18.76 7.74L17.3 9.2C17.74 10.04 18 11 18 12C18 15.31 15.31"
          " 18 12 18V15L8 19L12 23V20C16.42 20 20 16.42 20 12C20 10.43 19.54 8.97 18.76 7.74z"),
     kSVGOrderWidthHeightColor},
    // account-multiple
    {IconCode("peop"),
     SVG3("M16 13C15.71 13 15.38 13 15.03 13.05C16.19 13.89 17 15 17 16.5V19H23V16.5C23 14.17 18.33"
          " 13 16 13M8 13C5.67 13 1 14.17 1 16.5V19H15V16.5C15 14.17 10.33 13 8 13M8 11C9.66 11 11"
          " 9.66 11 8S9.66 5 8 5S5 6.34 5 8S6.34 11 8 11M16 11C17.66 11 19 9.66 19 8S17.66 5 16 5"
          "S13 6.34 13 8S14.34 11 16 11z"),
     kSVGOrderWidthHeightColor},
    // timer
    {IconCode("timr"),
     SVG3("M12 20C8.13 20 5 16.87 5 13S8.13 6 12 6S19 9.13 19 13S15.87 20 12 20M19.03 7.39L20.45"
          " 5.97C20 5.46 19.55 5 19.04 4.56L17.62 6C16.07 4.74 14.12 4 12 4C7.03 4 3 8.03 3 13S7.03"
          " 22 12 22C17 22 21 17.97 21 13C21 10.88 20.26 8.93 19.03 7.39M11 14H13V8H11M15 1H9V3H15"
          "V1z"),
     kSVGOrderWidthHeightColor},
    // download
    {IconCode("DL!!"), SVG3("M5 20H19V18H5M19 9H15V3H9V9H5L12 16L19 9z"),
     kSVGOrderWidthHeightColor},
    // microphone
    {IconCode("micr"),
     SVG3("M12 2C13.66 2 15 3.34 15 5V11C15 12.66 13.66 14 12 14S9 12.66 9 11V5C9 3.34 10.34 2 12 2"
          "M19 11C19 14.53 16.39 17.44 13 17.93V21H11V17.93C7.61 17.44 5 14.53 5 11H7C7 13.76 9.24"
          " 16 12 16S17 13.76 17 11H19z"),
     kSVGOrderWidthHeightColor},
    // microphone-variant, one unit up: its box on the centre
    {IconCode("mic2"),
     SVG3("M9 2C11.21 2 13 3.79 13 6H5C5 3.79 6.79 2 9 2M11.84 8.82L11 17H10V18C10 19.1 10.9 20 12 "
          "20S14 19.1 14 18V13C14 10.79 15.79 9 18 9H20L19 10L20 11H18C16.9 11 16 11.9 16 13V18C16 "
          "20.21 14.21 22 12 22S8 20.21 8 18V17H7L6.16 8.82C5.67 8.32 5.31 7.7 5.13 7H12.87C12.69 "
          "7.7 12.33 8.32 11.84 8.82M9 10C8.45 10 8 10.45 8 11S8.45 12 9 12S10 11.55 10 11S9.55 10 "
          "9 10z"),
     kSVGOrderWidthHeightColor},
    // own: an older keyboard (white keys only), shadowed by the row of the
    // width-height-colour order above.
    {IconCode("pian"), SVG0("M3,4H21V20H3V4M5,6V18H8V6H5M10,6V18H14V6H10M16,6V18H19V6H16Z"),
     kSVGOrderColorHeightWidth},
    // own: the product logo, a partial spectrum under an outlined envelope.
    {IconCode("Vaxo"),
     "<svg width=\"%d\" height=\"%d\" viewBox=\"0 0 24 24\">"
     "<path fill=\"#%02X%02X%02X\" d=\"M3,21V9H5V21H3M7,21V5H9V21H7M11,21V8H13V21H11"
     "M15,21V12H17V21H15M19,21V15H21V21H19Z\" />"
     "<path fill=\"none\" stroke=\"#%02X%02X%02X\" stroke-width=\"1.5\" d=\"M2,10L8,3L14,7L22,13\" "
     "/>"
     "</svg>",
     kSVGOrderWidthHeightColor2},
};

// The count comes from the array's own size, so adding or removing a row needs no change here. It
// has to stand after the table, because sizeof needs the complete array type, which a declaration
// without a bound does not give. It would be wrong if all_svgs ever became a pointer. The second
// rows of 'pian' and 'info' are included, so the count is two more than the number of different
// codes. The table has no end marker, so a loop by index must stop at this count; the last valid
// index is one less.
const int kSVGIconRowCount = int(sizeof all_svgs / sizeof all_svgs[0]);

// Searches from the top of the table and returns the address of the row itself, not a copy. The
// table is static and constant, so the pointer stays valid for the whole run, may be kept, and
// must not be freed. A caller has to take the argument order from the returned row and not assume
// one for the whole set: 'add!' wants colour, height, width, while 'plus' wants width, height,
// colour, and 'Vaxo' wants width and height followed by the colour twice, eight arguments in place
// of five.
const SVGIconRow* FindSVGIconRow(std::uint32_t code)
{
    // The row is bound by reference because its address is returned below; a loop variable taken
    // by value would leave the caller with a pointer to a copy that is gone after the return. The
    // rows are not sorted by code, so the scan has to be linear: a binary search would need a
    // sorted table, and sorting would have to keep rows of equal code in their present order. The
    // cost grows with the position, from one comparison for 'add!' to the full table for 'Vaxo' or
    // an unknown code.
    for (const SVGIconRow& row : all_svgs) {
        // The whole 32-bit value must match; there is no partial match, so 'vol!' and 'volu' are
        // separate icons although they begin alike. Returning at the first hit is what makes the
        // row order matter. For 'pian' the loop stops at the row built with SVG3 and its
        // width-height-colour tag; carrying on to the last match would instead yield the SVG0 row
        // near the end, with a different drawing and a different argument order.
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// Tells whether a code is on the fixed list below; it does no fitting itself and does not look at
// the artwork. The upright bar of 'add!' shows why size matters: it spans x 11 to 13 of 24, which
// at 16 pixels is 7.33 to 8.67, so it covers two thirds of each of two pixels and has no sharp
// edge. At 24 pixels the same bar is exactly 2 wide, and at 48 it runs from 22 to 26, again on
// whole pixels. The size is not a parameter, so the answer is the same for every size.
bool IsPixelFittedSVGIcon(std::uint32_t code)
{
    // Plus, minus, the chevrons, the check mark and the collapse arrows:
    // two-unit strokes, 1.33 pixels wide at 16.
    constexpr std::uint32_t kFitted[] = {IconCode("add!"), IconCode("remo"), IconCode("coll"),
                                         IconCode("expa"), IconCode("chck"), IconCode("lsv^")};
    // Unlike in the table, the order of this list has no effect, since a hit on any entry gives
    // the same answer. The list is constexpr, so IconCode must remain usable in constant
    // expressions. An entry goes by code and not by picture: another row that draws the same shape
    // under a different code would need an entry of its own, and a code that is renamed in the
    // table must be renamed here as well, or the icon silently drops out of the set.
    for (const std::uint32_t fitted : kFitted) {
        // One equal code settles the answer, so the rest of the list is skipped. With six entries,
        // a code that is not listed costs six comparisons, which is cheap enough to ask again for
        // each drawing.
        if (fitted == code)
            return true;
    }
    // False covers two cases that a caller cannot tell apart here: an icon that is in the table
    // but not on the list, and a code that has no row at all. Use FindSVGIconRow to learn whether
    // an icon exists. A new icon also gets false until its code is added above, whatever its
    // shape: 'menu' is made of bars two units high, like 'remo', yet it gives false because it is
    // not listed, and 'ls^v' gives false although 'lsv^' gives true.
    return false;
}
