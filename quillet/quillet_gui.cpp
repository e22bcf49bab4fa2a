// The geotagging window: construction, layout, menus, close handling and the
// check of the form as the engine's command line.
#include "quillet/quillet_gui.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/kel_message_box.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/multi_file_selector.h"
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "quillet/quillet_run.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/navkit_error_box.h"

dbg_module_t g_quilletGuiRecord = {"QuilletGui", "QuilletGui", -1};

// The program's pictures live in a static library: register them once.
static void registerQuilletPictures() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(quillet);
        return true;
    }();
    (void)registered;
}

namespace {

constexpr int kFormRowsInSight = 3;  // form rows the scroll area shows at its smallest

// Seconds since the GPS epoch (1980-01-06 00:00:00 UTC), no leap seconds.
constexpr double kGpsEpochUnixSeconds = GnssTime::kGpsEpochUnixSeconds;

// Index of the last name that begins with "NONE ", or 0.
int defaultAntennaIndex(const QStringList& names) {
    int index = 0;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].startsWith(QStringLiteral("NONE "), Qt::CaseInsensitive)) index = i;
    return index;
}

KelFileChooser* newFileChooser(const char* name) {
    auto* chooser = new KelFileChooser(QString(), GUI_ALL_FILES_FILTER, QString(), QString(), nullptr);
    chooser->setObjectName(QLatin1String(name));
    if (chooser->layout() != nullptr) chooser->layout()->setContentsMargins(0, 0, 0, 0);
    return chooser;
}

template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The reference antenna row is the form's widest. Its fields are as wide as
// the widest text they show, measured with their font, and keep that width
// whatever the user types; a label or tick box stands closer to its own
// field than to the field before it. So the form with a reference fits a
// screen 1024 px wide with the frame of its window.

constexpr int kAntennaTypeCharacters = 20;    // an antenna type name: IGS ANTEX 1.4, TYPE / SERIAL NO
constexpr int kLabelToFieldSpacing = 2;       // px between a label or tick box and the field it names
constexpr int kReferenceGroupSideMargin = 6;  // px inside the reference group's frame, left and right
constexpr int kLineEditTextMargin = 2;        // px a line edit keeps free each side of its text
constexpr int kLineEditCursorWidth = 1;       // px a line edit keeps after its text for the cursor

// A label (a QLabel or a tick box) and its field, side by side in row.
void addLabelledField(QHBoxLayout* row, QWidget* label, QWidget* field) {
    auto* pair = new QHBoxLayout();
    pair->setSpacing(kLabelToFieldSpacing);
    pair->addWidget(label);
    pair->addWidget(field);
    row->addLayout(pair);
}

// An antenna type field as wide as its longest name, up to the
// kAntennaTypeCharacters of an antenna type: a longer name shows cut with an
// ellipsis, whole in the list and in the field's tooltip.
class AntennaComboBox : public QComboBox {
public:
    AntennaComboBox() {
        connect(this, &QComboBox::currentTextChanged, this, &AntennaComboBox::updateToolTip);
    }
    QSize sizeHint() const override { return fitted(QComboBox::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(QComboBox::minimumSizeHint()); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = shownText();
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
    void resizeEvent(QResizeEvent* event) override {
        QComboBox::resizeEvent(event);
        updateToolTip();
    }

private:
    // The width the style gives the name: the edit field less the pixel the
    // style keeps free each side of the text.
    int nameRoom(int width) const {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.rect = QRect(0, 0, width, height());
        return style()
                   ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
                   .width() -
               2;
    }
    // The current name, cut with an ellipsis where the field is too narrow.
    QString shownText() const {
        return fontMetrics().elidedText(currentText(), Qt::ElideRight, nameRoom(width()));
    }
    void updateToolTip() { setToolTip(shownText() == currentText() ? QString() : currentText()); }
    // hint, of the toolkit's height, at the width that shows whole each
    // name, or the first kAntennaTypeCharacters of a longer one.
    QSize fitted(QSize hint) const {
        const QFontMetricsF metrics(font());
        int longest = 0;
        for (int i = 0; i < count(); ++i)
            longest =
                std::max(longest, qCeil(metrics.horizontalAdvance(itemText(i).left(kAntennaTypeCharacters))));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const int width =
            style()
                ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(longest, hint.height()), this)
                .width();
        // The style's own edit field may differ from the contents it was
        // asked for: widen or narrow by the difference.
        hint.setWidth(width + longest - nameRoom(width));
        return hint;
    }
};

// An offset field as wide as the widest text its range, decimals, prefix
// and suffix give ("-1000.0000m"), whatever value it shows: it never
// changes its width while the user types, nor when it reformats the value
// on leaving.
class OffsetSpinBox : public VtoDoubleSpinBox {
public:
    OffsetSpinBox() { setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy()); }
    QSize sizeHint() const override { return fitted(VtoDoubleSpinBox::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(VtoDoubleSpinBox::minimumSizeHint()); }

private:
    // hint, of the toolkit's height, at the width where the line edit shows
    // the widest text whole and unscrolled: the text, the line edit's
    // margins and its cursor after the text.
    QSize fitted(QSize hint) const {
        const QFontMetricsF metrics(font());
        qreal widest = metrics.horizontalAdvance(specialValueText());
        for (const double bound : {minimum(), maximum()})
            widest = std::max(widest, metrics.horizontalAdvance(prefix() + textFromValue(bound) + suffix()));
        const int text = qCeil(widest) + 2 * kLineEditTextMargin + kLineEditCursorWidth;
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        const int width =
            style()->sizeFromContents(QStyle::CT_SpinBox, &option, QSize(text, hint.height()), this).width();
        // The line edit fills the style's edit field, which may differ from
        // the contents the style was asked for: widen or narrow by the
        // difference.
        option.rect = QRect(0, 0, width, hint.height());
        const int field =
            style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this).width();
        hint.setWidth(width + text - field);
        return hint;
    }
};

}  // namespace

