// Constants shared by the three GUI programs: version and build label,
// display texts, special characters, colours, and the style-sheet,
// constellation, time-system and projection tables. Built before main.
#pragma once

#include <QChar>
#include <QColor>
#include <QString>
#include <QStringList>

// Identification.
extern const QString GUI_VERSION;      // "4.6.2"
extern const QString GUI_BUILD_LABEL;  // "<job> (<ten-digit build number>)", set by the build

// Texts.
extern const QStringList GUI_PORT_NAMES;          // "Main", "Aux1", "Aux2", "Aux3", "None"
extern const QStringList GUI_PORT_NAMES_NO_NONE;  // "Main", "Aux1", "Aux2", "Aux3"
extern const QString GUI_NOT_AVAILABLE;           // "N/A"
extern const QString GUI_ALL_FILES_FILTER;        // "*.*"
extern const QString GUI_SYSTEM_DEFAULT;          // "<System Default>"
extern const QString GUI_NAME_CHARACTERS;         // upper-case letters, digits and '%'
// Separators of the default locale at start-up.
extern const QChar GUI_DECIMAL_SEPARATOR;
extern const QChar GUI_GROUP_SEPARATOR;
extern const QString GUI_UPDATES_ATOM_URL;  // the product family's update feed

// Special characters.
extern const QChar GUI_DEGREE_SIGN;      // U+00B0
extern const QChar GUI_MICRO_SIGN;       // U+00B5
extern const QChar GUI_APOSTROPHE;       // U+0027
extern const QChar GUI_SMALL_OMEGA;      // U+03C9
extern const QChar GUI_QUOTATION_MARK;   // U+0022
extern const QChar GUI_SUPERSCRIPT_TWO;  // U+00B2
extern const QChar GUI_SQUARE_ROOT;      // U+221A
extern const QChar GUI_SMALL_SIGMA;      // U+03C3

// Colours, and as "#rrggbb" text (two lower-case hexadecimal digits each)
// where the product family uses one.
extern const QColor GUI_COLOR_GREY;  // 160, 160, 160
extern const QString GUI_COLOR_GREY_TEXT;
extern const QColor GUI_COLOR_GREEN;  // 0, 220, 0
extern const QString GUI_COLOR_GREEN_TEXT;
extern const QColor GUI_COLOR_RED;  // 255, 0, 0
extern const QString GUI_COLOR_RED_TEXT;
extern const QColor GUI_COLOR_YELLOW;  // 255, 255, 0
extern const QString GUI_COLOR_YELLOW_TEXT;
extern const QColor GUI_COLOR_DARK_YELLOW;  // 220, 220, 0 (no text)
extern const QColor GUI_COLOR_ORANGE;       // 255, 130, 0
extern const QString GUI_COLOR_ORANGE_TEXT;
extern const QColor GUI_COLOR_LIGHT_BLUE;  // 28, 134, 238
extern const QString GUI_COLOR_LIGHT_BLUE_TEXT;
extern const QColor GUI_COLOR_BLUE;  // 20, 90, 225
extern const QString GUI_COLOR_BLUE_TEXT;
extern const QColor GUI_COLOR_BROWN;  // 165, 42, 42
extern const QString GUI_COLOR_BROWN_TEXT;
extern const QColor GUI_COLOR_DARK_GREEN;  // 0, 160, 43
extern const QString GUI_COLOR_DARK_GREEN_TEXT;

// "#rrggbb" text of a colour.
QString guiColorText(const QColor& colour);

struct GuiStyleSheet {
    int id;
    const char* name;
    const char* resource;  // Qt resource path of the style sheet
};
inline constexpr int kGuiStyleSheetCount = 9;
extern const GuiStyleSheet GUI_STYLE_SHEETS[kGuiStyleSheetCount];

struct GuiConstellation {
    int id;
    const char* name;
    const char* letter;  // RINEX system letter
    QColor colour;
};
inline constexpr int kGuiConstellationCount = 9;
extern const GuiConstellation GUI_CONSTELLATIONS[kGuiConstellationCount];

struct GuiTimeSystem {
    int id;
    const char* name;
    bool gnss;  // a GNSS time scale
};
inline constexpr int kGuiTimeSystemCount = 6;  // the last row, "EoL", ends the list
extern const GuiTimeSystem GUI_TIME_SYSTEMS[kGuiTimeSystemCount];

// Map projections; no program reads the parameters beyond their values.
struct GuiProjection {
    int id;
    const char* name;
    double parameters[3];  // scale factor (UTM) or sphere radius in m (Mercator), then two zeros
    bool flag;
    double offsets[4];  // two unset values (NaN), then false easting and false northing in m
};
inline constexpr int kGuiProjectionCount = 2;
extern const GuiProjection GUI_PROJECTIONS[kGuiProjectionCount];

// The settings file the tool suite's GUI programs share:
// <home>/.vantoria/trevoltshared.conf, native separators.
extern const QString TrevoltSharedSettingsFile;
