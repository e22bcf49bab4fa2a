// Shared GUI constants: identification, colour texts and the tables.
#include "tavrix_gui/shared/gui_constants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <cmath>
#include <cstring>

namespace {

// Pins the shared GUI constants to literals written out a second time here, so a changed constant
// fails until its expected value is changed too. Single values are compared directly. The tables
// are walked by index against a local list in the same order, which also checks that each row's id
// equals its position. The tests only read the constants and share no state, so they can run in
// any order.
TEST(GuiConstants, VersionAndBuildLabel) {
    EXPECT_EQ(GUI_VERSION, "4.6.2");
    // "<job> (<ten digits>)"; "local (0000000000)" unless the build sets it.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9._+-]+ \\(\\d{10}\\)$").match(GUI_BUILD_LABEL).hasMatch())
        << GUI_BUILD_LABEL.toStdString();
}

TEST(GuiConstants, ColourTexts) {
    // RGB of each colour, and its text written with two lower-case hex digits.
    const struct {
        // References, so each row looks at the shared constant itself and not at a copy.
        const QColor& colour;
        const QString& text;
        int r, g, b;
        const char* expected;
    } cases[] = {
        {GUI_COLOR_GREY, GUI_COLOR_GREY_TEXT, 160, 160, 160, "#a0a0a0"},
        {GUI_COLOR_GREEN, GUI_COLOR_GREEN_TEXT, 0, 220, 0, "#00dc00"},
        {GUI_COLOR_RED, GUI_COLOR_RED_TEXT, 255, 0, 0, "#ff0000"},
        {GUI_COLOR_YELLOW, GUI_COLOR_YELLOW_TEXT, 255, 255, 0, "#ffff00"},
        {GUI_COLOR_ORANGE, GUI_COLOR_ORANGE_TEXT, 255, 130, 0, "#ff8200"},
        {GUI_COLOR_LIGHT_BLUE, GUI_COLOR_LIGHT_BLUE_TEXT, 28, 134, 238, "#1c86ee"},
        {GUI_COLOR_BLUE, GUI_COLOR_BLUE_TEXT, 20, 90, 225, "#145ae1"},
        {GUI_COLOR_BROWN, GUI_COLOR_BROWN_TEXT, 165, 42, 42, "#a52a2a"},
        {GUI_COLOR_DARK_GREEN, GUI_COLOR_DARK_GREEN_TEXT, 0, 160, 43, "#00a02b"},
    };
    // The alpha of 255 is part of the comparison, so a translucent colour with the right RGB fails
    // as well. For green, 0, 220, 0 has to match the text #00dc00, as 220 is dc in hex.
    for (const auto& c : cases) {
        EXPECT_EQ(c.colour, QColor(c.r, c.g, c.b, 255)) << c.expected;
        EXPECT_EQ(c.text, c.expected);
    }
    EXPECT_EQ(GUI_COLOR_DARK_YELLOW, QColor(220, 220, 0));
}

TEST(GuiConstants, TextsAndCharacters) {
    // List comparison covers order and length. The second list has to stay the first one without
    // its last entry, "None".
    EXPECT_EQ(GUI_PORT_NAMES, QStringList({"Main", "Aux1", "Aux2", "Aux3", "None"}));
    EXPECT_EQ(GUI_PORT_NAMES_NO_NONE, QStringList({"Main", "Aux1", "Aux2", "Aux3"}));
    EXPECT_EQ(GUI_NOT_AVAILABLE, "N/A");
    EXPECT_EQ(GUI_ALL_FILES_FILTER, "*.*");
    EXPECT_EQ(GUI_SYSTEM_DEFAULT, "<System Default>");
    EXPECT_EQ(GUI_NAME_CHARACTERS, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%");
    EXPECT_TRUE(GUI_UPDATES_ATOM_URL.startsWith("http://"));
    EXPECT_TRUE(GUI_UPDATES_ATOM_URL.endsWith("/updates.atom"));
    // Starting from a QString makes each + append to a text. One comparison then covers eight
    // constants, and the position that differs tells which one is wrong.
    const QString characters = QString(GUI_DEGREE_SIGN) + GUI_MICRO_SIGN + GUI_APOSTROPHE + GUI_SMALL_OMEGA +
                               GUI_QUOTATION_MARK + GUI_SUPERSCRIPT_TWO + GUI_SQUARE_ROOT + GUI_SMALL_SIGMA;
    EXPECT_EQ(characters, QString::fromUtf8("°µ'ω\"²√σ"));
    // Built from the home folder of the account that runs the test, so the expected path holds on
    // every machine.
    EXPECT_EQ(TrevoltSharedSettingsFile,
              QDir::toNativeSeparators(QDir::homePath() + "/.vantoria/trevoltshared.conf"));
}

TEST(GuiConstants, Tables) {
    const char* styles[] = {"System Colours", "White", "Grey",   "Purple", "Pink",
                            "Green",          "Blue",  "Yellow", "Invalid"};
    // The shared count also indexes the local list, so a style added to the table needs its name
    // added above, at the same position.
    for (int i = 0; i < kGuiStyleSheetCount; ++i) {
        EXPECT_EQ(GUI_STYLE_SHEETS[i].id, i);
        EXPECT_STREQ(GUI_STYLE_SHEETS[i].name, styles[i]);
    }
    // Two samples of the resource column: index 4 is Pink, and index 8, the Invalid entry, names
    // the default style sheet instead of nothing.
    EXPECT_STREQ(GUI_STYLE_SHEETS[4].resource, ":/styles/pink.qss");
    EXPECT_STREQ(GUI_STYLE_SHEETS[8].resource, ":/styles/default.qss");

    const struct {
        const char* name;
        const char* letter;
        QColor colour;
    } constellations[] = {
        {"GPS", "G", QColor(150, 0, 150)},       {"GLONASS", "R", QColor(255, 127, 36)},
        {"Galileo", "E", QColor(147, 112, 219)}, {"BeiDou", "C", QColor(0, 136, 38)},
        {"SBAS", "S", QColor(0, 0, 0)},          {"QZSS", "J", QColor(251, 177, 23)},
        {"IRNSS", "I", QColor(0, 255, 255)},     {"L-Band", "L", QColor(0, 0, 0)},
        {"INVALID", "X", QColor(255, 255, 255)},
    };
    // Colours do not identify a row, since SBAS and L-Band are both black; the id and the letter
    // do.
    for (int i = 0; i < kGuiConstellationCount; ++i) {
        EXPECT_EQ(GUI_CONSTELLATIONS[i].id, i);
        EXPECT_STREQ(GUI_CONSTELLATIONS[i].name, constellations[i].name);
        EXPECT_STREQ(GUI_CONSTELLATIONS[i].letter, constellations[i].letter);
        EXPECT_EQ(GUI_CONSTELLATIONS[i].colour, constellations[i].colour) << constellations[i].name;
    }

    const struct {
        const char* name;
        bool gnss;
    } times[] = {{"GNSS", true}, {"UTC", false}, {"Local", false},
                 {"GNSS", true}, {"GNSS", true}, {"EoL", false}};
    // The name "GNSS" stands at indexes 0, 3 and 4, the same rows that have the flag set, so only
    // the id tells those three apart.
    for (int i = 0; i < kGuiTimeSystemCount; ++i) {
        EXPECT_EQ(GUI_TIME_SYSTEMS[i].id, i);
        EXPECT_STREQ(GUI_TIME_SYSTEMS[i].name, times[i].name);
        EXPECT_EQ(GUI_TIME_SYSTEMS[i].gnss, times[i].gnss);
    }

    const GuiProjection& utm = GUI_PROJECTIONS[0];
    EXPECT_STREQ(utm.name, "UTM");
    // Exact comparison of doubles works here because both sides come from a literal and no
    // arithmetic rounds them.
    EXPECT_EQ(utm.parameters[0], 0.9996);
    // NaN is unequal even to itself, so EXPECT_EQ could not check these two offsets.
    EXPECT_TRUE(std::isnan(utm.offsets[0]) && std::isnan(utm.offsets[1]));
    EXPECT_EQ(utm.offsets[2], 500000.0);
    EXPECT_EQ(utm.offsets[3], 10000000.0);
    const GuiProjection& mercator = GUI_PROJECTIONS[1];
    EXPECT_EQ(mercator.id, 1);
    EXPECT_STREQ(mercator.name, "Mercator");
    EXPECT_EQ(mercator.parameters[0], 6378137.0);
    EXPECT_FALSE(mercator.flag);
    EXPECT_EQ(mercator.offsets[3], 25000000.0);
}

}  // namespace
