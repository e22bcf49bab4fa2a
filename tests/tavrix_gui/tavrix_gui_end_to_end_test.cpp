// End to end on a display: the demo job entered through the window under a
// German locale (decimal comma) gives the same output file and report, byte
// for byte, as the console program in the C locale on the same database; the
// console's file chosen as input fills the Location and Time pages.
//
// The outer test builds the database with tavrix_dbtool, compiles the locale
// with localedef, runs the console program, and runs the window's part as a
// child test process (TavrixGuiEndToEndPartX11, skipped unless the outer test
// starts it).
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QQuickView>
#include <QToolButton>
#include <cstdlib>

#include "tests/tavrix_gui/base_station_map_access.h"
#include "tests/tavrix_gui/dialog_test_helpers.h"
#include "tests/tavrix_gui/map_test_helpers.h"
#include "tests/tavrix_gui/tavrix_gui_task_fixture.h"

namespace {

using Access = TavrixGuiTaskTestAccess;

const char kFolderVariable[] = "KEL_END_TO_END_FOLDER";  // the outer test's folder
const char kUrlVariable[] = "KEL_END_TO_END_URL";        // TAVRIX_URL of the database
const std::string kOutputFolder = "ausgabe_\xc3\xbc";    // "ausgabe_ü" in UTF-8

// CEDA in degrees (the demo database's coordinates on WGS 84).
constexpr double kCedaLat = 40.680721533, kCedaLon = -112.860457615;
// Cap of the waits for the real job's steps (listing, creation, reading the
// input file): a hang guard, far beyond their time on a slow machine.
constexpr int kJobStepWaitMs = 120000;

class TavrixGuiEndToEndX11 : public kel::test::GuiTest {};

TEST_F(TavrixGuiEndToEndX11, WindowMatchesTheConsoleProgram) {
    const std::string folder = home().toStdString();
    // The demo database, its data URL filled in, built by the tool.
    const std::string db = folder + "/db";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(db)));
    ASSERT_TRUE(kel::test::writeFile(db + "/stations.sql",
                                     kel::test::demoSql(kel::test::fileUrl(kel::test::demoDataFolder()))));
    const kel::test::ProgramResult built = kel::test::runProgram(
        {kel::test::dbTool(), "build", db + "/stations.sql", db + "/tavrix.db"}, kel::test::ProgramEnv());
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ASSERT_TRUE(kel::test::writeFile(db + "/version.txt", "1\n"));
    const std::string url = kel::test::fileUrl(db);

    // The console program in the C locale.
    const std::string console = folder + "/console";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(console)));
    ASSERT_TRUE(QDir().mkpath(home() + "/console_db"));
    const kel::test::ProgramResult run =
        kel::test::runProgram({kel::test::tavrixProgram(), "-o", console + "/ceda.qbn", "-c",
                               "-1882182.8402,-4464343.6597,4136557.1040", "-S", "1216893600", "-E",
                               "1216897200", "-s", "GLONASS,Galileo"},
                              kel::test::ProgramEnv()
                                  .set("TAVRIX_URL", url)
                                  .set("TAVRIX_ALT_DB_LOCATION", folder + "/console_db")
                                  .set("LC_ALL", "C")
                                  .unset("LOCPATH"));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // A German locale compiled into a folder of the test.
    const std::string locales = folder + "/locales";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(locales)));
    ASSERT_EQ(
        std::system(
            ("/usr/bin/localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1").c_str()),
        0)
        << "localedef (Debian package locales) could not compile de_DE.UTF-8";

    // The window's part in a child test process under that locale.
    const kel::test::ProgramResult part = kel::test::runProgram(
        {QCoreApplication::applicationFilePath().toStdString(), "--kel-x11",
         "--gtest_filter=TavrixGuiEndToEndPartX11.*"},
        kel::test::ProgramEnv()
            .set("LOCPATH", locales)
            .set("LC_ALL", "de_DE.UTF-8")
            .set(kFolderVariable, folder)
            .set(kUrlVariable, url)
            .set("TAVRIX_MAP_PROVIDERS", kel::test::writeTestTiles(home() + "/maptiles").toStdString()));
    EXPECT_EQ(part.exitCode, 0) << part.out << part.err;
    ASSERT_NE(part.out.find("[  PASSED  ] 1 test"), std::string::npos) << part.out << part.err;

    const std::string gui = folder + "/" + kOutputFolder;
    for (const char* name : {"ceda.qbn", "ceda.qbn.log"}) {
        const std::string a = console + "/" + name, b = gui + "/" + name;
        ASSERT_TRUE(QFile::exists(QString::fromStdString(b))) << b;
        EXPECT_EQ(kel::test::commandOutput("cmp '" + a + "' '" + b + "' && echo same"), "same\n") << name;
    }
}

