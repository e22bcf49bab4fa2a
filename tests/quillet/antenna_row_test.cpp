// The antenna rows of the geotagging window's form, offscreen: a value typed
// into an offset field shows whole once the field reformats it on leaving;
// no widget of the form moves or changes its size while the user types; the
// antenna fields show every name of the engine's list of an antenna type's
// 20 characters whole, and a longer one cut, whole in their tooltip.
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QtMath>
#include <functional>
#include <map>
#include <string>

#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/quillet/quillet_fixture.h"

namespace kel::test {
namespace {

// A QBN reference, both antenna rows with their type and offset ticked, the
// reference Up offset at 12.3456 m.
const StoredKeys kStoredAntennaRows{{"Reference/useReference", true},
                                    {"Reference/useReferenceQBN", true},
                                    {"Reference/useReferenceRinex", false},
                                    {"Reference/useReferenceAuto", false},
                                    {"antenna/typeEnabled", true},
                                    {"antenna/upEnabled", true},
                                    {"Ref antenna/typeEnabled", true},
                                    {"Ref antenna/offsetEnabled", true},
                                    {"Ref antenna/up", 12.3456}};

// What the user types into an offset field (after Ctrl+A), and what the
// field shows once Tab has left it.
struct TypedCase {
    const char* field;
    const char* typed;
    const char* shown;
};
const TypedCase kTyped[] = {
    {"refUpSpin", "2", "2.0000m"},
    {"refEastSpin", "-1000", "-1000.0000m"},
    {"roverUpSpin", "0.5", "0.5000m"},
};

class QuilletAntennaRowTest : public QuilletTest {
protected:
    // The window on kStoredAntennaRows, active.
    void openWithAntennaRows() {
        writeSettingsFile(kStoredAntennaRows);
        openWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kel::test::kGuiWaitMs));
    }
    QWidget* form() const { return widget<QScrollArea>("formScrollArea")->widget(); }
    // The rectangle of every shown widget of the form, in the form's
    // coordinates, by a name that tells it from the others.
    std::map<std::string, QRect> formGeometry() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        std::map<std::string, QRect> rects;
        int index = 0;
        for (const QWidget* shown : form()->findChildren<QWidget*>()) {
            ++index;
            if (!isShown(shown)) continue;
            rects[std::to_string(index) + " " + shown->metaObject()->className() + " " +
                  shown->objectName().toStdString()] =
                QRect(shown->mapTo(form(), QPoint(0, 0)), shown->size());
        }
        return rects;
    }
    // The field of c with the focus as Tab gives it, its text selected.
    VtoDoubleSpinBox* focusAndSelect(const TypedCase& c) {
        auto* spin = widget<VtoDoubleSpinBox>(c.field);
        EXPECT_TRUE(spin->isEnabled()) << c.field;
        spin->setFocus(Qt::TabFocusReason);
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        return spin;
    }
    // Types the text into the field key by key, as a user does: the window
    // handles its events between two keys. step, when given, runs after each
    // key with the text typed so far.
    static void typeInto(VtoDoubleSpinBox* spin, const char* text,
                         const std::function<void(const QString&)>& step = {}) {
        QString typed;
        for (const QChar key : QLatin1String(text)) {
            QTest::keyClicks(spin, QString(key));
            typed += key;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            if (step) step(typed);
        }
    }
};

// QLineEdit draws its text 2 px in from each side and keeps a column after
// the text for the cursor: the text shows whole, unscrolled, when that fits.
::testing::AssertionResult showsWhole(const VtoDoubleSpinBox* spin) {
    const auto* edit = spin->findChild<const QLineEdit*>();
    if (edit == nullptr) return ::testing::AssertionFailure() << "no line edit";
    const QRect contents = edit->contentsRect().marginsRemoved(edit->textMargins());
    const int room = contents.width() - 2 * 2;
    const int needed = qCeil(QFontMetricsF(edit->font()).horizontalAdvance(edit->text())) + 1;
    return (needed <= room ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << "\"" << edit->text().toStdString() << "\" needs " << needed << " px, the field has " << room;
}

TEST_F(QuilletAntennaRowTest, TypedValueReformattedOnLeavingShowsWhole) {
    for (const TypedCase& c : kTyped) {
        SCOPED_TRACE(c.field);
        openWithAntennaRows();
        VtoDoubleSpinBox* spin = focusAndSelect(c);
        typeInto(spin, c.typed);
        QTest::keyClick(spin, Qt::Key_Tab);
        ASSERT_FALSE(spin->hasFocus());
        QCoreApplication::processEvents();
        EXPECT_EQ(spin->text(), QLatin1String(c.shown));
        EXPECT_TRUE(showsWhole(spin));
        closeWindow();
    }
}

TEST_F(QuilletAntennaRowTest, FormKeepsItsGeometryWhileTheUserTypes) {
    for (const TypedCase& c : kTyped) {
        SCOPED_TRACE(c.field);
        openWithAntennaRows();
        VtoDoubleSpinBox* spin = focusAndSelect(c);
        const std::map<std::string, QRect> before = formGeometry();
        const int width = window()->width();
        const auto expectUnchanged = [&](const QString& step) {
            const std::map<std::string, QRect> now = formGeometry();
            for (const auto& [name, rect] : before) {
                const auto found = now.find(name);
                EXPECT_TRUE(found != now.end() && found->second == rect)
                    << step.toStdString() << ": " << name << " was " << ::testing::PrintToString(rect)
                    << ", is "
                    << (found == now.end() ? std::string("gone") : ::testing::PrintToString(found->second));
            }
            EXPECT_EQ(window()->width(), width) << step.toStdString();
        };
        typeInto(spin, c.typed,
                 [&](const QString& typed) { expectUnchanged(QStringLiteral("typed ") + typed); });
        QTest::keyClick(spin, Qt::Key_Tab);
        expectUnchanged(QStringLiteral("left the field"));
        closeWindow();
    }
}

// The engine's own list: every name of up to 20 characters (an antenna
// type) shows whole in both fields; the longer one shows cut, whole in the
// field's tooltip.
TEST_F(QuilletAntennaRowTest, AntennaFieldsShowEachNameOfAnAntennaTypeWhole) {
    unsetenv("KEL_QUILLET_TEST_ANTENNAS");
    openWithAntennaRows();
    for (const char* name : {"roverAntennaCombo", "refAntennaCombo"}) {
        QComboBox* field = combo(name);
        ASSERT_GE(field->count(), 5) << name;
        for (int i = 0; i < field->count(); ++i) {
            const QString antenna = field->itemText(i);
            SCOPED_TRACE(std::string(name) + ": " + antenna.toStdString());
            field->setCurrentIndex(i);
            const DrawnEntry drawn = drawnEntry(field);
            EXPECT_LE(qCeil(QFontMetricsF(field->font()).horizontalAdvance(drawn.text)), drawn.rect.width())
                << "\"" << drawn.text.toStdString() << "\" drawn in " << ::testing::PrintToString(drawn.rect);
            if (antenna.size() <= 20) {
                EXPECT_EQ(drawn.text, antenna);
            } else {
                EXPECT_NE(drawn.text, antenna);
                EXPECT_EQ(field->toolTip(), antenna);
            }
        }
    }
}

}  // namespace
}  // namespace kel::test
