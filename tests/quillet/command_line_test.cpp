// The command line that the window's check hands to the engine, the crop
// interval, and how the check shows the engine's answer.
#include <QSignalSpy>
#include <functional>
#include <string>

#include "outside/geod_quillet/geod_point.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/multi_file_selector.h"
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/quillet/quillet_fixture.h"

namespace kel::test {
namespace {

// Each test fills the form through these helpers, runs check() and reads back what the engine
// received with engineArguments(). The two uses of check differ: with a name it returns that check
// box, with no argument it checks the whole form and returns whether the form was accepted.
class QuilletCommandLineTest : public QuilletTest {
protected:
    VtoDoubleSpinBox* spin(const char* name) const { return widget<VtoDoubleSpinBox>(name); }
    // The values are X, Y and Z in the Cartesian frame on WGS84, not latitude, longitude and
    // height.
    void setPosition(double x, double y, double z) {
        widget<CoordInputWidget>("refPositionInput")
            ->setCoord(
                new GeodPoint(x, y, z, nullptr, GeodPoint::kFrameXyz, GeodPoint::kEllipsoidWgs84, true));
    }
    // Found by object name below the window, so the result is null when no widget of this type has
    // that name.
    QbnFileTimeInterval* interval() const {
        return window()->findChild<QbnFileTimeInterval*>(QStringLiteral("cropInterval"));
    }
    // A rover file with these bytes and an existing pictures folder.
    void roverAndPictures(const std::string& bytes) {
        // File and folder are on disk before the choosers get their paths, so whatever reacts to a
        // new path already finds them.
        writeBytes(path(QStringLiteral("rover.qbn")), QByteArray::fromStdString(bytes));
        QDir().mkpath(path(QStringLiteral("pics")));
        chooser("roverFileChooser")->setFile(path(QStringLiteral("rover.qbn")));
        chooser("picturesDirChooser")->setFile(path(QStringLiteral("pics")));
    }
};

// The lists are compared whole, so the order of the options counts as much as their values, and an
// option too many fails as well. Element 0 is the program name, which is why even an empty form
// gives one entry.
TEST_F(QuilletCommandLineTest, FormStatesGiveTheirArgumentLists) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QStringList expected;
    };
    // Fills every reference and rover antenna field but picks no source, so that the cases can
    // show which of the filled values are left out. The numbers also test the formatting:
    // positions go with five decimals (4075580.9876543 becomes 4075580.98765), offsets with four
    // (1.5 becomes 1.5000).
    auto setAllReferenceOptions = [this] {
        check("refPositionCheckBox")->setChecked(true);
        setPosition(4075580.9876543, 931853.5, -4801568.25);
        check("refTypeCheckBox")->setChecked(true);
        combo("refAntennaCombo")->setCurrentIndex(2);
        check("refOffsetCheckBox")->setChecked(true);
        spin("refEastSpin")->setValue(1.5);
        spin("refNorthSpin")->setValue(-2.25);
        spin("refUpSpin")->setValue(0.0625);
        check("roverOffsetCheckBox")->setChecked(true);
        spin("roverUpSpin")->setValue(0.3);
        check("roverTypeCheckBox")->setChecked(true);
        combo("roverAntennaCombo")->setCurrentIndex(0);
    };
    // The setUp functions run later, inside the loop, once a new window is open; building the
    // table touches no widget.
    const Case cases[] = {
        {"empty form", [] {}, {"quillet"}},
        {"every option",
         [&] {
             chooser("roverFileChooser")->setFile(QStringLiteral("/d/rover.qbn"));
             chooser("picturesDirChooser")->setFile(QStringLiteral("/d/pics"));
             chooser("outputDirChooser")->setFile(QStringLiteral("/d/out"));
             widget<QLineEdit>("fileNameBaseEdit")->setText(QStringLiteral("base"));
             referenceBox()->setChecked(true);
             radio("refQbnRadio")->setChecked(true);
             chooser("refQbnChooser")->setFile(QStringLiteral("/d/ref.qbn"));
             setAllReferenceOptions();
             check("csvOnlyCheckBox")->setChecked(true);
             check("noOverwriteCheckBox")->setChecked(true);
             check("noPostProcessCheckBox")->setChecked(true);
             window()->setCsvColumns({QStringLiteral("Time"), QStringLiteral("Name")}, false);
         },
         {"quillet",
          "-f",
          "/d/rover.qbn",
          "-p",
          "/d/pics",
          "-o",
          "/d/out",
          "-n",
          "base",
          "-r",
          "/d/ref.qbn",
          "-X",
          "4075580.98765",
          "-Y",
          "931853.50000",
          "-Z",
          "-4801568.25000",
          "-A",
          "ANT TWO",
          "-I",
          "1.5000",
          "-J",
          "-2.2500",
          "-K",
          "0.0625",
          "-u",
          "0.3000",
          "-a",
          "ANT ONE",
          "-c",
          "-s",
          "-S",
          "-C",
          "Time,Name"}},
        {"group and auto",
         [&] {
             // Auto is chosen last, after all the fields were filled under the QBN source. The
             // values are still there, yet only -r [auto] may go out: no position, no reference
             // antenna and no rover antenna.
             referenceBox()->setChecked(true);
             radio("refQbnRadio")->setChecked(true);
             setAllReferenceOptions();
             radio("refAutoRadio")->setChecked(true);
         },
         {"quillet", "-r", "[auto]"}},
        // Without a reference the Auto button counts for nothing: the rover
        // antenna goes as its boxes say.
        {"auto without the group",
         [&] {
             referenceBox()->setChecked(true);
             radio("refQbnRadio")->setChecked(true);
             setAllReferenceOptions();
             radio("refAutoRadio")->setChecked(true);
             referenceBox()->setChecked(false);
         },
         {"quillet", "-u", "0.3000", "-a", "ANT ONE"}},
        {"rover antenna without the group",
         [&] {
             radio("refQbnRadio")->setChecked(true);
             setAllReferenceOptions();
         },
         {"quillet", "-u", "0.3000", "-a", "ANT ONE"}},
        {"invalid position",
         [&] {
             // One coordinate out of range drops the whole position: Y and Z are ordinary numbers
             // here, but neither -Y nor -Z may appear. There is no -r either, as no reference file
             // was chosen.
             referenceBox()->setChecked(true);
             radio("refQbnRadio")->setChecked(true);
             check("refPositionCheckBox")->setChecked(true);
             setPosition(-2e10, 1.0, 2.0);
         },
         {"quillet"}},
        {"rinex files",
         [this] {
             // Several files travel as one -R argument joined by commas, so a comma inside a name
             // could not be told from the separator; CommaInsideAnEntryIsRefused covers that.
             referenceBox()->setChecked(true);
             radio("refRinexRadio")->setChecked(true);
             widget<MultiFileSelector>("refRinexSelector")
                 ->setFiles({QStringLiteral("a.20o"), QStringLiteral("b.20n")});
         },
         {"quillet", "-R", "a.20o,b.20n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the settings before the window opens keeps anything stored earlier from filling
        // the form of this case.
        writeBytes(settingsGlobalFile, QByteArray());
        openWindow();
        c.setUp();
        // The result is ignored on purpose: the empty form, for one, is rejected, but its
        // arguments still reach the engine and can be compared.
        check();
        EXPECT_EQ(engineArguments(), c.expected);
        closeWindow();
    }
}

// The rover antenna's -u and -a in the four combinations of the reference
// group (ticked or not) and the Auto source (chosen or not): only a ticked
// group with Auto chosen leaves them out.
TEST_F(QuilletCommandLineTest, RoverAntennaOptionsByReferenceGroupAndAuto) {
    const struct {
        bool group;
        const char* source;
        bool roverOptions;
    } cases[] = {
        {true, "refAutoRadio", false},
        {true, "refQbnRadio", true},
        {false, "refAutoRadio", true},
        {false, "refQbnRadio", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group ? "group ticked, " : "group unticked, ") + c.source);
        writeBytes(settingsGlobalFile, QByteArray());
        openWindow();
        // The group is ticked first so that the source is chosen in an enabled group, and only
        // then set to the state of the case. This leaves Auto chosen inside an unticked group in
        // the third case.
        referenceBox()->setChecked(true);
        radio(c.source)->setChecked(true);
        referenceBox()->setChecked(c.group);
        check("roverTypeCheckBox")->setChecked(true);
        combo("roverAntennaCombo")->setCurrentIndex(2);
        check("roverOffsetCheckBox")->setChecked(true);
        spin("roverUpSpin")->setValue(1.5);
        check();
        const QStringList args = engineArguments();
        EXPECT_EQ(args.contains(QStringLiteral("-u")), c.roverOptions) << args.join(' ').toStdString();
        EXPECT_EQ(args.contains(QStringLiteral("-a")), c.roverOptions) << args.join(' ').toStdString();
        if (c.roverOptions) {
            // A value is the element after its option. Were the option missing, indexOf would give
            // -1 and this would read element 0, the program name, so the comparison fails without
            // reading outside the list.
            EXPECT_EQ(args.value(args.indexOf(QStringLiteral("-u")) + 1), QStringLiteral("1.5000"));
            EXPECT_EQ(args.value(args.indexOf(QStringLiteral("-a")) + 1), QStringLiteral("ANT TWO"));
        }
        closeWindow();
    }
}

// A fresh home: Auto is the stored source and "Use Reference File" is
// unticked. The user ticks the rover antenna's Type and Offset and sets
// 1.5 m: the run carries both, as the output box's Arguments line shows.
TEST_F(QuilletCommandLineTest, RoverAntennaCountsInARunWithoutAReferenceWhileAutoIsStored) {
    openWindow();
    // These two are the starting point the test depends on; if the defaults changed, the rest
    // would pass or fail for another reason.
    ASSERT_TRUE(radio("refAutoRadio")->isChecked());
    ASSERT_FALSE(referenceBox()->isChecked());
    roverAndPictures(measEpochFile(0, {0u}));
    check("roverTypeCheckBox")->setChecked(true);
    check("roverOffsetCheckBox")->setChecked(true);
    spin("roverUpSpin")->setValue(1.5);
    EXPECT_TRUE(check());
    const QStringList args = engineArguments();
    // Takes four elements from -u on, so both options must stand side by side in this order. The
    // antenna name is read from the field because the test never selects one.
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-u"))).mid(0, 4),
              (QStringList{"-u", "1.5000", "-a", combo("roverAntennaCombo")->currentText()}))
        << args.join(' ').toStdString();
    EXPECT_TRUE(output()->toPlainText().contains(QStringLiteral("-u 1.5000")))
        << output()->toPlainText().toStdString();
}