// The window's part: run only as the outer test's child.
class TavrixGuiEndToEndPartX11 : public kel::test::TavrixGuiTaskTest {
protected:
    void SetUp() override {
        if (std::getenv(kFolderVariable) == nullptr)
            GTEST_SKIP() << "started by WindowMatchesTheConsoleProgram";
        folder = QString::fromUtf8(std::getenv(kFolderVariable));
        TavrixGuiTaskTest::SetUp();
        setenv("TAVRIX_URL", std::getenv(kUrlVariable), 1);
        // The program's start: defaults of an absent settings file.
        Access::readSettings(*window);
    }
    // Selects all of a field's text and types text over it.
    static void typeOver(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QString folder;
};

TEST_F(TavrixGuiEndToEndPartX11, JobThroughTheWindow) {
    ASSERT_EQ(QLocale().decimalPoint(), QChar(',')) << QLocale().name().toStdString();
    kel::test::BoxRecorder boxes;  // none should show; a box would stop the run
    ASSERT_TRUE(waitForTasks());
    window->resize(1000, 720);
    window->show();
    ASSERT_TRUE(kel::test::waitFor([&] { return kel::test::isShown(window.get()); }));

    // Preferences: GLONASS and Galileo only.
    kel::test::answerModal([](QWidget* m) {
        kel::test::keepConstellations(m, {"GLONASS", "Galileo"});
        kel::test::clickButton(m, QDialogButtonBox::Ok);
    });
    kel::test::triggerMenu(window.get(), "Preferences");
    ASSERT_EQ(Access::preferences(*window).constellations, 6);

    // Files page: the output file in a folder with a non-ASCII name.
    const QString outFolder = folder + "/" + QString::fromStdString(kOutputFolder);
    ASSERT_TRUE(QDir().mkpath(outFolder));
    {
        kel::test::FileDialogHook hook(outFolder + "/ceda.qbn");
        QTest::mouseClick(Access::outputChooser(*window)->browseButton(), Qt::LeftButton);
        ASSERT_EQ(hook.dialogsAnswered(), 1);
    }
    ASSERT_EQ(Access::outputChooser(*window)->getFile(true), outFolder + "/ceda.qbn");

    // Location page: whole field texts.
    Access::pages(*window)->setCurrentIndex(1);
    const char* const xyz[] = {"-1882182.8402", "-4464343.6597", "4136557.1040"};
    for (int i = 0; i < 3; ++i) typeOver(Access::positionInput(*window)->field(i), xyz[i]);
    ASSERT_TRUE(waitForTasks());
    const KELTriplet entered = Access::positionInput(*window)->getCoord()->getCoord(GeodPoint::kFrameXyz);
    EXPECT_DOUBLE_EQ(entered[0], -1882182.8402);
    EXPECT_DOUBLE_EQ(entered[1], -4464343.6597);
    EXPECT_DOUBLE_EQ(entered[2], 4136557.1040);

    // Time page.
    Access::pages(*window)->setCurrentIndex(2);
    // Typed from the year section on: each full section moves to the next.
    auto typeDateTime = [](QDateTimeEdit* edit, const char* digits) {
        edit->setFocus();
        edit->setCurrentSectionIndex(0);
        edit->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(edit, digits);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    typeDateTime(Access::intervalInput(*window)->startEdit(), "20180729100000");
    typeDateTime(Access::intervalInput(*window)->endEdit(), "20180729110000");
    EXPECT_EQ(Access::intervalInput(*window)->startEdit()->text(), "2018-07-29 10:00:00");
    EXPECT_EQ(Access::intervalInput(*window)->endEdit()->text(), "2018-07-29 11:00:00");
    ASSERT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalStart(), kel::test::kDemoBegin);
    ASSERT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalEnd(), kel::test::kDemoEnd);

