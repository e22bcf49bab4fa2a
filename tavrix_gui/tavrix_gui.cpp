// Main window of tavrix_gui: construction, pages and menus, the error
// operations and the slots that keep position and interval in step with the
// input file.
#include "tavrix_gui/tavrix_gui.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelection>
#include <QLabel>
#include <QMenuBar>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QVector>
#include <cstdint>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/kelsdk.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/interval_widget.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix_gui/base_station_map.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/navkit_error_box.h"
#include "tavrix_gui/station_model.h"

// Builds the main window with its five pages and menus, creates the engine's SDK and finder
// handles, and reports their failures. Widget signals lead to slots that check the settings,
// refresh the station list or offer a return to the values of the input file. Engine errors at
// start-up are collected and shown together once the event loop runs; later ones go through
// reportEngineError, which shows each distinct status word once. Both share the set of words
// already shown. The pages have to exist before the first engine call, because a failure colours
// the log on the Result page.
static dbg_module_t s_dbg = {"TavrixGui", "TavrixGui", -1};

// At global scope: Q_INIT_RESOURCE declares the resource's global function.
void initTavrixGuiResources() { Q_INIT_RESOURCE(tavrix_gui); }

namespace {

const char kClassName[] = "TavrixGui";
constexpr double kDegreesPerRadian = kRadiansToDegrees;
constexpr std::int32_t kProgressMask = 0xFFFF;
constexpr qint64 kEventLogBytes = 512000;
constexpr int kEventLogFiles = 3;

// An exact comparison, meant for values that were set to the marker itself; a computed value close
// to it counts as known.
bool isKnown(double v) { return v != UNKNOWN_VALUE; }

}  // namespace

// The order matters: the model and error boxes come first, then the pages that use them, then the
// engine. Engine failures are merely recorded here, since a modal box would hold up the
// constructor.
TavrixGui::TavrixGui() : QMainWindow(nullptr) {
    dbg_ResolveModule(s_dbg);
    MemLeakTracer::allocateObject(kClassName);
    // The ":/pic" paths used from here on are looked up in these resources, so they are registered
    // before the first icon is made.
    initTavrixGuiResources();
    setWindowTitle(PROGRAM_NAME);
    setWindowIcon(QIcon(":/pic/tavrix.svg"));

    // These are argument types of item-model signals. Qt has to know them by name before it can
    // copy them into a queued connection.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    qRegisterMetaType<QList<QPersistentModelIndex>>("QList<QPersistentModelIndex>");
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>("QAbstractItemModel::LayoutChangeHint");
    qRegisterMetaType<QItemSelection>("QItemSelection");

    globalEventWindow =
        new EventWindow(eventLogFile, kEventLogBytes, kEventLogFiles, false, nullptr, Qt::Window);
    globalEventWindow->readSettings(settingsGlobalFile);
    globalEventWindow->setMainWindow(this);  // no parent: its first show centres it over this window

    stationModel = new StationModel(this);
    // Two boxes, so that a repeated error can be recorded without being shown. Each keeps its own
    // position in the engine log, so text taken by the quiet box still reaches the visible one.
    errorBox = new NavkitErrorBox(false, this);
    quietErrorBox = new NavkitErrorBox(true, this);
    taskBarProgress = new KelTaskBarProgress(this);

    createMenus();

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    pageSelector = new SlidingStackedSelectorWidget();
    pageSelector->setObjectName("pageSelector");
    layout->addWidget(pageSelector, 1);
    auto* bottom = new QHBoxLayout;
    progressBar = new QProgressBar;
    progressBar->setObjectName("progressBar");
    startCancelButton = new QPushButton(tr("Process"));
    startCancelButton->setObjectName("startCancelButton");
    bottom->addWidget(progressBar);
    bottom->addWidget(startCancelButton);
    layout->addLayout(bottom);
    setCentralWidget(central);
    connect(startCancelButton, &QPushButton::clicked, this, &TavrixGui::startCancelCreateQbn);
    filesPageIndex = pageSelector->addPage(tr("Files"), QIcon(":/pic/file_cabinet.png"), createFilesPage());
    locationPageIndex =
        pageSelector->addPage(tr("Location"), QIcon(":/pic/location.png"), createLocationPage());
    timePageIndex = pageSelector->addPage(tr("Time"), QIcon(":/pic/time.png"), createTimePage());
    stationPageIndex =
        pageSelector->addPage(tr("Station"), QIcon(":/pic/world_select.png"), createStationPage());
    resultPageIndex = pageSelector->addPage(tr("Result"), QIcon(":/pic/result.png"), createResultPage());

    connect(&runWatcher, &QFutureWatcher<void>::finished, this, &TavrixGui::finishCreateQbn);
    // Connected after the last addPage, so changePageSlot cannot run while the page indices are
    // still being assigned.
    connect(pageSelector, &SlidingStackedSelectorWidget::pageChanged, this, &TavrixGui::changePageSlot);

    // The SDK handle comes first because the finder is created from it. recordStartupError uses
    // outputLog and taskBarProgress on a failure, so both must exist by now.
    recordStartupError(KELSDK_create(&sdkHandle), false);
    recordStartupError(KELTavrix_create(sdkHandle, &finderHandle), false);
    // The finder gets the address of a member, so the finder must be gone before the window's
    // members are; the destructor body sees to that.
    KELTavrix_setCancelFlag(finderHandle, &cancelFlag);
    // The callback is a plain function without an object, so the window's address travels with it
    // as an integer.
    recordStartupError(KELTavrix_setProgressCallback(finderHandle, &TavrixGui::progressCallback,
                                                     reinterpret_cast<std::intptr_t>(this)),
                       false);
    recordStartupError(KELTavrix_setProgressMask(finderHandle, kProgressMask), false);

    const QString version = QString::fromStdString(Kel::Quillet::getVersion());
    KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, VERSIONSTRING, TAGSTRING,
                                     RELEASE_DESC + tr("<br><br>Quillet library v%1").arg(version));

    // A zero timer fires from the event loop, after the constructor has returned, so the start-up
    // box can be modal over a finished window.
    QTimer::singleShot(0, this, &TavrixGui::finishCheckErrorStartup);
}