// The name holds a two-byte and a three-byte UTF-8 character: U+00F6 is C3 B6 and U+6E2C is E6 B8
// AC. The raw std::string arguments are compared, since a QString would hide the encoding. The
// three expected are the program name, -f and the path.
TEST_F(QuilletCommandLineTest, NonAsciiPathArrivesAsUtf8) {
    openWindow();
    const QString rover = path(QStringLiteral("r\u00f6ver-\u6e2c.qbn"));
    chooser("roverFileChooser")->setFile(rover);
    check();
    const std::vector<std::string> args = window()->engineForTests()->getLastArguments();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(QByteArray::fromStdString(args[2]), rover.toUtf8());
}

TEST_F(QuilletCommandLineTest, CommaInsideAnEntryIsRefused) {
    openWindow();
    // This first check leaves a known argument list in the engine. Finding the same list after the
    // refusal shows that the engine was not given the new one.
    check();
    ASSERT_EQ(engineArguments(), QStringList{"quillet"});
    referenceBox()->setChecked(true);
    radio("refRinexRadio")->setChecked(true);
    widget<MultiFileSelector>("refRinexSelector")
        ->setFiles({QStringLiteral("a,b.20o"), QStringLiteral("c.20n")});
    EXPECT_FALSE(check());
    EXPECT_TRUE(output()->toPlainText().contains(QStringLiteral("a,b.20o")));
    EXPECT_EQ(outputColour(), QColor(Qt::red));
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(engineArguments(), QStringList{"quillet"});  // not parsed
}