QuilletGui::QuilletGui() : QMainWindow(nullptr), lastRinexFolder() {
    dbg_ResolveModule(g_quilletGuiRecord);
    MemLeakTracer::allocateObject(QStringLiteral("QuilletGui"));
    registerQuilletPictures();
    setWindowTitle(PROGRAM_NAME);
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":/pic/quillet.svg"))));

    globalEventWindow = new EventWindow(eventLogFile, 512000, 3, false, this, Qt::Window);
    globalEventWindow->readSettings(settingsGlobalFile);

    errorBox = new NavkitErrorBox(false, this);
    taskBarProgress = new KelTaskBarProgress(this);
    createMenus();

    engine = new Kel::Quillet();
    engine->setCancelOperationPointer(&cancelRequested);
    KELCommon::programIdentification(
        PROGRAM_QUILLET, GUI_VERSION, GUI_BUILD_LABEL,
        RELEASE_DESC +
            tr("<br><br>Quillet library v%1").arg(QString::fromStdString(Kel::Quillet::getVersion())));

    for (const std::string& name : Kel::Quillet::getAntennaList())
        antennaList.append(QString::fromUtf8(name.c_str()));
    const int antennaDefault = defaultAntennaIndex(antennaList);

    // The form and the Output box scroll where the screen cannot hold them;
    // the button row stays below the scroll area, always in reach.
    auto* central = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(central);
    auto* formContents = named(new QWidget(), "formContents");
    auto* contentsLayout = new QVBoxLayout(formContents);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QGridLayout();
    contentsLayout->addLayout(form);

    // Rover file and crop interval.
    auto* roverLabel = new QLabel(tr("Input QBN File:"));
    roverLabel->setWhatsThis(tr("Specify here the QBN file recorded with the rover"));
    roverFileChooser = newFileChooser("roverFileChooser");
    roverFileChooser->setToolTip(tr("Specify here the rover QBN file"));
    form->addWidget(roverLabel, 0, 0);
    form->addWidget(roverFileChooser, 0, 1);

    cropCheckBox = named(new QCheckBox(tr("Crop Input QBN")), "cropCheckBox");
    cropCheckBox->setWhatsThis(tr("If needed cut of the start and/or end of the input file"));
    cropContainer = named(new QWidget(), "cropContainer");
    cropInterval = new QbnFileTimeInterval(this);
    cropInterval->setObjectName(QStringLiteral("cropInterval"));
    cropInterval->setUseOnlyMeasurements(true);
    cropInterval->setShowMSecs(true);
    cropInterval->addEditsToIntervalWidget(cropContainer, true);
    cropContainer->setEnabled(false);
    form->addWidget(cropCheckBox, 1, 0);
    form->addWidget(cropContainer, 1, 1);

    picturesDirChooser = newFileChooser("picturesDirChooser");
    picturesDirChooser->setDirectoryMode(true);
    picturesDirChooser->setToolTip(tr("Specify here the directory with the input pictures"));
    form->addWidget(new QLabel(tr("Pictures Directory:")), 2, 0);
    form->addWidget(picturesDirChooser, 2, 1);

    outputDirChooser = newFileChooser("outputDirChooser");
    outputDirChooser->setDirectoryMode(true);
    outputDirChooser->setAllowNotExistingFiles(true);
    outputDirChooser->setToolTip(tr("Specify here the directory where the output should be saved"));
    form->addWidget(new QLabel(tr("Output Directory:")), 3, 0);
    form->addWidget(outputDirChooser, 3, 1);

    fileNameBaseEdit = named(new QLineEdit(), "fileNameBaseEdit");
    fileNameBaseEdit->setPlaceholderText(QStringLiteral("quillet"));
    fileNameBaseEdit->setToolTip(
        tr("Specify here the base file name, if not specified default to \"quillet\""));
    form->addWidget(new QLabel(tr("Output File Name Base:")), 4, 0);
    form->addWidget(fileNameBaseEdit, 4, 1);

    // Rover antenna.
    auto* roverRow = new QHBoxLayout();
    roverTypeCheckBox = named(new QCheckBox(tr("Type:")), "roverTypeCheckBox");
    roverAntennaCombo = named(new AntennaComboBox(), "roverAntennaCombo");
    roverAntennaCombo->addItems(antennaList);
    roverAntennaCombo->setCurrentIndex(antennaDefault);
    roverAntennaCombo->setEnabled(false);
    roverOffsetCheckBox = named(new QCheckBox(tr("Offset:")), "roverOffsetCheckBox");
    addLabelledField(roverRow, roverTypeCheckBox, roverAntennaCombo);
    roverRow->addWidget(roverOffsetCheckBox);
    roverUpSpin = named(createOffsetSpinBox(tr("Up"), roverRow, nullptr), "roverUpSpin");
    roverRow->addStretch();
    form->addWidget(new QLabel(tr("Rover Antenna:")), 5, 0);
    form->addLayout(roverRow, 5, 1);

    csvOnlyCheckBox =
        named(new QCheckBox(tr("Generate only the CSV file, do not update/output the pictures.")),
              "csvOnlyCheckBox");
    noOverwriteCheckBox =
        named(new QCheckBox(
                  tr("Do not overwrite existing files (if the files already exist a suffix will be added)")),
              "noOverwriteCheckBox");
    noPostProcessCheckBox =
        named(new QCheckBox(tr("Do not Post Process the input QBN file.")), "noPostProcessCheckBox");
    form->addWidget(csvOnlyCheckBox, 6, 0, 1, 2);
    form->addWidget(noOverwriteCheckBox, 7, 0, 1, 2);
    form->addWidget(noPostProcessCheckBox, 8, 0, 1, 2);
    form->addWidget(new QLabel(), 9, 0);

    // Reference.
    referenceGroupBox = named(new QGroupBox(tr("Use Reference File")), "referenceGroupBox");
    referenceGroupBox->setCheckable(true);
    referenceGroupBox->setChecked(false);
    form->addWidget(referenceGroupBox, 10, 0, 1, 2);
    // Column 0 labels the fields of column 1; the rows inside keep the
    // style's spacing, the group's sides less than the style's margin.
    auto* refGrid = new QGridLayout(referenceGroupBox);
    const int styleHorizontalSpacing = refGrid->horizontalSpacing();
    const int styleVerticalSpacing = refGrid->verticalSpacing();
    refGrid->setHorizontalSpacing(kLabelToFieldSpacing);
    const QMargins groupMargins = refGrid->contentsMargins();
    refGrid->setContentsMargins(kReferenceGroupSideMargin, groupMargins.top(), kReferenceGroupSideMargin,
                                groupMargins.bottom());

    // The radio buttons keep room of their own after their text.
    auto* sourceRow = new QHBoxLayout();
    sourceRow->setSpacing(kLabelToFieldSpacing);
    refQbnRadio = named(new QRadioButton(tr("QBN")), "refQbnRadio");
    refRinexRadio = named(new QRadioButton(tr("RINEX")), "refRinexRadio");
    refAutoRadio = named(new QRadioButton(tr("Auto")), "refAutoRadio");
    refSourceGroup = new QButtonGroup(this);
    refSourceGroup->setObjectName(QStringLiteral("refSourceGroup"));
    for (QRadioButton* radio : {refQbnRadio, refRinexRadio, refAutoRadio}) {
        sourceRow->addWidget(radio);
        refSourceGroup->addButton(radio);
    }
    sourceRow->addStretch();
    auto* sourceFields = new QVBoxLayout();
    sourceFields->setSpacing(styleVerticalSpacing);
    refQbnChooser = newFileChooser("refQbnChooser");
    refQbnChooser->setToolTip(tr("Specify here the QBN file recorded with the base receiver"));
    refQbnChooser->hide();
    refRinexSelector = new MultiFileSelector(
        tr("Select the input Rinex files"),
        tr("All Rinex Files (*.??O *.??N *.??G *.??H *.??B);;Obs Files (*.??O);;GPS Nav Message Files "
           "(*.??N);;GLONASS Nav Message File (*.??G);;GEO SBAS Nav Message Files (*.??H);;GEO SBAS "
           "Broadcast "
           "Files (*.??B);;All Files (*.*)"),
        tr("Rinex"), &lastRinexFolder, nullptr);
    refRinexSelector->setObjectName(QStringLiteral("refRinexSelector"));
    refRinexSelector->hide();
    sourceFields->addWidget(refQbnChooser);
    sourceFields->addWidget(refRinexSelector);
    refGrid->addLayout(sourceRow, 0, 0);
    refGrid->addLayout(sourceFields, 0, 1);

    auto* positionRow = new QHBoxLayout();
    refPositionCheckBox = named(new QCheckBox(tr("Set Reference Position")), "refPositionCheckBox");
    positionRow->addWidget(refPositionCheckBox);
    positionRow->addStretch();
    refPositionInput =
        named(new CoordInputWidget(new GeodPoint(this, false, nullptr), GeodPoint::kFrameXyz, true, nullptr),
              "refPositionInput");
    refPositionInput->setEnabled(false);
    refGrid->addLayout(positionRow, 1, 0);
    refGrid->addWidget(refPositionInput, 1, 1);

    refAntennaLabel = named(new QLabel(tr("Reference Antenna:")), "refAntennaLabel");
    auto* refAntennaRow = new QHBoxLayout();
    refAntennaRow->setSpacing(styleHorizontalSpacing);
    refTypeCheckBox = named(new QCheckBox(tr("Type:")), "refTypeCheckBox");
    refAntennaCombo = named(new AntennaComboBox(), "refAntennaCombo");
    refAntennaCombo->addItems(antennaList);
    refAntennaCombo->setCurrentIndex(antennaDefault);
    refOffsetCheckBox = named(new QCheckBox(tr("Offset:")), "refOffsetCheckBox");
    addLabelledField(refAntennaRow, refTypeCheckBox, refAntennaCombo);
    refAntennaRow->addWidget(refOffsetCheckBox);
    refEastSpin = named(createOffsetSpinBox(tr("East"), refAntennaRow, &refOffsetWidgets), "refEastSpin");
    refNorthSpin = named(createOffsetSpinBox(tr("North"), refAntennaRow, &refOffsetWidgets), "refNorthSpin");
    refUpSpin = named(createOffsetSpinBox(tr("Up"), refAntennaRow, &refOffsetWidgets), "refUpSpin");
    refAntennaRow->addStretch();
    refGrid->addWidget(refAntennaLabel, 2, 0);
    refGrid->addLayout(refAntennaRow, 2, 1);

    // Output, the scroll area around the form and Output, and the button row.
    auto* outputBox = new QGroupBox(tr("Output"));
    auto* outputLayout = new QVBoxLayout(outputBox);
    outputLog = named(new LogTextEdit(100, 10000, 8000, nullptr, 200), "outputLog");
    outputLayout->addWidget(outputLog);
    contentsLayout->addWidget(outputBox);
    auto* formScroll = named(new QScrollArea(), "formScrollArea");
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setWidgetResizable(true);
    formScroll->setFocusPolicy(Qt::NoFocus);  // the tab order stays that of the form's fields
    formScroll->setWidget(formContents);
    // However small the window, a few rows of the form stay in sight.
    formScroll->setMinimumHeight(
        kFormRowsInSight * (fileNameBaseEdit->sizeHint().height() + std::max(form->verticalSpacing(), 0)));
    // While the form scrolls up and down, its fields keep the form's spacing
    // from the scroll bar.
    connect(formScroll->verticalScrollBar(), &QScrollBar::rangeChanged, contentsLayout,
            [contentsLayout, form](int minimum, int maximum) {
                contentsLayout->setContentsMargins(
                    0, 0, maximum > minimum ? std::max(form->horizontalSpacing(), 0) : 0, 0);
            });
    mainLayout->addWidget(formScroll);
    // Rows that appear later (a reference source chosen) grow the window as
    // far as its screen allows. The wheel scrolls the form; a field takes it
    // only once the user has chosen it (a click, Tab or a mnemonic).
    KELCommon::growWindowWithContents(this, formScroll);
    KELCommon::scrollFormWithWheel(formScroll);
    auto* buttonRow = new QHBoxLayout();
    progressBar = named(new QProgressBar(), "progressBar");
    startCancelButton = named(new QPushButton(quilletStartText()), "startCancelButton");
    buttonRow->addWidget(progressBar);
    buttonRow->addWidget(startCancelButton);
    mainLayout->addLayout(buttonRow);
    setCentralWidget(central);

    statusLabel = named(new QLabel(QString()), "statusLabel");
    statusBar()->addPermanentWidget(statusLabel);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();

    connect(&runWatcher, &QFutureWatcher<void>::finished, this, &QuilletGui::finishGeoTag);

    for (KelFileChooser* chooser : {roverFileChooser, picturesDirChooser, outputDirChooser, refQbnChooser})
        connect(chooser, &KelFileChooser::newFileChosen, this, &QuilletGui::checkSettings);
    connect(cropCheckBox, &QCheckBox::toggled, cropContainer, &QWidget::setEnabled);
    connect(cropCheckBox, &QCheckBox::clicked, this, &QuilletGui::checkSettings);
    connect(cropInterval, &QbnFileTimeInterval::initializeFromQbnFileComplete, this,
            &QuilletGui::checkSettings);
    connect(fileNameBaseEdit, &QLineEdit::editingFinished, this, &QuilletGui::checkSettings);
    for (QCheckBox* box : {roverTypeCheckBox, roverOffsetCheckBox, noPostProcessCheckBox, refPositionCheckBox,
                           refTypeCheckBox, refOffsetCheckBox})
        connect(box, &QCheckBox::toggled, this, &QuilletGui::checkSettings);
    connect(referenceGroupBox, &QGroupBox::toggled, this, &QuilletGui::checkSettings);
    connect(refQbnRadio, &QRadioButton::toggled, this, &QuilletGui::checkSettings);
    connect(refRinexRadio, &QRadioButton::toggled, this, &QuilletGui::checkSettings);
    for (QComboBox* combo : {roverAntennaCombo, refAntennaCombo})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QuilletGui::checkSettings);
    connect(refRinexSelector, &MultiFileSelector::fileSelectionChanged, this, &QuilletGui::checkSettings);
    connect(roverTypeCheckBox, &QCheckBox::toggled, roverAntennaCombo, &QWidget::setEnabled);
    connect(roverOffsetCheckBox, &QCheckBox::toggled, roverUpSpin, &QWidget::setEnabled);
    connect(noPostProcessCheckBox, &QCheckBox::toggled, referenceGroupBox, &QWidget::setDisabled);
    connect(refQbnRadio, &QRadioButton::toggled, refQbnChooser, &QWidget::setVisible);
    connect(refRinexRadio, &QRadioButton::toggled, refRinexSelector, &QWidget::setVisible);
    // The reference position follows its box inside the ticked group only
    // (stored ticks are restored while the group may be unticked).
    const auto enableRefPosition = [this] {
        refPositionInput->setEnabled(referenceGroupBox->isChecked() && refPositionCheckBox->isChecked());
    };
    connect(refPositionCheckBox, &QCheckBox::toggled, this, enableRefPosition);
    connect(referenceGroupBox, &QGroupBox::toggled, this, enableRefPosition);
    QList<QWidget*> autoHidden{refPositionCheckBox, refPositionInput, refAntennaLabel,
                               refTypeCheckBox,     refAntennaCombo,  refOffsetCheckBox};
    autoHidden += refOffsetWidgets;
    for (QWidget* widget : autoHidden)
        connect(refAutoRadio, &QRadioButton::toggled, widget, &QWidget::setHidden);
    connect(refTypeCheckBox, &QCheckBox::toggled, this, &QuilletGui::enableRefAntElements);
    connect(refOffsetCheckBox, &QCheckBox::toggled, this, &QuilletGui::enableRefAntElements);
    // A checkable group box enables on its tick only the children not
    // disabled one by one, and its toggled() comes after: the antenna row
    // follows its ticks from the construction on, the group's tick included.
    connect(referenceGroupBox, &QGroupBox::toggled, this, &QuilletGui::enableRefAntElements);
    enableRefAntElements();
    connect(startCancelButton, &QPushButton::clicked, this, &QuilletGui::startCancelGeoTag);
}