TavrixGui::~TavrixGui() {
    // A running task must not outlive the finder and the SDK.
    setCancelFlag(true);
    runWatcher.waitForFinished();
    // Released in reverse order of creation: the list is freed through the finder, and the finder
    // was made from the SDK handle, so neither handle may go earlier.
    KELTavrix_freeStationList(finderHandle, &stationList);
    KELTavrix_destroy(finderHandle);
    KELSDK_deinit(sdkHandle);
    MemLeakTracer::deallocateObject(kClassName);
}

QWidget* TavrixGui::createFilesPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const QString filter = tr("QBN Files (*.qbn *.??_);;All Files (*.*)");

    inputFileChooser = new KelFileChooser(QString(), filter, QString(), QString(), nullptr);
    inputFileChooser->setObjectName("inputFileChooser");
    inputFileChooser->setToolTip(
        tr("Specify here the rover QBN file for which the reference data must be created"));
    inputFileChooser->layout()->setContentsMargins(0, 0, 0, 0);
    connect(inputFileChooser, &KelFileChooser::newFileChosen, this,
            &TavrixGui::readInputAndCheckSettingsSlot);
    // Clearing the file runs the same slot as choosing one, so what was derived from the previous
    // file gets looked at again.
    connect(inputFileChooser, &KelFileChooser::fileCleared, this, &TavrixGui::readInputAndCheckSettingsSlot);
    auto* inputLabel = new QLabel(tr("Input QBN File:"));
    inputLabel->setToolTip(inputFileChooser->toolTip());
    form->addRow(inputLabel, inputFileChooser);

    outputFileChooser = new KelFileChooser(QString(), filter, QString(), QString(), nullptr);
    outputFileChooser->setObjectName("outputFileChooser");
    outputFileChooser->setToolTip(tr("Specify here the rover QBN file"));
    outputFileChooser->layout()->setContentsMargins(0, 0, 0, 0);
    // The output is usually a file still to be written, so a name that does not exist yet must be
    // accepted.
    outputFileChooser->setAllowNotExistingFiles(true);
    // The lambda drops the signal's arguments, so checkSettings runs with its default parameters
    // instead of taking them for its own.
    connect(outputFileChooser, &KelFileChooser::newFileChosen, this, [this] { checkSettings(); });
    connect(outputFileChooser, &KelFileChooser::fileCleared, this, [this] { checkSettings(); });
    auto* outputLabel = new QLabel(tr("Output QBN File:"));
    outputLabel->setToolTip(outputFileChooser->toolTip());
    form->addRow(outputLabel, outputFileChooser);
    return page;
}

QWidget* TavrixGui::createLocationPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    resetPositionButton = new QPushButton(tr("Reset to QBN input file position"));
    resetPositionButton->setObjectName("resetPositionButton");
    // Stays disabled until locationChangedSlot finds a known input file position to go back to.
    resetPositionButton->setEnabled(false);
    connect(resetPositionButton, &QPushButton::clicked, this, &TavrixGui::copyQbnPos);
    buttons->addWidget(resetPositionButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* point = new GeodPoint(this, false, nullptr);
    positionInput = new CoordInputWidget(point, GeodPoint::kFrameXyz, false, nullptr);
    positionInput->setObjectName("positionInput");
    connect(positionInput, &CoordInputWidget::locationChanged, this, &TavrixGui::locationChangedSlot);
    layout->addWidget(positionInput);
    return page;
}

