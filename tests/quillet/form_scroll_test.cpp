// The geotagging window's form in its scroll area, offscreen (800 x 600,
// where the form with a reference source scrolls both ways): the wheel over
// a field that the user has not chosen scrolls the form and leaves the field
// and its saved setting as they were, also over the first field, which has
// the focus from the start, and over a field added to the form later; once
// a click or Tab has chosen the field, the wheel changes it. Lists and text
// keep the wheel first. The fields keep the form's spacing from the
// vertical scroll bar.
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/quillet/quillet_fixture.h"

inline void PrintTo(const QVariant& value, std::ostream* out) { *out << value.toString().toStdString(); }

namespace kel::test {
namespace {

// A QBN reference with its antenna type and offset ticked, two recent output
// folders and a crop interval: every field of the cases below enabled.
const QDateTime kCropBegin(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kCropEnd(QDate(2003, 1, 1), QTime(0, 0), Qt::UTC);
const StoredKeys kStoredFields{{"Reference/useReference", true},
                               {"Reference/useReferenceQBN", true},
                               {"Reference/useReferenceRinex", false},
                               {"Reference/useReferenceAuto", false},
                               {"Ref antenna/typeEnabled", true},
                               {"Ref antenna/type", QStringLiteral("ANT ONE")},
                               {"Ref antenna/offsetEnabled", true},
                               {"Ref antenna/east", 3.0},
                               {"outputDir/file", QStringLiteral("/data/out-a")},
                               {"outputDir/recentFiles", QStringList{"/data/out-a", "/data/out-b"}},
                               {"inputQbn/cropping", true},
                               {"inputQbn/begin", kCropBegin},
                               {"inputQbn/end", kCropEnd},
                               {"Preferences/confirmOnQuit", false}};

// A field of the form (found in the window), how to read its value, and its
// key in the settings file.
struct FieldCase {
    const char* what;
    std::function<QWidget*(const QWidget*)> field;
    std::function<QVariant(const QWidget*)> value;
    const char* key;
    // Notches that would change the field: the list of the output folders
    // starts above its first entry, and the crop begin sits at the
    // interval's lower limit.
    int notches;
};

QVariant comboText(const QWidget* w) { return static_cast<const QComboBox*>(w)->currentText(); }

const FieldCase kFields[] = {
    {"reference antenna type",
     [](const QWidget* w) { return w->findChild<QComboBox*>(QStringLiteral("refAntennaCombo")); }, comboText,
     "Ref antenna/type", -1},
    {"East offset",
     [](const QWidget* w) { return w->findChild<VtoDoubleSpinBox*>(QStringLiteral("refEastSpin")); },
     [](const QWidget* w) { return QVariant(static_cast<const VtoDoubleSpinBox*>(w)->value()); },
     "Ref antenna/east", -1},
    {"Output Directory",
     [](const QWidget* w) {
         return w->findChild<KelFileChooser*>(QStringLiteral("outputDirChooser"))->findChild<QComboBox*>();
     },
     comboText, "outputDir/file", -2},
    {"Crop Begin",
     [](const QWidget* w) {
         return w->findChild<QWidget*>(QStringLiteral("cropContainer"))
             ->findChildren<QDateTimeEdit*>()
             .value(0);
     },
     [](const QWidget* w) { return QVariant(static_cast<const QDateTimeEdit*>(w)->dateTime()); },
     "inputQbn/begin", 1},
};

class QuilletFormScrollTest : public QuilletTest {
protected:
    // The window as main builds it on kStoredFields, active.
    QuilletGui* openWithFields() {
        writeSettingsFile(kStoredFields);
        QuilletGui* w = openWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w, kel::test::kGuiWaitMs));
        return w;
    }
    // openWithFields, then the field of c, enabled (null, with a test
    // failure, when it is not there).
    QWidget* openWithField(const FieldCase& c) {
        QWidget* field = c.field(openWithFields());
        EXPECT_NE(field, nullptr);
        EXPECT_TRUE(field == nullptr || field->isEnabled());
        return field;
    }
    QScrollArea* area() const { return widget<QScrollArea>("formScrollArea"); }
    QScrollBar* vertical() const { return area()->verticalScrollBar(); }
    // The form scrolled to its top (for the wheel turned down; negative
    // notches) or its bottom (up), then only as far as the field needs to
    // show whole; the form can still scroll the way the wheel turns.
    void bringIntoView(QWidget* field, int notches = -1) {
        vertical()->setValue(notches < 0 ? 0 : vertical()->maximum());
        const QRect rect(field->mapTo(area()->widget(), QPoint(0, 0)), field->size());
        area()->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2, rect.height() / 2);
        if (notches < 0)
            ASSERT_LT(vertical()->value(), vertical()->maximum()) << field->objectName().toStdString();
        else
            ASSERT_GT(vertical()->value(), 0) << field->objectName().toStdString();
    }
    // The wheel turned over field, which it leaves as it was: the form
    // scrolls the way the wheel turns, the field gets no focus.
    void expectFormScrolls(QWidget* field, int notches) {
        const int scrolled = vertical()->value();
        const bool focused = field->hasFocus();
        turnWheel(field, field->rect().center(), notches);
        if (notches < 0)
            EXPECT_GT(vertical()->value(), scrolled);
        else
            EXPECT_LT(vertical()->value(), scrolled);
        EXPECT_EQ(field->hasFocus(), focused);
    }
    // The setting as the settings file holds it after the window closed.
    QVariant savedAfterClose(const char* key) {
        EXPECT_TRUE(window()->close());
        closeWindow();
        return QSettings(settingsGlobalFile, QSettings::IniFormat).value(QLatin1String(key));
    }
};

