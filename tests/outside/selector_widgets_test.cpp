// Column selector (INI round trip, user moves), page selector (page marks,
// page signal) and the list of chosen files (dialog, keys under the
// caller's key).
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "outside/vtoqt_quillet/multi_file_selector.h"
#include "outside/vtoqt_quillet/select_and_order_widget.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tests/support/gui_test_support.h"

namespace {

using kel::test::GuiTest;

// Drives three selector widgets through setters, buttons, mouse clicks and file dialogs, then
// checks their lists, signals and stored settings. The column tests carry state from one widget to
// another only through an INI file, which is also read as plain text and through QSettings, so a
// mistake shared by the widget's writer and reader still shows. The page and file tests are each
// one long sequence on a single selector: signal counts add up from step to step, so a step
// inserted or removed changes the numbers expected later.
const QStringList kPossible{"Time", "Latitude", "Longitude", "Height", "Picture", "Quality"};
// Deliberately not in the order of kPossible, so that a selection sorted by the possible names
// would not pass for the defaults.
const QStringList kDefaults{"Picture", "Time", "Latitude", "Longitude"};

class ColumnSelector : public GuiTest {
protected:
    QString settingsFile() const { return home() + "/quillet.ini"; }
    // The INI file's text, read without QSettings.
    QString fileText() const {
        // A file that cannot be opened gives a null string, on which the caller's startsWith check
        // fails.
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(ColumnSelector, KeyNames) {
    EXPECT_FALSE(SelectAndOrderWidget::SelectedItemsKey.isEmpty());
    EXPECT_FALSE(SelectAndOrderWidget::EqualToDefaultKey.isEmpty());
    EXPECT_NE(SelectAndOrderWidget::SelectedItemsKey, SelectAndOrderWidget::EqualToDefaultKey);
}

TEST_F(ColumnSelector, RoundTripOfTheSelectionAndTheDefaultFlag) {
    // The flag needs the same names in the same order: swapping "Picture" and "Time" is enough to
    // make it false.
    const struct {
        const char* name;
        QStringList chosen;
        bool equalToDefault;
    } cases[] = {
        {"the defaults", kDefaults, true},
        {"the defaults in another order", {"Time", "Picture", "Latitude", "Longitude"}, false},
        {"fewer", {"Height", "Time"}, false},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QSettings merges into an existing file, so the previous case's values could otherwise
        // satisfy this one.
        QFile::remove(settingsFile());
        SelectAndOrderWidget writer(kPossible, kDefaults);
        writer.setSelectedItems(c.chosen);
        EXPECT_EQ(writer.getEqualToDefaultItems(), c.equalToDefault);
        ASSERT_TRUE(writer.writeSettings(settingsFile(), "CsvColumns"));
        const QString text = fileText();
        EXPECT_TRUE(text.startsWith("[CsvColumns]")) << text.toStdString();
        EXPECT_TRUE(
            text.contains(SelectAndOrderWidget::EqualToDefaultKey + (c.equalToDefault ? "=true" : "=false")))
            << text.toStdString();

        // What the program's own settings reader sees.
        const QSettings settings(settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(settings.value("CsvColumns/" + SelectAndOrderWidget::SelectedItemsKey).toStringList(),
                  c.chosen);
        EXPECT_EQ(settings.value("CsvColumns/" + SelectAndOrderWidget::EqualToDefaultKey).toBool(),
                  c.equalToDefault);

        SelectAndOrderWidget reader(kPossible, kDefaults);
        // "Quality" is in neither the defaults nor a chosen list, so a readSettings that left the
        // old selection alone would be caught, also in the case that expects an empty list.
        reader.setSelectedItems({"Quality"});
        reader.readSettings(settingsFile(), "CsvColumns");
        EXPECT_EQ(reader.getSelectedItems(), c.chosen);
        EXPECT_EQ(reader.getEqualToDefaultItems(), c.equalToDefault);
        EXPECT_EQ(reader.selectedList()->count(), c.chosen.size());
        // A name is in one list or the other: with two of the six chosen, four stay available;
        // with none chosen, all six do.
        EXPECT_EQ(reader.availableList()->count(), kPossible.size() - c.chosen.size());
    }
}

TEST_F(ColumnSelector, StoredValuesAreCheckedWhenRead) {
    // The key names inside the INI texts are placeholders, replaced below by the widget's real
    // keys. In the last case "Speed" is not a possible column and the second "Height" is a repeat,
    // which leaves Height, Time in the stored order.
    const struct {
        const char* name;
        const char* ini;
        QStringList selected;
    } cases[] = {
        {"no group: the defaults", "", kDefaults},
        {"flag set: the defaults whatever the list",
         "[CsvColumns]\nequalToDefault=true\nselectedItems=Height\n", kDefaults},
        {"unknown and repeated names dropped",
         "[CsvColumns]\nequalToDefault=false\nselectedItems=Height, Speed, Time, Height\n",
         {"Height", "Time"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString ini = QString::fromLatin1(c.ini);
        ini.replace("equalToDefault", SelectAndOrderWidget::EqualToDefaultKey);
        ini.replace("selectedItems", SelectAndOrderWidget::SelectedItemsKey);
        ASSERT_TRUE(kel::test::writeFile(settingsFile().toStdString(), ini.toStdString()));
        SelectAndOrderWidget reader(kPossible, kDefaults);
        reader.setSelectedItems({"Quality"});
        reader.readSettings(settingsFile(), "CsvColumns");
        EXPECT_EQ(reader.getSelectedItems(), c.selected);
    }
}

TEST_F(ColumnSelector, ButtonsAddRemoveAndMove) {
    SelectAndOrderWidget widget(kPossible, kDefaults);
    widget.show();
    // Add "Height" from the available list.
    QList<QListWidgetItem*> height = widget.availableList()->findItems("Height", Qt::MatchExactly);
    // Stops the test here if the name is missing, since first() must not be called on an empty
    // list.
    ASSERT_EQ(height.size(), 1);
    height.first()->setSelected(true);
    widget.addButton()->click();
    // An added column goes to the end, whatever its place in kPossible.
    EXPECT_EQ(widget.getSelectedItems(), (QStringList{"Picture", "Time", "Latitude", "Longitude", "Height"}));
    // Move it up twice, then remove "Time".
    widget.upButton()->click();
    // Nothing is selected by the test between the clicks: it relies on the added entry being
    // selected after the add and staying so after a move. "Height" goes from index 4 to 3 to 2.
    widget.upButton()->click();
    EXPECT_EQ(widget.getSelectedItems(), (QStringList{"Picture", "Time", "Height", "Latitude", "Longitude"}));
    // "Height" may still be selected from the moves, and Remove could then take it along with
    // "Time".
    widget.selectedList()->clearSelection();
    widget.selectedList()->findItems("Time", Qt::MatchExactly).first()->setSelected(true);
    widget.removeButton()->click();
    EXPECT_EQ(widget.getSelectedItems(), (QStringList{"Picture", "Height", "Latitude", "Longitude"}));
    EXPECT_FALSE(widget.getEqualToDefaultItems());
    EXPECT_FALSE(widget.availableList()->findItems("Time", Qt::MatchExactly).isEmpty());
    widget.defaultsButton()->click();
    EXPECT_TRUE(widget.getEqualToDefaultItems());
    EXPECT_FALSE(kel::test::saveScreenshot(&widget, "select_and_order_widget").isNull());
}

TEST(PageSelector, PagesMarksAndSignal) {
    SlidingStackedSelectorWidget selector;
    // Connected before the first page is added, so that a signal sent while pages are added would
    // be counted.
    QSignalSpy changed(&selector, &SlidingStackedSelectorWidget::pageChanged);
    const QStringList titles{"Files", "Location", "Time", "Station", "Result"};
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(selector.addPage(titles[i], QIcon(), new QLabel(titles[i])), i);
    EXPECT_EQ(selector.currentIndex(), 0);
    // The first page becomes current by being added, without a signal.
    EXPECT_EQ(changed.count(), 0);
    selector.setCurrentIndex(4);
    ASSERT_EQ(changed.count(), 1);
    // First emission, first argument: the new page's index.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 4);
    EXPECT_EQ(selector.currentIndex(), 4);
    selector.setCurrentIndex(4);  // already current
    selector.setCurrentIndex(9);  // out of range
    EXPECT_EQ(changed.count(), 1);
    // The user's click on a title.
    selector.show();
    // The click below needs a window that is on the screen and laid out, or the item's rectangle
    // could be wrong.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector, kel::test::kGuiWaitMs));
    QListWidget* list = selector.selector();
    // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and not
    // to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 1);
    EXPECT_EQ(selector.currentIndex(), 1);

    // Only page 3 ends up marked: page 2 is marked and cleared again, and 7 and -1 lie outside the
    // five pages.
    selector.setPageError(3, true);
    selector.setPageError(2, true);
    selector.setPageError(2, false);
    selector.setPageError(7, true);  // ignored
    selector.setPageError(-1, true);
    for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(selector.hasPageError(i), i == 3) << i;
    // The marked title (not the current one, drawn in the selection's colours)
    // is drawn in red, the others are not.
    const QImage shot = kel::test::saveScreenshot(&selector, "page_selector_marks");
    // Looks for one clearly red pixel in a row and stops at the first. QRect's right and bottom
    // are the last pixels inside, hence the <= in both loops.
    auto hasRed = [&](int row) {
        const QRect r = list->visualItemRect(list->item(row));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = kel::test::colourAt(shot, &selector, list->viewport(), QPoint(x, y));
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(3));
    // Row 2 shows that clearing a mark also restores the drawing; row 4 was never marked.
    EXPECT_FALSE(hasRed(2));
    EXPECT_FALSE(hasRed(4));
}

class FileList : public GuiTest {};

TEST_F(FileList, AddedFilesTheirFolderAndTheirKeys) {
    for (const char* name : {"a.20o", "b.20n", "c.20o"})
        ASSERT_TRUE(kel::test::writeFile(env_.home() + "/" + name, "x"));
    QString lastFolder = home();
    // The selector gets a pointer to lastFolder, which is declared first and so outlives it.
    MultiFileSelector selector("Select the input Rinex files", "All Files (*.*)", "Rinex", &lastFolder);
    QSignalSpy changed(&selector, &MultiFileSelector::fileSelectionChanged);
    {
        // Set up before the click, because the dialog has to be answered while click() is still
        // running.
        kel::test::FileDialogHook hook(home() + "/a.20o");
        selector.addButton()->click();
        EXPECT_EQ(hook.dialogsAnswered(), 1);
        EXPECT_EQ(hook.lastFileMode(), QFileDialog::ExistingFiles);
        hook.setAnswer(home() + "/c.20o");
        selector.addButton()->click();
        selector.addButton()->click();  // the same file again: listed once
        hook.setAnswer(QString());      // cancelled
        selector.addButton()->click();
    }
    EXPECT_EQ(selector.getFiles(), (QStringList{home() + "/a.20o", home() + "/c.20o"}));
    // Four clicks but two signals: the repeated file and the cancelled dialog change nothing.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(lastFolder, home());

    // Kept under the caller's group and key.
    const QString ini = home() + "/quillet.ini";
    {
        // The inner block matters: destroying the QSettings writes pending changes to the file
        // before it is opened again.
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginGroup("Reference");
        selector.writeSettings(&settings, "refRinex");
        settings.setValue("lastRinexFolder", lastFolder);
        settings.endGroup();
    }
    // Built without a folder pointer, which reading the files back does not need.
    MultiFileSelector restored("t", "*.*", "Rinex", nullptr);
    {
        QSettings settings(ini, QSettings::IniFormat);
        // Nothing may be written outside the group the caller opened; the files sit in a subgroup
        // named after the key.
        EXPECT_EQ(settings.childGroups(), QStringList{"Reference"});
        settings.beginGroup("Reference");
        EXPECT_TRUE(settings.childGroups().contains("refRinex"));
        restored.readSettings(&settings, "refRinex");
    }
    EXPECT_EQ(restored.getFiles(), selector.getFiles());
    EXPECT_EQ(restored.listWidget()->count(), 2);

    // Remove the selected entry, then clear.
    selector.listWidget()->item(0)->setSelected(true);
    selector.removeButton()->click();
    EXPECT_EQ(selector.getFiles(), QStringList{home() + "/c.20o"});
    selector.clearButton()->click();
    EXPECT_TRUE(selector.getFiles().isEmpty());
    // Remove and clear add one signal each to the two from the dialogs.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(selector.clearButton()->isEnabled());
}

}  // namespace