QWidget* TavrixGui::createTimePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    resetIntervalButton = new QPushButton(tr("Reset to QBN input file interval"));
    resetIntervalButton->setObjectName("resetIntervalButton");
    resetIntervalButton->setEnabled(false);
    buttons->addWidget(resetIntervalButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    intervalInput = new IntervalWidget(24, nullptr);
    intervalInput->setObjectName("intervalInput");
    intervalInput->setFutureAllowed(false);
    layout->addWidget(intervalInput);
    // Qt calls slots in the order of connection: the settings are checked with the new interval
    // first, then the reset button is enabled.
    connect(intervalInput, &IntervalWidget::intervalChanged, this, [this] { checkSettings(); });
    connect(intervalInput, &IntervalWidget::intervalChanged, this, &TavrixGui::intervalChangedSlot);
    connect(resetIntervalButton, &QPushButton::clicked, this, &TavrixGui::copyQbnInterval);
    return page;
}

QWidget* TavrixGui::createStationPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("Search Radius:")));
    auto* radiusRow = new QHBoxLayout;
    radiusSpin = new QSpinBox;
    radiusSpin->setObjectName("radiusSpin");
    // Set before the signal is connected: a new spin box holds 0, so the range moves it to 1 and
    // emits valueChanged, which would start a listing before the table, the map and the finder
    // exist.
    radiusSpin->setRange(1, 200);
    radiusSpin->setSuffix(tr("km"));
    connect(radiusSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { startGetStationList(); });
    noStationsLabel =
        new QLabel("<html><font color=red>" +
                   tr("No applicable stations found. Please increase the search radius.") + "</font></html>");
    noStationsLabel->setObjectName("noStationsLabel");
    noStationsLabel->hide();
    radiusRow->addWidget(radiusSpin);
    radiusRow->addWidget(noStationsLabel);
    radiusRow->addStretch();
    layout->addLayout(radiusRow);
    manualStationCheck = new QCheckBox(tr("Select Station manually"));
    manualStationCheck->setObjectName("manualStationCheck");
    layout->addWidget(manualStationCheck);
    auto* views = new QHBoxLayout;
    stationTable = new QTableView;
    stationTable->setObjectName("stationTable");
    stationMap = new BaseStationMap(stationModel, nullptr);
    stationMap->setObjectName("stationMap");
    views->addWidget(stationTable);
    views->addWidget(stationMap);
    layout->addLayout(views);

    stationTable->setModel(stationModel);
    stationTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Matches the unticked check box; from then on the toggled connection below keeps the table's
    // state in step with it.
    stationTable->setEnabled(false);
    stationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stationTable->setSortingEnabled(true);
    // One toggle has three effects, in this order: the settings are checked, the table is enabled
    // or disabled, and the station table is updated.
    connect(manualStationCheck, &QCheckBox::toggled, this, [this] { checkSettings(); });
    connect(manualStationCheck, &QCheckBox::toggled, stationTable, &QWidget::setEnabled);
    connect(manualStationCheck, &QCheckBox::toggled, this, &TavrixGui::updateStationsTable);
    connect(stationTable, &QTableView::clicked, this, &TavrixGui::stationSelectionChangedSlot);
    // Sorting moves stations to other rows, so a row number noted earlier may now mean another
    // station. The selection slot therefore runs on a new sort order as well as on a click.
    connect(stationTable->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &TavrixGui::stationSelectionChangedSlot);
    connect(stationMap, &BaseStationMap::stationClicked, this, &TavrixGui::baseStationMapClickedSlot);
    return page;
}

QWidget* TavrixGui::createResultPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    outputLog = new LogTextEdit(100, 10000, 8000, nullptr, 200);
    outputLog->setObjectName("outputLog");
    // A fixed-pitch font keeps columns of the log text aligned; the widget's own point size is
    // retained.
    outputLog->setFont(FixedPitchFont(outputLog->font().pointSize()));
    layout->addWidget(outputLog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* pdfButton = new QPushButton(QIcon(":/pic/pdf.png"), tr("Save to PDF"));
    pdfButton->setObjectName("pdfButton");
    connect(pdfButton, &QPushButton::clicked, this, &TavrixGui::saveReportToPdfSlot);
    buttons->addWidget(pdfButton);
    layout->addLayout(buttons);
    return page;
}

