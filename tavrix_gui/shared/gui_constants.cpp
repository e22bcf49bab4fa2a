// The shared GUI constants as data. Objects of this file are initialised in
// the order they are defined (the colour texts after their colours).
#include "tavrix_gui/shared/gui_constants.h"

#include <QDir>
#include <limits>

#include "outside/vtoqt_quillet/kel_common.h"

const QString GUI_VERSION = QStringLiteral("4.6.2");
const QString GUI_BUILD_LABEL = QStringLiteral(KEL_GUI_BUILD_LABEL);

const QStringList GUI_PORT_NAMES = {"Main", "Aux1", "Aux2", "Aux3", "None"};
const QStringList GUI_PORT_NAMES_NO_NONE = {"Main", "Aux1", "Aux2", "Aux3"};
const QString GUI_NOT_AVAILABLE = QStringLiteral("N/A");
const QString GUI_ALL_FILES_FILTER = QStringLiteral("*.*");
const QString GUI_SYSTEM_DEFAULT = QStringLiteral("<System Default>");
const QString GUI_NAME_CHARACTERS = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%");
// Second character of 1.1 and of 1000.0 printed by the default locale.
const QChar GUI_DECIMAL_SEPARATOR = QStringLiteral("%L1").arg(1.1, 0, 'f', 1).at(1);
const QChar GUI_GROUP_SEPARATOR = QStringLiteral("%L1").arg(1000.0, 0, 'f', 1).at(1);
const QString GUI_UPDATES_ATOM_URL = TrevoltRebranding::getUpdatesAtomUrl();

const QChar GUI_DEGREE_SIGN(0x00B0);
const QChar GUI_MICRO_SIGN(0x00B5);
const QChar GUI_APOSTROPHE(0x0027);
const QChar GUI_SMALL_OMEGA(0x03C9);
const QChar GUI_QUOTATION_MARK(0x0022);
const QChar GUI_SUPERSCRIPT_TWO(0x00B2);
const QChar GUI_SQUARE_ROOT(0x221A);
const QChar GUI_SMALL_SIGMA(0x03C3);

QString guiColorText(const QColor& colour) {
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'));
}

const QColor GUI_COLOR_GREY(160, 160, 160);
const QString GUI_COLOR_GREY_TEXT = guiColorText(GUI_COLOR_GREY);
const QColor GUI_COLOR_GREEN(0, 220, 0);
const QString GUI_COLOR_GREEN_TEXT = guiColorText(GUI_COLOR_GREEN);
const QColor GUI_COLOR_RED(255, 0, 0);
const QString GUI_COLOR_RED_TEXT = guiColorText(GUI_COLOR_RED);
const QColor GUI_COLOR_YELLOW(255, 255, 0);
const QString GUI_COLOR_YELLOW_TEXT = guiColorText(GUI_COLOR_YELLOW);
const QColor GUI_COLOR_DARK_YELLOW(220, 220, 0);
const QColor GUI_COLOR_ORANGE(255, 130, 0);
const QString GUI_COLOR_ORANGE_TEXT = guiColorText(GUI_COLOR_ORANGE);
const QColor GUI_COLOR_LIGHT_BLUE(28, 134, 238);
const QString GUI_COLOR_LIGHT_BLUE_TEXT = guiColorText(GUI_COLOR_LIGHT_BLUE);
const QColor GUI_COLOR_BLUE(20, 90, 225);
const QString GUI_COLOR_BLUE_TEXT = guiColorText(GUI_COLOR_BLUE);
const QColor GUI_COLOR_BROWN(165, 42, 42);
const QString GUI_COLOR_BROWN_TEXT = guiColorText(GUI_COLOR_BROWN);
const QColor GUI_COLOR_DARK_GREEN(0, 160, 43);
const QString GUI_COLOR_DARK_GREEN_TEXT = guiColorText(GUI_COLOR_DARK_GREEN);

const GuiStyleSheet GUI_STYLE_SHEETS[kGuiStyleSheetCount] = {
    {0, "System Colours", ":/styles/default.qss"},
    {1, "White", ":/styles/white.qss"},
    {2, "Grey", ":/styles/grey.qss"},
    {3, "Purple", ":/styles/purple.qss"},
    {4, "Pink", ":/styles/pink.qss"},
    {5, "Green", ":/styles/green.qss"},
    {6, "Blue", ":/styles/blue.qss"},
    {7, "Yellow", ":/styles/yellow.qss"},
    {8, "Invalid", ":/styles/default.qss"},
};

// id, name, RINEX letter, colour (RGB)
const GuiConstellation GUI_CONSTELLATIONS[kGuiConstellationCount] = {
    {0, "GPS", "G", QColor(150, 0, 150)},       {1, "GLONASS", "R", QColor(255, 127, 36)},
    {2, "Galileo", "E", QColor(147, 112, 219)}, {3, "BeiDou", "C", QColor(0, 136, 38)},
    {4, "SBAS", "S", QColor(0, 0, 0)},          {5, "QZSS", "J", QColor(251, 177, 23)},
    {6, "IRNSS", "I", QColor(0, 255, 255)},     {7, "L-Band", "L", QColor(0, 0, 0)},
    {8, "INVALID", "X", QColor(Qt::white)},
};

const GuiTimeSystem GUI_TIME_SYSTEMS[kGuiTimeSystemCount] = {
    {0, "GNSS", true}, {1, "UTC", false}, {2, "Local", false},
    {3, "GNSS", true}, {4, "GNSS", true}, {5, "EoL", false},
};

namespace {
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
}

const GuiProjection GUI_PROJECTIONS[kGuiProjectionCount] = {
    {0, "UTM", {0.9996, 0, 0}, false, {kUnset, kUnset, 500000, 10000000}},
    {1, "Mercator", {6378137, 0, 0}, false, {kUnset, kUnset, 25000000, 25000000}},
};

const QString TrevoltSharedSettingsFile =
    QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.vantoria/trevoltshared.conf"));
