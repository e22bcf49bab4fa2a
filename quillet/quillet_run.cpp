// The geotagging run: the worker task, the engine's two callbacks, the
// shared state, and the window's slots that start, follow and finish a run.
#include "quillet/quillet_run.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "engine/runtime/trace.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "quillet/quillet_gui.h"
#include "tavrix_gui/shared/navkit_error_box.h"

extern dbg_module_t g_quilletGuiRecord;

namespace {

struct RunState {
    QMutex mutex;
    QWaitCondition answered;
    QStringList progressMessages;
    int progressValue = 0;
    QString pendingPrompt;  // empty: no question
    quint64 promptNumber = 0;
    quint64 answeredNumber = 0;  // the last prompt whose answer is stored
    QString promptAnswer;
    bool answerWithZero = false;
};

RunState& runState() {
    static RunState state;
    return state;
}

}  // namespace

QString quilletStartText() { return QCoreApplication::translate("QuilletGui", "GeoTag"); }
QString quilletCancelText() { return QCoreApplication::translate("QuilletGui", "Cancel"); }

void quilletResetRunState() {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    s.progressMessages.clear();
    s.progressValue = 0;
    s.pendingPrompt.clear();
    s.answeredNumber = s.promptNumber;
    s.answerWithZero = false;
}

int quilletProgressValue() {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    return s.progressValue;
}

void quilletSetProgressValue(int percent) {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    s.progressValue = percent;
}

QStringList quilletProgressMessages() {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    return s.progressMessages;
}

std::optional<QuilletPrompt> quilletPendingPrompt() {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    if (s.pendingPrompt.isEmpty() || s.answeredNumber == s.promptNumber) return std::nullopt;
    return QuilletPrompt{s.pendingPrompt, s.promptNumber};
}

void quilletAnswerPrompt(quint64 number, const QString& answer) {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    if (number != s.promptNumber || s.answeredNumber == number) return;
    s.promptAnswer = answer;
    s.pendingPrompt.clear();
    s.answeredNumber = number;
    s.answered.wakeAll();
}

void quilletAnswerPromptsWithZero() {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    s.answerWithZero = true;
    if (s.answeredNumber != s.promptNumber) {
        s.promptAnswer = QStringLiteral("0");
        s.pendingPrompt.clear();
        s.answeredNumber = s.promptNumber;
        s.answered.wakeAll();
    }
}

bool geoTagWorker(Kel::Quillet* engine) {
    return engine->process(geoTagProgressCallback, geoTagInputCallback);
}

void geoTagProgressCallback(float value, const std::string& message) {
    RunState& s = runState();
    const QString text = QString::fromUtf8(message.c_str());
    QMutexLocker lock(&s.mutex);
    s.progressValue = static_cast<int>(value);
    if (s.progressMessages.isEmpty() || s.progressMessages.last() != text) s.progressMessages.append(text);
}

void geoTagInputCallback(const std::string& prompt, std::string* answer) {
    RunState& s = runState();
    QMutexLocker lock(&s.mutex);
    if (s.answerWithZero) {
        answer->assign(1, '0');
        return;
    }
    const quint64 number = ++s.promptNumber;
    s.pendingPrompt = QString::fromUtf8(prompt.c_str());
    s.promptAnswer.clear();
    while (s.answeredNumber != number) s.answered.wait(&s.mutex);
    *answer = s.promptAnswer.toUtf8().toStdString();
}

PromptChoice parseNumberedPrompt(const QString& prompt) {
    PromptChoice choice;
    choice.label = prompt.left(prompt.indexOf(QStringLiteral("1) "))).trimmed();
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\) (.*)$"));
    for (const QString& line : prompt.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = numbered.match(line);
        if (!match.hasMatch()) continue;
        choice.numbers.append(match.captured(1));
        choice.items.append(match.captured(2));
    }
    return choice;
}