void TavrixGui::createMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* preferences = file->addAction(QIcon(":/pic/preferences.png"), tr("&Preferences"));
    preferences->setShortcut(QKeySequence(tr("Ctrl+P")));
    preferences->setStatusTip(tr("Define Preferences for %1").arg(PROGRAM_NAME));
    preferences->setWhatsThis(tr("Opens a dialog which setsthe <b>preferences</b> for %1").arg(PROGRAM_NAME));
    connect(preferences, &QAction::triggered, this, &TavrixGui::setPreferences);
    QAction* report = file->addAction(tr("&Display Diagnostic Report..."));
    report->setStatusTip(tr("Displays a Diagnostic Report for %1").arg(PROGRAM_NAME));
    report->setWhatsThis(report->statusTip());
    connect(report, &QAction::triggered, this, &TavrixGui::showReport);
    file->addSeparator();
    file->addSeparator();
    QAction* exit = file->addAction(QIcon(":/pic/exit.png"), tr("E&xit"));
    exit->setShortcut(QKeySequence(tr("Ctrl+W")));
    exit->setStatusTip(tr("Exit %1").arg(PROGRAM_NAME));
    exit->setWhatsThis(tr("<b>Exit</b> %1").arg(PROGRAM_NAME));
    // Goes through close(), as the SIGTERM path does, so leaving by the menu gets the same close
    // handling as the window's own button.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    // Without a launcher object the Tools menu stays empty. The none entry of the program list is
    // a filler and gets no action.
    if (extProgs) {
        for (EProgram program : extProgs->getAvailableProgramsList())
            if (program != PROGRAM_NONE) extProgs->addLaunchProgramAction(program, tools);
    }

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* events = help->addAction(QIcon(":/pic/eventwidget.png"), tr("&Event Viewer"));
    events->setShortcut(QKeySequence(tr("Ctrl+E")));
    events->setStatusTip(tr("Opens help Event viewer"));
    events->setWhatsThis(tr("Launches the Event viewer."));
    connect(events, &QAction::triggered, this, &TavrixGui::showEventWidget);
    auto* common = new KELCommon(this);
    help->addAction(common->getCompanyWebsiteAction(this));
    help->addSeparator();
    QAction* about = help->addAction(QIcon(":/pic/quillet.svg"), tr("&About %1").arg(PROGRAM_NAME));
    about->setStatusTip(tr("About %1").arg(PROGRAM_NAME));
    about->setWhatsThis(tr("Displays <b>About info</b> of %1 program").arg(PROGRAM_NAME));
    connect(about, &QAction::triggered, common, &KELCommon::showAbout);
    // The menus are complete at this point; new entries belong above these two calls, which work
    // on the finished menu bar and window.
    KELCommon::checkMenuMnemonics(menuBar(), "Quillet");
    KELCommon::letMenuShortcutsOverrideFields(this);
}

// Returns true for any word whose low seven bits are not 0, warnings included: 0x80 has code 0 and
// returns false, 0x81 returns true. The whole word is remembered, so the same code with other
// upper bits is shown as a new error.
bool TavrixGui::reportEngineError(kel_error_t err) {
    dbg_ResolveModule(s_dbg);
    if ((err & 0x7F) == 0) return false;
    setOutputLogStatus(false);
    if (shownErrors.contains(err)) {
        quietErrorBox->showError(err);  // the events without the box
        return true;
    }
    shownErrors.insert(err);  // before the box's own event loop runs
    errorBox->showError(err);
    // Runs after the box has closed. Its text includes the advice, which the event written by
    // showErrors lacks.
    KELCommon::addEvent(EVENT_ERROR, errorBox->text(), false);
    return true;
}

// Collects failures in a list that lives as long as the program; a call with show set presents all
// of them in one box. Calling with word 0 adds nothing and just shows. The list is not emptied, so
// a second showing would repeat it. Words recorded here also count as shown for reportEngineError,
// which then keeps repeats quiet.
bool TavrixGui::recordStartupError(kel_error_t err, bool show) {
    dbg_ResolveModule(s_dbg);
    static QList<kel_error_t> startupErrors;
    bool failed = false;
    if ((err & 0x7F) != 0) {
        startupErrors.append(err);
        shownErrors.insert(err);  // the start-up box shows it
        setOutputLogStatus(false);
        // The box has shown nothing yet: the entry carries the word's own text.
        KELCommon::addEvent(EVENT_ERROR, QString::fromUtf8(QUILLET_SDK_Error_getMessage(err)), false);
        failed = true;
    }
    if (show && !startupErrors.isEmpty()) errorBox->showErrors(QList<kel_error_t>(startupErrors));
    return failed;
}