TEST_F(QuilletFormScrollTest, WheelOverAFieldWithoutFocusScrollsTheFormAndLeavesTheField) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.what);
        QWidget* field = openWithField(c);
        ASSERT_NE(field, nullptr);
        bringIntoView(field, c.notches);
        button()->setFocus();
        const QVariant before = c.value(field);
        expectFormScrolls(field, c.notches);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(c.value(field), before);
        EXPECT_EQ(savedAfterClose(c.key), before);
    }
}

// As a user finds the window: the first field has the keyboard focus from
// the window's activation, and three recent input files. The wheel over it
// scrolls the form until a click chooses the field.
TEST_F(QuilletFormScrollTest, WheelOverTheFirstFieldScrollsTheFormUntilItIsClicked) {
    StoredKeys keys = kStoredFields;
    keys.emplace_back("inputQbn/file", QStringLiteral("/data/rover-a.qbn"));
    keys.emplace_back("inputQbn/recentFiles",
                      QStringList{"/data/rover-a.qbn", "/data/rover-b.qbn", "/data/rover-c.qbn"});
    writeSettingsFile(keys);
    QuilletGui* w = openWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, kel::test::kGuiWaitMs));
    QComboBox* field = chooser("roverFileChooser")->findChild<QComboBox*>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->hasFocus());
    bringIntoView(field);
    expectFormScrolls(field, -2);
    EXPECT_EQ(field->currentText(), "/data/rover-a.qbn");
    EXPECT_EQ(savedAfterClose("inputQbn/file"), "/data/rover-a.qbn");
    // Opened again, the field clicked: a notch takes the next file.
    writeSettingsFile(keys);
    openWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kel::test::kGuiWaitMs));
    field = chooser("roverFileChooser")->findChild<QComboBox*>();
    bringIntoView(field);
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() / 4, field->height() / 2));
    ASSERT_TRUE(field->hasFocus());
    const int scrolled = vertical()->value();
    turnWheel(field, field->rect().center(), -1);
    EXPECT_EQ(field->currentText(), "/data/rover-b.qbn");
    EXPECT_EQ(vertical()->value(), scrolled);
    EXPECT_EQ(savedAfterClose("inputQbn/file"), "/data/rover-b.qbn");
}