// The expected seconds are week * 604800 plus the time of week. For week 2013 that is 2013 *
// 604800 = 1217462400, and the last epoch, 3600000 ms into the week, adds 3600.
TEST_F(QuilletCommandLineTest, CropSendsGpsSecondsOfTheFileSpan) {
    struct Case {
        std::uint16_t week;
        const char* value;
    };
    for (const Case& c : {Case{0, "0.000:3600.000"}, Case{2013, "1217462400.000:1217466000.000"}}) {
        SCOPED_TRACE(c.week);
        openWindow();
        roverAndPictures(measEpochFile(c.week, {0u, 1800000u, 3600000u}));
        // The spy is connected before the click starts the calculation, so the first completion is
        // counted too.
        QSignalSpy completions(interval(), &QbnFileTimeInterval::initializeFromQbnFileComplete);
        check("cropCheckBox")->click();  // the click checks the form
        // The calculation ends only after control returns to the event loop, so right after the
        // click the form must show the waiting text and keep the button disabled.
        EXPECT_EQ(output()->toPlainText(), QStringLiteral("Calculating file interval..."));
        EXPECT_FALSE(button()->isEnabled());
        // The button is enabled by the check that follows the completion, so from here on the
        // engine's arguments include the interval.
        ASSERT_TRUE(waitFor([&] { return button()->isEnabled(); }));
        const QStringList args = engineArguments();
        const int q = static_cast<int>(args.indexOf(QStringLiteral("-Q")));
        ASSERT_GE(q, 0) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(args.value(q + 1), QString::fromLatin1(c.value));
        // The check that the completion made restarted nothing.
        waitFor([] { return false; }, 300);
        // A second completion would mean that the check made on completion had started the
        // calculation again, which could go on without end.
        EXPECT_EQ(completions.count(), 1);
        EXPECT_FALSE(interval()->isCalculationOngoing());
        closeWindow();
    }
}