void TavrixGui::finishCheckErrorStartup() { recordStartupError(0, true); }

void TavrixGui::setOutputLogStatus(bool ok) {
    // Both palettes are made on the first call and then reused. The normal one must be captured
    // before the log is first coloured, and the error one is derived from it, so their order
    // counts.
    static QPalette normal = outputLog->palette();
    static QPalette error = [] {
        QPalette p = normal;
        if (p.color(QPalette::Text) != Qt::red) p.setColor(QPalette::Text, Qt::red);
        return p;
    }();
    outputLog->setPalette(ok ? normal : error);
    taskBarProgress->setErrorCounter(ok ? 0 : -1);
}

void TavrixGui::setBusy(bool busy) {
    if (busy) {
        setCursor(Qt::WaitCursor);
        // The viewport has a cursor of its own that hides the window's, so the wait cursor has to
        // be set on it separately.
        outputLog->viewport()->setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
        // Restores the text cursor by name; unsetting it would let the viewport inherit the
        // window's arrow.
        outputLog->viewport()->setCursor(Qt::IBeamCursor);
    }
}

// Gives "provider:name", for instance "NET1:ABCD", or an empty text for a row outside the model.
// Column 0 is enough, since each row's first item holds all values under the column keys.
QString TavrixGui::stationText(int row) const {
    if (row < 0 || row >= stationModel->rowCount()) return {};
    const QModelIndex index = stationModel->index(row, 0);
    return stationModel->data(index, StationModel::ProviderColumn).toString() + ":" +
           stationModel->data(index, StationModel::NameColumn).toString();
}

// Seconds since 6 January 1980, 00:00. Both times are marked as UTC, so each day counts 86400
// seconds: 7 January 1980 00:00:30 gives 86430 in any time zone. Leap seconds are not added, and
// fractions of a second are dropped.
double TavrixGui::toGpsSeconds(const QDateTime& dt) {
    // The date and time fields as read on the clock, without zone or
    // daylight-saving offsets.
    const QDateTime wallClock(dt.date(), dt.time(), Qt::UTC);
    const QDateTime gpsEpoch(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
    return static_cast<double>(gpsEpoch.secsTo(wallClock));
}

void TavrixGui::changePageSlot() {
    // Position and interval can change while another page is in front, so opening the station page
    // asks for the list again.
    if (pageSelector->currentIndex() == stationPageIndex) startGetStationList(false);
}

// With any coordinate unknown the entered position stays as it is, but the button is still
// disabled and the settings are still checked.
void TavrixGui::copyQbnPos() {
    if (isKnown(inputFileX) && isKnown(inputFileY) && isKnown(inputFileZ)) {
        positionInput->setCoord(new GeodPoint(inputFileX, inputFileY, inputFileZ, nullptr,
                                              GeodPoint::kFrameXyz, GeodPoint::kEllipsoidWgs84, true));
        locationChangedSlot();
    }
    // Has to follow locationChangedSlot, which enables this button whenever the file position is
    // known.
    resetPositionButton->setEnabled(false);
    checkSettings(false, false);
}

void TavrixGui::copyQbnInterval() {
    if (isKnown(inputFileBegin) && isKnown(inputFileEnd))
        intervalInput->setInterval(inputFileBegin, inputFileEnd);
    // Comes after setInterval for the same reason: an intervalChanged signal sent from there would
    // enable the button again.
    resetIntervalButton->setEnabled(false);
    checkSettings(false, false);
}

void TavrixGui::intervalChangedSlot() {
    // Both ends must be known, since copyQbnInterval restores them as a pair.
    if (isKnown(inputFileBegin) && isKnown(inputFileEnd)) resetIntervalButton->setEnabled(true);
}

void TavrixGui::locationChangedSlot() {
    if (isKnown(inputFileX) && isKnown(inputFileY) && isKnown(inputFileZ))
        resetPositionButton->setEnabled(true);
    // The map moves just for a position that passes this check; otherwise it keeps its centre.
    if (positionInput->checkCartCoordGlobal()) {
        const KELTriplet llh = positionInput->getCoord()->getCoord(GeodPoint::kFrameLlh);
        // Latitude and longitude come in radians and the map takes degrees: 0.9 becomes about
        // 51.566.
        stationMap->setCenter(llh[0] * kDegreesPerRadian, llh[1] * kDegreesPerRadian);
    }
    // While listingTask is set, a changed position does not ask for another listing.
    if (!listingTask) startGetStationList(false);
}