QString QuilletGui::askUser(const QString& prompt) {
    const QString title = tr("User input required");
    if (prompt.contains(QStringLiteral("1) "), Qt::CaseInsensitive)) {
        const PromptChoice choice = parseNumberedPrompt(prompt);
        if (!choice.items.isEmpty()) {
            QInputDialog dialog(this);
            dialog.setObjectName(QStringLiteral("promptDialog"));
            dialog.setWindowTitle(title);
            dialog.setLabelText(choice.label);
            dialog.setComboBoxItems(choice.items);
            dialog.setComboBoxEditable(false);
            dialog.setTextValue(choice.items.first());
            if (dialog.exec() != QDialog::Accepted) return QString();
            // By index: two equal texts answer their own numbers.
            const auto* combo = dialog.findChild<QComboBox*>();
            const int index = combo != nullptr ? combo->currentIndex() : -1;
            return index >= 0 && index < choice.numbers.size() ? choice.numbers[index] : QString();
        }
    } else if (prompt.contains(QStringLiteral("Press \"y\" if you want to"), Qt::CaseInsensitive)) {
        QString text = prompt;
        text.replace(QStringLiteral("\"y\""), QStringLiteral("\"Yes\""), Qt::CaseInsensitive);
        const QMessageBox::StandardButton button = QMessageBox::question(
            this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        return button == QMessageBox::Yes ? QStringLiteral("y") : QStringLiteral("0");
    }
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("promptDialog"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.textValue();
}

void QuilletGui::startCancelGeoTag() {
    dbg_ResolveModule(g_quilletGuiRecord);
    if (startCancelButton->text() == quilletStartText()) {
        if (runInProgress) return;  // a cancelled run has not finished yet
        std::atomic_ref<bool>(cancelRequested).store(false, std::memory_order_relaxed);
        if (!checkSettings()) return;
        quilletResetRunState();
        if (progressTimer == nullptr) {
            progressTimer = new QTimer(this);
            progressTimer->setInterval(500);
            connect(progressTimer, &QTimer::timeout, this, &QuilletGui::updateProgress);
        }
        progressTimer->start();
        updateProgress();
        startCancelButton->setText(quilletCancelText());
        setCursor(Qt::WaitCursor);
        runInProgress = true;
        runWatcher.setFuture(QtConcurrent::run([engine = engine] { geoTagWorker(engine); }));
    } else {
        std::atomic_ref<bool>(cancelRequested).store(true, std::memory_order_relaxed);
        startCancelButton->setText(quilletStartText());
    }
}

void QuilletGui::updateProgress() {
    dbg_ResolveModule(g_quilletGuiRecord);
    const int value = quilletProgressValue();
    progressBar->setValue(value);
    outputLog->setPlainText(quilletProgressMessages().join(QLatin1Char('\n')));
    outputLog->moveCursor(QTextCursor::End);
    outputLog->ensureCursorVisible();
    setOutputLogStatus(true);
    taskBarProgress->setProgress(value);

    if (promptDialogOpen) return;
    const std::optional<QuilletPrompt> prompt = quilletPendingPrompt();
    if (!prompt) return;
    promptDialogOpen = true;
    taskBarProgress->pauseProgress();
    QString answer = askUser(prompt->text);
    if (answer.isEmpty()) answer = QStringLiteral("0");
    quilletAnswerPrompt(prompt->number, answer);
    taskBarProgress->resumeProgress();
    promptDialogOpen = false;
}

void QuilletGui::finishGeoTag() {
    dbg_ResolveModule(g_quilletGuiRecord);
    if (progressTimer != nullptr) progressTimer->stop();
    quilletSetProgressValue(100);
    unsetCursor();
    updateProgress();
    runInProgress = false;

    const QString report = QString::fromUtf8(engine->getLastReport().c_str());
    outputLog->setPlainText(report);
    KELCommon::addEvent(EVENT_INFO, report, false);
    const QString error = QString::fromUtf8(engine->getErrorString().c_str());
    const kel_error_t status = engine->getLastNavkitError();
    startCancelButton->setText(quilletStartText());
    if (!error.isEmpty()) {
        setOutputLogStatus(false);
        KELCommon::addEvent(EVENT_ERROR, error, false);
        QMessageBox::critical(this, tr("Error"), error, QMessageBox::Ok);
    } else if ((status & 0x7F) != 0) {
        setOutputLogStatus(false);
        errorBox->showError(status);
    } else {
        setOutputLogStatus(true);
    }
}

void QuilletGui::setOutputLogStatus(bool ok) {
    dbg_ResolveModule(g_quilletGuiRecord);
    if (!paletteKept) {
        normalPalette = outputLog->palette();
        errorPalette = outputLog->palette();
        paletteKept = true;
    }
    if (errorPalette.color(QPalette::Text) != QColor(Qt::red)) errorPalette.setColor(QPalette::Text, Qt::red);
    outputLog->setPalette(ok ? normalPalette : errorPalette);
    taskBarProgress->setErrorCounter(ok ? 0 : -1);
}

void QuilletGui::stopRun(bool wait) {
    std::atomic_ref<bool>(cancelRequested).store(true, std::memory_order_relaxed);
    quilletAnswerPromptsWithZero();
    disconnect(&runWatcher, nullptr, this, nullptr);
    if (progressTimer != nullptr) progressTimer->stop();
    if (wait) runWatcher.waitForFinished();
}
