// Error box of the GUI programs: status-word texts, engine log lines and
// advice towards the settings manager.
#include "tavrix_gui/shared/navkit_error_box.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStringList>
#include <algorithm>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"

// Turns engine status words into event-log entries and, unless the box is silent, into one message
// box. showErrors drives it: it takes the engine log text written since the last call, makes an
// event, a message and perhaps advice from each failing word, then fills and runs the box. The log
// position is carried from call to call, and it also moves on when nothing is shown.
static dbg_module_t s_dbg = {"postnav", "NavkitErrorBox", -1};

namespace {

const char kClassName[] = "NavkitErrorBox";
// Room beside the widest detailed line, in pixels.
constexpr int kDetailedLineMargin = 100;

QString settingsManagerName() { return ExternalPrograms::getProgramName(PROGRAM_SETTINGS_MANAGER); }

}  // namespace

NavkitErrorBox::NavkitErrorBox(bool silent, QWidget* parent) : QMessageBox(parent), silent(silent) {
    MemLeakTracer::allocateObject(kClassName);
    setStandardButtons(QMessageBox::Ok);
    openButton = addButton(tr("Open %1").arg(settingsManagerName()), QMessageBox::HelpRole);
}

NavkitErrorBox::~NavkitErrorBox() {
    // A removed button has no parent any more.
    if (!buttons().contains(openButton)) delete openButton;
    MemLeakTracer::deallocateObject(kClassName);
}

void NavkitErrorBox::showError(kel_error_t err) { showErrors({err}); }

// Reads from logReadPosition to the end and advances the position. At position 1000, a file of
// 1500 bytes yields its last 500; one that has shrunk to 200 bytes is read again from 0. A missing
// or unopenable file yields an empty text and leaves the position as it was.
QString NavkitErrorBox::takeNewLogText(const QString& logFileName) {
    if (logFileName.isEmpty() || !QFileInfo(logFileName).isFile()) return {};
    QFile file(logFileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    if (size < logReadPosition) logReadPosition = 0;  // rewritten since the last report
    if (size == logReadPosition || !file.seek(logReadPosition)) return {};
    const QByteArray bytes = file.readAll();
    // Counts the bytes really read, not size: text appended between the two calls would otherwise
    // be returned again next time.
    logReadPosition += bytes.size();
    return QString::fromUtf8(bytes);
}

// Adds an empty row below the last one, across all columns. A widest line of 640 pixels gives a
// spacer of 740.
void NavkitErrorBox::widenToDetailedText(const QString& detailed) {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid == nullptr) return;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : detailed.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    grid->addItem(
        new QSpacerItem(widest + kDetailedLineMargin, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
        grid->rowCount(), 0, 1, grid->columnCount());
}

void NavkitErrorBox::showErrors(const QList<kel_error_t>& errors) {
    KEL_TRACE(s_dbg, KEL_LEVEL_FUNC, "%d status word(s)", static_cast<int>(errors.size()));
    const char* logName = QUILLET_getEnv("KEL_QUILLET_LOGFILE");
    const QString logFileName = logName != nullptr ? QString::fromUtf8(logName) : QString();
    // Taken once and before the loop, because taking it moves the position: all words of this call
    // are matched against the same text.
    const QString newLogText = takeNewLogText(logFileName);

    QStringList messages;
    QString advice;
    bool anyError = false;
    bool wantOpenButton = false;
    for (const kel_error_t word : errors) {
        const kel_error_t code = word & Kel::Error::kCodeMask;
        if (code == 0) continue;
        const QString text = QString::fromUtf8(QUILLET_SDK_Error_getMessage(word));
        if ((word & Kel::Error::kErrorFlagBit) == 0) {
            KELCommon::addEvent(EVENT_WARNING, QStringLiteral("Warning: %1").arg(text), false);
        } else {
            KELCommon::addEvent(EVENT_ERROR, QStringLiteral("Error: %1").arg(text), false);
            anyError = true;
        }
        messages << text;

        QString wordAdvice;
        // For an open-file failure the log directory is the sole cause looked at; if it is
        // writable, the log text is not searched.
        if (code == Kel::Error::kCodeOpenFile) {
            if (!logFileName.isEmpty() && !KELCommon::checkDirWritable(QFileInfo(logFileName).absolutePath()))
                wordAdvice =
                    tr("The Log file \"%1\" is not writable, please check the Log file settings with %2.")
                        .arg(logFileName, settingsManagerName());
        } else if (newLogText.contains(QStringLiteral("antinfo_file"))) {
            wordAdvice = tr("Possible there is something wrong with the Antenna Info file, please check the "
                            "Antenna Info file setting with %1.")
                             .arg(settingsManagerName());
        } else if (newLogText.contains(QStringLiteral("Could not initialize NeQuick data"))) {
            wordAdvice =
                tr("Possible there is something wrong with the Nequick path, please check the Nequick "
                   "path setting with %1.")
                    .arg(settingsManagerName());
        }
        if (!wordAdvice.isEmpty()) {
            // There is room for one piece of advice, so with several failing words the last one
            // that has any wins.
            advice = wordAdvice;
            wantOpenButton = true;
        }
    }
    // Events are already recorded and the log position has moved on; from here on it is about
    // display alone.
    if (silent || messages.isEmpty()) return;

    QString text = messages.size() == 1
                       ? messages.first()
                       : QStringLiteral("<html><ul><li>") + messages.join(QStringLiteral("</li><li>")) +
                             QStringLiteral("</li></ul></html>");
    if (wantOpenButton) {
        if (!buttons().contains(openButton)) addButton(openButton, QMessageBox::HelpRole);
        if (!advice.isEmpty()) text += QStringLiteral("\n\n") + advice;
    } else if (buttons().contains(openButton)) {
        // Taking the button out hands it back to this class, which adds it again for a later
        // report or deletes it in the destructor.
        removeButton(openButton);
    }
    setWindowTitle(anyError ? tr("Error") : tr("Warning"));
    setText(text);
    // Icon and detailed text rebuild the box's layout, so the spacer comes
    // after them. Without new log lines the box keeps no earlier report's.
    setIcon(anyError ? QMessageBox::Critical : QMessageBox::Warning);
    setDetailedText(newLogText);
    if (!newLogText.isEmpty()) widenToDetailedText(newLogText);

    // A visible box is still inside the exec of an earlier call. That call handles the clicked
    // button, so a second, nested exec is avoided.
    if (isVisible()) return;
    exec();
    if (clickedButton() == openButton && extProgs != nullptr)
        extProgs->launchProgram(PROGRAM_SETTINGS_MANAGER, {QStringLiteral("advanced")});
}