QuilletGui::~QuilletGui() {
    dbg_ResolveModule(g_quilletGuiRecord);
    stopRun(true);
    MemLeakTracer::deallocateObject(QStringLiteral("QuilletGui"));
    delete engine;
    engine = nullptr;
}

VtoDoubleSpinBox* QuilletGui::createOffsetSpinBox(const QString& label, QHBoxLayout* row,
                                                  QList<QWidget*>* list) {
    dbg_ResolveModule(g_quilletGuiRecord);
    auto* spin = new OffsetSpinBox();
    spin->setDecimals(4);
    spin->setRange(-1000.0, 1000.0);
    spin->setSuffix(tr("m"));
    spin->setEnabled(false);
    connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QuilletGui::checkSettings);
    if (label.isEmpty()) {
        row->addWidget(spin);
    } else {
        auto* text = new QLabel(label);
        addLabelledField(row, text, spin);
        if (list != nullptr) list->append(text);
    }
    if (list != nullptr) list->append(spin);
    return spin;
}

void QuilletGui::createMenus() {
    dbg_ResolveModule(g_quilletGuiRecord);
    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction* preferences =
        fileMenu->addAction(QIcon(QStringLiteral(":/pic/preferences.png")), tr("&Preferences"));
    preferences->setObjectName(QStringLiteral("preferencesAction"));
    preferences->setShortcut(QKeySequence(tr("Ctrl+P")));
    preferences->setStatusTip(tr("Define Preferences for %1").arg(PROGRAM_NAME));
    preferences->setWhatsThis(tr("Opens a dialog which setsthe <b>preferences</b> for %1").arg(PROGRAM_NAME));
    connect(preferences, &QAction::triggered, this, &QuilletGui::setPreferences);
    QAction* report = fileMenu->addAction(tr("&Display Diagnostic Report..."));
    report->setObjectName(QStringLiteral("reportAction"));
    report->setStatusTip(tr("Displays a Diagnostic Report for %1").arg(PROGRAM_NAME));
    report->setWhatsThis(report->statusTip());
    connect(report, &QAction::triggered, this, &QuilletGui::showReport);
    fileMenu->addSeparator();
    fileMenu->addSeparator();
    QAction* exitAction = fileMenu->addAction(QIcon(QStringLiteral(":/pic/exit.png")), tr("E&xit"));
    exitAction->setShortcut(QKeySequence(tr("Ctrl+W")));
    exitAction->setStatusTip(tr("Exit %1").arg(PROGRAM_NAME));
    exitAction->setWhatsThis(tr("<b>Exit</b> %1").arg(PROGRAM_NAME));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* toolsMenu = menuBar()->addMenu(tr("&Tools"));
    toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    if (extProgs != nullptr)
        for (EProgram program : extProgs->getAvailableProgramsList())
            if (program != PROGRAM_NONE) extProgs->addLaunchProgramAction(program, toolsMenu);

    QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction* events =
        helpMenu->addAction(QIcon(QStringLiteral(":/pic/eventwidget.png")), tr("&Event Viewer"));
    events->setShortcut(QKeySequence(tr("Ctrl+E")));
    events->setStatusTip(tr("Opens help Event viewer"));
    events->setWhatsThis(tr("Launches the Event viewer."));
    connect(events, &QAction::triggered, this, &QuilletGui::showEventWidget);
    auto* common = new KELCommon(this);
    common->setObjectName(QStringLiteral("kelCommon"));
    helpMenu->addAction(common->getCompanyWebsiteAction(this));
    helpMenu->addSeparator();
    QAction* about =
        helpMenu->addAction(QIcon(QStringLiteral(":/pic/quillet.svg")), tr("&About %1").arg(PROGRAM_NAME));
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setStatusTip(tr("About %1").arg(PROGRAM_NAME));
    about->setWhatsThis(tr("Displays <b>About info</b> of %1 program").arg(PROGRAM_NAME));
    connect(about, &QAction::triggered, common, &KELCommon::showAbout);
    KELCommon::checkMenuMnemonics(menuBar(), QStringLiteral("Quillet"));
    KELCommon::letMenuShortcutsOverrideFields(this);
}