// A field added to the form once the window is built takes the same rule.
TEST_F(QuilletFormScrollTest, WheelOverAFieldAddedLaterScrollsTheForm) {
    openWithFields();
    auto* grid = qobject_cast<QGridLayout*>(area()->widget()->layout()->itemAt(0)->layout());
    ASSERT_NE(grid, nullptr);
    auto* added = new QComboBox;
    added->addItems({"one", "two", "three"});
    added->setCurrentIndex(1);  // either way the wheel would change it
    grid->addWidget(added, grid->rowCount(), 1);
    ASSERT_TRUE(waitFor([&] { return isShown(added); }));
    for (const int notches : {-1, 1}) {
        SCOPED_TRACE(notches);
        bringIntoView(added, notches);
        button()->setFocus();
        expectFormScrolls(added, notches);
        EXPECT_FALSE(added->hasFocus());
        EXPECT_EQ(added->currentIndex(), 1);
    }
}

TEST_F(QuilletFormScrollTest, WheelOverAFieldFocusedByTabChangesIt) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.what);
        QWidget* field = openWithField(c);
        ASSERT_NE(field, nullptr);
        // Tab from the field before it in the tab order.
        QWidget* before = field->previousInFocusChain();
        while (before != field &&
               !(before->isVisible() && before->isEnabled() && before->focusProxy() == nullptr &&
                 (before->focusPolicy() & Qt::TabFocus) == Qt::TabFocus))
            before = before->previousInFocusChain();
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(field->hasFocus()) << "Tab from " << before->metaObject()->className();
        bringIntoView(field);
        const QVariant value = c.value(field);
        const int scrolled = vertical()->value();
        turnWheel(field, field->rect().center(), c.notches);
        const QVariant changed = c.value(field);
        EXPECT_NE(changed, value);
        EXPECT_EQ(vertical()->value(), scrolled);
        EXPECT_EQ(savedAfterClose(c.key), changed);
    }
}

TEST_F(QuilletFormScrollTest, WheelOverASpinBoxFocusedByAClickChangesIt) {
    openWithFields();
    auto* east = widget<VtoDoubleSpinBox>("refEastSpin");
    bringIntoView(east);
    QTest::mouseClick(east, Qt::LeftButton, Qt::NoModifier, east->rect().center());
    ASSERT_TRUE(east->hasFocus());
    const int scrolled = vertical()->value();
    turnWheel(east, east->rect().center());
    EXPECT_EQ(east->value(), 2.0);
    EXPECT_EQ(vertical()->value(), scrolled);
}

TEST_F(QuilletFormScrollTest, OutputLogScrollsItselfFirst) {
    openWithFields();
    auto* log = widget<LogTextEdit>("outputLog");
    for (int i = 0; i < 200; ++i) log->appendPlainText(QStringLiteral("line %1").arg(i));
    log->verticalScrollBar()->setValue(0);
    bringIntoView(log);
    const int scrolled = vertical()->value();
    turnWheel(log, log->rect().center());
    EXPECT_GT(log->verticalScrollBar()->value(), 0);
    EXPECT_EQ(vertical()->value(), scrolled);
}

TEST_F(QuilletFormScrollTest, FieldsKeepTheSpacingFromTheVerticalScrollBar) {
    openWithFields();
    const QScrollBar* bar = vertical();
    ASSERT_TRUE(bar->isVisible());
    // Scrolled fully to the right, where the fields come nearest the bar.
    area()->horizontalScrollBar()->setValue(area()->horizontalScrollBar()->maximum());
    const auto* grid = qobject_cast<QGridLayout*>(area()->widget()->layout()->itemAt(0)->layout());
    ASSERT_NE(grid, nullptr);
    const int spacing = grid->horizontalSpacing();
    ASSERT_GT(spacing, 0);
    const int barLeft = bar->mapTo(area(), QPoint(0, 0)).x();
    for (const QWidget* field : area()->widget()->findChildren<QWidget*>()) {
        if (!field->isVisible()) continue;
        const int end = field->mapTo(area(), QPoint(field->width(), 0)).x();
        EXPECT_LE(end, barLeft - spacing)
            << field->metaObject()->className() << " " << field->objectName().toStdString();
    }
}

}  // namespace
}  // namespace kel::test