// With no file to read, the check must not start a calculation, and it leaves -Q out instead of
// sending an empty interval.
TEST_F(QuilletCommandLineTest, CropOfAMissingRoverFileComputesNothing) {
    openWindow();
    chooser("roverFileChooser")->setFile(path(QStringLiteral("missing.qbn")));
    check("cropCheckBox")->setChecked(true);
    check();
    EXPECT_FALSE(interval()->isCalculationOngoing());
    EXPECT_FALSE(engineArguments().contains(QStringLiteral("-Q")));
    EXPECT_FALSE(button()->isEnabled());
}

// The calculation does start here, since the file exists, and fails on its content; the test
// therefore waits for the text. Red is kept for other outcomes, so the disabled button is what
// stops the run.
TEST_F(QuilletCommandLineTest, GarbageRoverFileShowsTheIntervalFailureInNormalColour) {
    openWindow();
    roverAndPictures(std::string(4096, 'x'));
    check("cropCheckBox")->click();
    const QString failure = QStringLiteral("Could not determine interval of the input QBN file.");
    ASSERT_TRUE(waitFor([&] { return output()->toPlainText() == failure; }));
    EXPECT_NE(outputColour(), QColor(Qt::red));
    EXPECT_FALSE(button()->isEnabled());
}

// The steps share one window and build on each other: rejected, accepted, accepted again with the
// same report, then accepted with a warning.
TEST_F(QuilletCommandLineTest, CheckOutcomesDecideTextColourAndButton) {
    openWindow();
    // Rejected: the engine's error in red.
    EXPECT_FALSE(check());
    EXPECT_EQ(output()->toPlainText(), QString::fromStdString(window()->engineForTests()->getErrorString()));
    EXPECT_EQ(outputColour(), QColor(Qt::red));
    EXPECT_FALSE(button()->isEnabled());

    // Accepted: the report in the normal colour; the same report again leaves both.
    roverAndPictures(measEpochFile(0, {0u}));
    EXPECT_TRUE(check());
    EXPECT_EQ(output()->toPlainText(), QString::fromStdString(window()->engineForTests()->getLastReport()));
    EXPECT_NE(outputColour(), QColor(Qt::red));
    EXPECT_TRUE(button()->isEnabled());
    // Blue is a marker that the window does not set in these outcomes. If it survives the next
    // check, an unchanged report has not touched the colour.
    QPalette marked = output()->palette();
    marked.setColor(QPalette::Text, Qt::blue);
    output()->setPalette(marked);
    EXPECT_TRUE(check());
    EXPECT_EQ(outputColour(), QColor(Qt::blue));

    // A warning (output folder to be made): red text, button enabled.
    chooser("outputDirChooser")->setFile(path(QStringLiteral("not-yet")));
    EXPECT_TRUE(check());
    // check() returned true although these error bits are not zero, so red text alone does not
    // mean that the form was rejected; the button tells the two apart. The change from the blue
    // marker to red also shows that a new report does set the colour.
    EXPECT_NE(window()->engineForTests()->getLastNavkitError() & 0x7F, 0u);
    EXPECT_EQ(outputColour(), QColor(Qt::red));
    EXPECT_TRUE(button()->isEnabled());
}

}  // namespace
}  // namespace kel::test