void QuilletGui::enableRefAntElements() {
    dbg_ResolveModule(g_quilletGuiRecord);
    const bool group = referenceGroupBox->isChecked();
    refAntennaCombo->setEnabled(group && refTypeCheckBox->isChecked());
    for (QWidget* widget : refOffsetWidgets) widget->setEnabled(group && refOffsetCheckBox->isChecked());
}

void QuilletGui::closeEvent(QCloseEvent* event) {
    dbg_ResolveModule(g_quilletGuiRecord);
    try {
        if (confirmOnQuit) {
            const QMessageBox::StandardButton answer = KelMessageBox::question(
                this, tr("Exit %1").arg(PROGRAM_NAME),
                tr("Are you sure you'd like to exit %1?").arg(PROGRAM_NAME), &confirmOnQuit,
                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::Cancel) {
                event->ignore();
                return;
            }
        }
        writeSettings();
        KELCommon::unregisterApplication(nullptr);
        stopRun(false);  // the destructor waits for the worker
        if (centralWidget() != nullptr) {
            centralWidget()->close();
            centralWidget()->deleteLater();
        }
        QCoreApplication::exit(0);
        event->accept();
    } catch (...) {
        qWarning("catched error when closing");
        QCoreApplication::exit(1);
        event->accept();
    }
}

