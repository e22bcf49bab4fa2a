// Position entry: typed coordinates, C-locale numbers, unknown fields,
// setCoord's copy and the global-position check; the C-locale spin box.
#include "outside/vtoqt_quillet/coord_input_widget.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/support/comma_locale.h"
#include "tests/support/gui_test_support.h"

namespace {

// The coordinate value that stands for "not known". The tests compare it with ==, so the point
// must hand back exactly this number and not one that went through a conversion.
constexpr double kUnknown = -2e10;
constexpr double kPi = 3.14159265358979323846;

// A decimal comma for the process and for Qt's default locale.
class GermanLocale {
public:
    // process_ is declared before old_, so the process locale changes first. old_ then keeps Qt's
    // default before the body replaces it.
    GermanLocale() : old_(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Qt's default goes back first; process_ is destroyed after this body, which undoes the
    // constructor in reverse order.
    ~GermanLocale() { QLocale::setDefault(old_); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

private:
    kel::test::CommaLocale process_;
    QLocale old_;
};

// Replaces a field's text as a user would and ends the edit with Enter.
void type(QLineEdit* field, const QString& text) {
    // Selecting and deleting first keeps old text from mixing with the new. It also lets an empty
    // text stand for a cleared field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// A shown widget, the point it edits and a spy on its signal. The members are built in this order
// because the widget needs the point and the spy needs the widget. The destructor's body runs
// before the members go, so the point is deleted while the widget still exists.
struct CoordWindow {
    GeodPoint* point = new GeodPoint(nullptr);
    CoordInputWidget widget{point, GeodPoint::kFrameXyz, false};
    QSignalSpy changed{&widget, &CoordInputWidget::locationChanged};

    CoordWindow() { widget.show(); }
    ~CoordWindow() { delete point; }
    CoordWindow(const CoordWindow&) = delete;
    CoordWindow& operator=(const CoordWindow&) = delete;
};

// Types the three fields one after another and follows signal and point. Each changed field
// signals once, yet the point becomes known only with the third.
TEST(CoordInputWidget, TypedCoordinatesReachThePointAndSignal) {
    // Comes before the window so that the widget is built with the decimal comma already in force.
    GermanLocale german;
    CoordWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.widget, kel::test::kGuiWaitMs));
    type(w.widget.field(0), "4027894.123");
    type(w.widget.field(1), "307045.6");
    EXPECT_EQ(w.changed.count(), 2);
    // Two fields filled: the point is not known yet, and reads as unknown.
    EXPECT_FALSE(w.point->isValidPoint());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.point->getCoord(GeodPoint::kFrameXyz)[i], kUnknown);
    type(w.widget.field(2), "-4919474.9");
    EXPECT_EQ(w.changed.count(), 3);
    ASSERT_EQ(w.widget.getCoord(), w.point);  // the caller's point is edited
    const KELTriplet xyz = w.point->getCoord(GeodPoint::kFrameXyz);
    // Compared exactly: the typed text must parse to the same double as the literal, with no
    // rounding on the way through the point.
    EXPECT_EQ(xyz[0], 4027894.123);
    EXPECT_EQ(xyz[1], 307045.6);
    EXPECT_EQ(xyz[2], -4919474.9);
    // Ending an edit that changed nothing signals nothing.
    QTest::keyClick(w.widget.field(2), Qt::Key_Return);
    EXPECT_EQ(w.changed.count(), 3);
}

// Runs each text through field 0 of a new widget. kUnknown as the expected value means that the
// whole point must be unknown, not just this coordinate.
TEST(CoordInputWidget, FieldsThatHoldNoWholeNumberAreUnknown) {
    GermanLocale german;
    // "12,5" would be a number with the German comma, "nan" and "inf" are spellings that C number
    // parsers accept, and 1e400 exceeds the range of a double. A leading plus, surrounding spaces
    // and an exponent are accepted.
    const struct {
        const char* text;
        double value;  // field 0 after typing it
    } cases[] = {
        {"", kUnknown},    {"-", kUnknown},   {"1e", kUnknown},  {"12,5", kUnknown},  {"1.5.2", kUnknown},
        {"abc", kUnknown}, {"nan", kUnknown}, {"inf", kUnknown}, {"1e400", kUnknown}, {"12.5x", kUnknown},
        {"+12.5", 12.5},   {" 637 ", 637.0},  {"-0.25", -0.25},  {"1e6", 1e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CoordWindow w;
        // The other two fields hold valid zeros, so field 0 alone decides whether the point is
        // known.
        type(w.widget.field(1), "0");
        type(w.widget.field(2), "0");
        type(w.widget.field(0), QString::fromLatin1(c.text));
        const KELTriplet xyz = w.point->getCoord(GeodPoint::kFrameXyz);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(std::isnan(xyz[i]));
            // One bad field makes all three coordinates read as unknown, including the two zeros
            // typed correctly.
            if (c.value == kUnknown) {
                EXPECT_EQ(xyz[i], kUnknown) << i;
            }
        }
        if (c.value != kUnknown) {
            EXPECT_EQ(xyz[0], c.value);
        }
        EXPECT_EQ(w.point->isValidPoint(), c.value != kUnknown);
        EXPECT_EQ(w.widget.checkCartCoordGlobal(), false);  // near the centre of the Earth
    }
}

TEST(CoordInputWidget, SetCoordCopiesShowsAndFreesAParentlessPoint) {
    GermanLocale german;
    CoordWindow w;
    // A QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching freed memory. The fifth argument is the frame of the three numbers.
    QPointer<GeodPoint> given = new GeodPoint(4027894.123, 307045.6, -4919474.9, nullptr, 1, 0, true);
    w.widget.setCoord(given);
    // No events run between the call and this line, so the point has to be deleted inside setCoord
    // and not later.
    EXPECT_TRUE(given.isNull());  // the caller's new point is not leaked
    // A position set by the program is no user edit and sends no signal.
    EXPECT_EQ(w.changed.count(), 0);
    const KELTriplet xyz = w.point->getCoord(GeodPoint::kFrameXyz);
    EXPECT_EQ(xyz[0], 4027894.123);
    EXPECT_EQ(xyz[1], 307045.6);
    EXPECT_EQ(xyz[2], -4919474.9);
    // Shown in the C locale, as typed.
    EXPECT_EQ(w.widget.field(0)->text(), "4027894.123");
    EXPECT_EQ(w.widget.field(1)->text(), "307045.6");
    EXPECT_EQ(w.widget.field(2)->text(), "-4919474.9");

    // A point with a parent stays its parent's.
    QObject owner;
    // The parent decides: this point is copied as well, but it lives on until owner deletes it at
    // the end of the test.
    QPointer<GeodPoint> owned = new GeodPoint(1.0, 2.0, 3.0, &owner, 1, 0, true);
    w.widget.setCoord(owned);
    ASSERT_FALSE(owned.isNull());
    EXPECT_EQ(w.point->getCoord(GeodPoint::kFrameXyz)[2], 3.0);

    // An unknown point empties the fields; the edited point is not replaced.
    w.widget.setCoord(new GeodPoint(kUnknown, kUnknown, kUnknown, nullptr, 1, 0, true));
    EXPECT_EQ(w.widget.getCoord(), w.point);
    EXPECT_FALSE(w.point->isValidPoint());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(w.widget.field(i)->text().isEmpty());
    w.widget.setCoord(nullptr);  // nothing to copy
    EXPECT_FALSE(w.point->isValidPoint());
}

// Fields in degrees and metres over a point that holds radians and metres, checked in both
// directions.
TEST(CoordInputWidget, GeodeticFrameShowsDegrees) {
    GeodPoint* point = new GeodPoint(nullptr);
    CoordInputWidget widget(point, GeodPoint::kFrameLlh, false);
    type(widget.field(0), "47.25");
    type(widget.field(1), "-8.5");
    type(widget.field(2), "512.75");
    const KELTriplet llh = point->getCoord(GeodPoint::kFrameLlh);
    // The angles pass through a conversion, so a few units in the last place are allowed. The
    // height is not converted and must match exactly.
    EXPECT_DOUBLE_EQ(llh[0], 47.25 * kPi / 180.0);
    EXPECT_DOUBLE_EQ(llh[1], -8.5 * kPi / 180.0);
    EXPECT_EQ(llh[2], 512.75);
    // A height of 512.75 m puts the point about 6,370 km from the centre, inside the accepted
    // shell.
    EXPECT_TRUE(widget.checkCartCoordGlobal());
    widget.setCoord(new GeodPoint(kPi / 4, -kPi / 2, 10.0, nullptr, GeodPoint::kFrameLlh, 0, true));
    EXPECT_DOUBLE_EQ(widget.field(0)->text().toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(widget.field(1)->text().toDouble(), -90.0);
    EXPECT_EQ(widget.field(2)->text(), "10");
    delete point;
}

// Both limits belong to the range; one millimetre outside either of them is refused.
TEST(CoordInputWidget, GlobalCheckHoldsBetween6300And6500KmFromTheCentre) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The rows with nan and kUnknown have z = 6400e3, which would pass on its own, so the refusal
    // must come from the bad x.
    const struct {
        double x, y, z;
        bool global;
    } cases[] = {
        {6300e3, 0, 0, true},
        {6299999.999, 0, 0, false},
        {0, 0, -6500e3, true},
        {0, 6500000.001, 0, false},
        {3700e3, 3700e3, 3700e3, true},  // 6408.6 km
        {0, 0, 0, false},
        {nan, 0, 6400e3, false},
        {inf, 0, 0, false},
        {kUnknown, 0, 6400e3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        CoordWindow w;
        w.widget.setCoord(new GeodPoint(c.x, c.y, c.z, nullptr, 1, 0, true));
        EXPECT_EQ(w.widget.checkCartCoordGlobal(), c.global);
    }
}

// Passing no point makes the widget create one, initially unknown, that lives exactly as long as
// the widget. The QPointer outside the block sees it go.
TEST(CoordInputWidget, WithoutAPointTheWidgetOwnsOne) {
    QPointer<GeodPoint> own;
    {
        CoordInputWidget widget(nullptr, GeodPoint::kFrameXyz, true);
        own = widget.getCoord();
        ASSERT_FALSE(own.isNull());
        EXPECT_FALSE(own->isValidPoint());
    }
    EXPECT_TRUE(own.isNull());
}

TEST(VtoDoubleSpinBox, CLocaleWhateverTheDefaultLocale) {
    GermanLocale german;
    VtoDoubleSpinBox box;
    // Has to come before setValue: a QDoubleSpinBox rounds to its decimals, and the default of two
    // would turn -123.4567 into -123.46.
    box.setDecimals(4);
    box.setRange(-1000, 1000);
    box.setValue(-123.4567);
    EXPECT_EQ(box.text(), "-123.4567");
    box.show();
    box.selectAll();
    // Replaces the selected text. In the German locale the dot separates groups of digits, so
    // reading 12.5 shows that the box does not follow the default.
    QTest::keyClicks(&box, "12.5");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), 12.5);
}

}  // namespace