    // Station page: the table and the map.
    Access::pages(*window)->setCurrentIndex(3);
    ASSERT_TRUE(kel::test::waitFor([&] { return Access::model(*window)->rowCount() > 0; }, kJobStepWaitMs));
    ASSERT_TRUE(waitForTasks());
    QTest::qWait(50);
    StationModel* model = Access::model(*window);
    ASSERT_EQ(model->rowCount(), 1);
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
        if (!Access::table(*window)->isColumnHidden(column))
            cells << model->index(0, column).data(Qt::DisplayRole).toString();
    for (const char* text : {"CEDA", "DEMO", "0,000 km", "GLO+GAL", "GNSS RECEIVER"})
        EXPECT_TRUE(cells.contains(text)) << text << " in " << cells.join(" | ").toStdString();

    BaseStationMap* map = Access::map(*window);
    QQuickView* view = nullptr;
    ASSERT_TRUE(kel::test::waitFor([&] {
        view = BaseStationMapTestAccess::view(*map);
        return view != nullptr && view->status() == QQuickView::Ready && BaseStationMapTestAccess::root(*map);
    }));
    bool lime = false;
    QImage shot;
    kel::test::waitFor([&] {  // the map settled on the station, tiles and items drawn
        if (!kel::test::grabbable(view)) return false;
        shot = view->grabWindow();
        const QPoint dot =
            kel::test::pointOf(BaseStationMapTestAccess::root(*map), kCedaLat, kCedaLon).toPoint();
        // The rover pin sits on the station: look around the centre for the dot.
        for (int dy = -12; dy <= 12 && !lime; ++dy)
            for (int dx = -12; dx <= 12 && !lime; ++dx)
                lime = shot.rect().contains(dot + QPoint(dx, dy)) &&
                       kel::test::near(shot.pixelColor(dot + QPoint(dx, dy)), QColor(0, 255, 0));
        return lime;
    });
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../screenshots");
    shot.save(QCoreApplication::applicationDirPath() + "/../screenshots/tavrix_gui_end_to_end_map.png");
    EXPECT_TRUE(lime);

    // Process.
    ASSERT_TRUE(Access::startButton(*window)->isEnabled());
    QTest::mouseClick(Access::startButton(*window), Qt::LeftButton);
    ASSERT_TRUE(kel::test::waitFor([&] { return !Access::taskRunning(*window); }, kJobStepWaitMs));
    EXPECT_TRUE(QFile::exists(outFolder + "/ceda.qbn"));
    EXPECT_TRUE(QFile::exists(outFolder + "/ceda.qbn.log"));

    // The console's file chosen as input fills the Location and Time pages.
    {
        kel::test::FileDialogHook hook(folder + "/console/ceda.qbn");
        QTest::mouseClick(Access::inputChooser(*window)->browseButton(), Qt::LeftButton);
        ASSERT_EQ(hook.dialogsAnswered(), 1);
    }
    ASSERT_TRUE(kel::test::waitFor([&] { return !Access::taskRunning(*window); }, kJobStepWaitMs));
    QTest::qWait(50);
    const double expected[] = {-1882182.840, -4464343.660, 4136557.104};
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(Access::positionInput(*window)->field(i)->text().toDouble(), expected[i])
            << Access::positionInput(*window)->field(i)->text().toStdString();
    EXPECT_EQ(Access::intervalInput(*window)->startEdit()->text(), "2018-07-29 09:55:00");
    EXPECT_EQ(Access::intervalInput(*window)->endEdit()->text(), "2018-07-29 11:04:45");
    EXPECT_EQ(boxes.count(), 0) << boxes.texts.join("\n").toStdString();
}

}  // namespace