void QuilletGui::showEvent(QShowEvent* event) {
    dbg_ResolveModule(g_quilletGuiRecord);
    taskBarProgress->bindWindowsHandle(this);
    QMainWindow::showEvent(event);
}

QStringList QuilletGui::commandLine(bool restartCropComputation) {
    QStringList args{PROGRAM_NAME};
    auto add = [&args](const QString& option, const QString& value) { args << option << value; };
    const bool group = referenceGroupBox->isChecked();
    const bool autoRef = refAutoRadio->isChecked();
    const QString rover = roverFileChooser->getFile(false);
    if (!rover.isEmpty()) add(QStringLiteral("-f"), rover);
    if (const QString p = picturesDirChooser->getFile(false); !p.isEmpty()) add(QStringLiteral("-p"), p);
    if (const QString o = outputDirChooser->getFile(false); !o.isEmpty()) add(QStringLiteral("-o"), o);
    if (!fileNameBaseEdit->text().isEmpty()) add(QStringLiteral("-n"), fileNameBaseEdit->text());
    if (group && refQbnRadio->isChecked() && !refQbnChooser->getFile(false).isEmpty())
        add(QStringLiteral("-r"), refQbnChooser->getFile(false));
    if (group && refRinexRadio->isChecked() && !refRinexSelector->getFiles().isEmpty())
        add(QStringLiteral("-R"), refRinexSelector->getFiles().join(QLatin1Char(',')));
    if (group && autoRef) add(QStringLiteral("-r"), QStringLiteral("[auto]"));
    if (!autoRef && group && refPositionCheckBox->isChecked()) {
        const GeodPoint* point = refPositionInput->getCoord();
        if (point != nullptr && point->isValidPoint()) {
            const KELTriplet xyz = point->getCoord(GeodPoint::kFrameXyz);
            add(QStringLiteral("-X"), QString::number(xyz[0], 'f', 5));
            add(QStringLiteral("-Y"), QString::number(xyz[1], 'f', 5));
            add(QStringLiteral("-Z"), QString::number(xyz[2], 'f', 5));
        }
    }
    if (!autoRef && group && refTypeCheckBox->isChecked() && !refAntennaCombo->currentText().isEmpty())
        add(QStringLiteral("-A"), refAntennaCombo->currentText());
    if (!autoRef && group && refOffsetCheckBox->isChecked()) {
        add(QStringLiteral("-I"), QString::number(refEastSpin->value(), 'f', 4));
        add(QStringLiteral("-J"), QString::number(refNorthSpin->value(), 'f', 4));
        add(QStringLiteral("-K"), QString::number(refUpSpin->value(), 'f', 4));
    }
    // The Auto button counts only while the reference group is ticked:
    // without a reference, the rover antenna goes as its boxes say.
    const bool autoReference = group && autoRef;
    if (!autoReference && roverOffsetCheckBox->isChecked())
        add(QStringLiteral("-u"), QString::number(roverUpSpin->value(), 'f', 4));
    if (!autoReference && roverTypeCheckBox->isChecked() && !roverAntennaCombo->currentText().isEmpty())
        add(QStringLiteral("-a"), roverAntennaCombo->currentText());
    if (csvOnlyCheckBox->isChecked()) args << QStringLiteral("-c");
    if (noOverwriteCheckBox->isChecked()) args << QStringLiteral("-s");
    if (noPostProcessCheckBox->isChecked()) args << QStringLiteral("-S");
    if (cropCheckBox->isChecked() && QFileInfo(roverFileChooser->getFile(true)).isFile()) {
        if (restartCropComputation) cropInterval->initializeFromQbnFile(roverFileChooser->getFile(true));
        if (cropInterval->isInitializedFromQbnFileOk()) {
            auto gpsSeconds = [](const QDateTime& t) {
                return QString::number(
                    static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0 - kGpsEpochUnixSeconds, 'f', 3);
            };
            add(QStringLiteral("-Q"),
                gpsSeconds(cropInterval->getBegin()) + QLatin1Char(':') + gpsSeconds(cropInterval->getEnd()));
        }
    }
    if (!csvColumns.isEmpty()) add(QStringLiteral("-C"), csvColumns.join(QLatin1Char(',')));
    return args;
}

bool QuilletGui::checkSettings() {
    dbg_ResolveModule(g_quilletGuiRecord);
    if (runInProgress) return false;  // the engine serves the running worker
    QUILLET_resetInitialized();

    // A "," inside one entry would split it into wrong entries of the list.
    QString commaEntry;
    if (referenceGroupBox->isChecked() && refRinexRadio->isChecked())
        for (const QString& file : refRinexSelector->getFiles())
            if (commaEntry.isEmpty() && file.contains(QLatin1Char(','))) commaEntry = file;
    for (const QString& column : csvColumns)
        if (commaEntry.isEmpty() && column.contains(QLatin1Char(','))) commaEntry = column;

    const QStringList args = commandLine(sender() != cropInterval);
    if (!commaEntry.isEmpty()) {
        outputLog->setPlainText(
            tr("The entry \"%1\" contains a comma, which cannot be passed.").arg(commaEntry));
        setOutputLogStatus(false);
        startCancelButton->setEnabled(false);
        return false;
    }

    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<size_t>(args.size()));
    for (const QString& arg : args) bytes.push_back(arg.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes) argv.push_back(b.constData());
    argv.push_back(nullptr);

    if (!engine->parseCommandLineOptions(static_cast<int>(bytes.size()), argv.data())) {
        outputLog->setPlainText(QString::fromUtf8(engine->getErrorString().c_str()));
        setOutputLogStatus(false);
        startCancelButton->setEnabled(false);
        return false;
    }
    if (cropCheckBox->isChecked() && cropInterval->isCalculationOngoing()) {
        outputLog->setPlainText(tr("Calculating file interval..."));
        setOutputLogStatus(true);
        startCancelButton->setEnabled(false);
        return false;
    }
    if (cropCheckBox->isChecked() && !cropInterval->isInitializedFromQbnFileOk()) {
        outputLog->setPlainText(tr("Could not determine interval of the input QBN file."));
        setOutputLogStatus(true);
        startCancelButton->setEnabled(false);
        return false;
    }
    const QString report = QString::fromUtf8(engine->getLastReport().c_str());
    if (report != outputLog->toPlainText()) {
        outputLog->setPlainText(report);
        setOutputLogStatus((engine->getLastNavkitError() & 0x7F) == 0);
    }
    startCancelButton->setEnabled(true);
    return true;
}
