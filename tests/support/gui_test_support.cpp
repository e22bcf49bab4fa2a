// GUI test harness.
#include "tests/support/gui_test_support.h"

#include <QtTest/qtestspontaneevent.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/x11_desktop.h"

namespace kel::test {

namespace {

// Records one run of the script: its arguments, each ended by a NUL byte,
// in <script>.<ns>.<pid>.args beside it (renamed into place when complete).
const char kRecordingScript[] =
    "#!/bin/sh\n"
    "out=\"$0.$(date +%s%N).$$.args\"\n"
    ": > \"$out.part\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
    "mv \"$out.part\" \"$out\"\n";

// One poll of answerModal: the action runs on the first modal widget found.
void pollModal(const std::shared_ptr<std::function<void(QWidget*)>>& action,
               const std::shared_ptr<QElapsedTimer>& clock, int timeoutMs) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        (*action)(modal);
        return;
    }
    if (clock->elapsed() > timeoutMs) {
        ADD_FAILURE() << "no modal widget showed within " << timeoutMs << " ms";
        return;
    }
    QTimer::singleShot(0, [action, clock, timeoutMs] { pollModal(action, clock, timeoutMs); });
}

}  // namespace

bool waitFor(const std::function<bool()>& cond, int timeoutMs) { return QTest::qWaitFor(cond, timeoutMs); }

void answerModal(std::function<void(QWidget*)> action, int timeoutMs) {
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QTimer::singleShot(0, [shared, clock, timeoutMs] { pollModal(shared, clock, timeoutMs); });
}

void answerMessageBox(QMessageBox::StandardButton button, QString* text) {
    answerModal([button, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "the modal widget is a " << modal->metaObject()->className()
                          << ", not a message box";
            return;
        }
        if (text) *text = box->text();
        QAbstractButton* b = box->button(button);
        if (b == nullptr) {
            ADD_FAILURE() << "the message box has no button " << button;
            return;
        }
        b->click();
    });
}

FileDialogHook::FileDialogHook(const QString& answer) : answer_(answer) { qApp->installEventFilter(this); }

FileDialogHook::~FileDialogHook() { qApp->removeEventFilter(this); }

bool FileDialogHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
            QPointer<QFileDialog> guarded(dialog);
            const QString answer = answer_;
            QTimer::singleShot(0, this, [this, guarded, answer] {
                if (guarded.isNull()) return;
                ++answered_;
                lastFileMode_ = guarded->fileMode();
                if (answer.isEmpty()) {
                    guarded->reject();
                    return;
                }
                guarded->selectFile(answer);
                static_cast<QDialog*>(guarded.data())->accept();  // QFileDialog's own checks run
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

QImage saveScreenshot(QWidget* widget, const QString& name) {
    const QImage shot = widget->grab().toImage();
    const QString folder = QStringLiteral(KEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    if (!shot.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG"))
        ADD_FAILURE() << "screenshot " << name.toStdString() << " could not be saved";
    return shot;
}

QColor colourAt(const QImage& shot, const QWidget* root, const QWidget* child, const QPoint& pointInChild) {
    const QPoint inRoot = child == root ? pointInChild : child->mapTo(root, pointInChild);
    const qreal ratio = shot.devicePixelRatio();
    return shot.pixelColor(QPoint(qRound(inRoot.x() * ratio), qRound(inRoot.y() * ratio)));
}

QString writeFontConfig(const QString& folder, const QString& rules) {
    static const char* const kCoreFonts[] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",
                                             "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                                             "DejaVuSerif.ttf",    "DejaVuSerif-Bold.ttf"};
    const QDir fonts(folder + QStringLiteral("/fonts"));
    if (!QDir().mkpath(fonts.path()) || !QDir().mkpath(folder + QStringLiteral("/cache"))) {
        ADD_FAILURE() << "cannot make the font folders in " << folder.toStdString();
        return QString();
    }
    for (const char* name : kCoreFonts) {
        const QString target = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(name);
        if (!QFile::exists(target)) {
            ADD_FAILURE() << target.toStdString() << " is missing (Debian package fonts-dejavu-core)";
            return QString();
        }
        QFile::link(target, fonts.filePath(QLatin1String(name)));
    }
    const QString path = folder + QStringLiteral("/fonts.conf");
    QFile file(path);
    // The rules come first: an alias of theirs goes before the defaults'. A
    // pattern without a generic family gets sans-serif.
    const QString text =
        QStringLiteral(
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            "<fontconfig>\n"
            "  <dir>%1</dir>\n"
            "  <cachedir>%2/cache</cachedir>\n"
            "%3\n"
            "  <match><test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>sans-serif</string>"
            "</test><test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>serif</string></test>"
            "<test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>monospace</string></test>"
            "<edit name=\"family\" mode=\"append_last\"><string>sans-serif</string></edit></match>\n"
            "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
            "  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
            "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer>"
            "</alias>\n"
            "</fontconfig>\n")
            .arg(fonts.path().toHtmlEscaped(), folder.toHtmlEscaped(), rules);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return QString();
    }
    return path;
}

bool isShown(const QWidget* widget) { return widget->isVisible() && !widget->size().isEmpty(); }

void turnWheel(QWidget* widget, const QPoint& point, int notches) {
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, point);
    QWidget* receiver = window->childAt(inWindow);
    if (receiver == nullptr) receiver = window;
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        QWheelEvent wheel(
            QPointF(receiver->mapFrom(window, inWindow)), QPointF(window->mapToGlobal(inWindow)), QPoint(),
            QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(receiver, &wheel);
    }
}

QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

bool waitForSettledWindow(QWidget* window, int timeoutMs) {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // On X11 the window's rounds; elsewhere one pass of the event loop ends
    // a round (the window system there has no one else to answer).
    std::optional<AnswerRounds> rounds;
    if (x11) rounds.emplace(unsigned(window->winId()));
    QList<QRect> last;
    int quietRounds = -1;  // rounds that ended with the state the round before ended with
    return waitFor(
        [&] {
            QCoreApplication::sendPostedEvents();
            if (rounds && !rounds->roundEnded()) return false;
            QList<QRect> state{window->geometry(), window->frameGeometry()};
            if (x11) state.append(x11Placement(window).client);
            quietRounds = state == last ? quietRounds + 1 : 0;
            last = state;
            const QWindow* handle = window->windowHandle();
            return handle != nullptr && handle->isExposed() && quietRounds >= 2;
        },
        timeoutMs);
}

::testing::AssertionResult shownInsideScreen(QWidget* window, const QList<const QWidget*>& widgets) {
    QScreen* screen = window->screen();
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    bool ok = area.contains(frame) && frame.contains(window->geometry());
    QString text;
    QDebug(&text).nospace() << "screen area " << area << ", window frame " << frame << ", geometry "
                            << window->geometry();
    for (const QWidget* widget : widgets) {
        const QRect global = globalRect(widget);
        // The screen's pixels at the widget against the window's own drawing of that place.
        const QImage onScreen =
            screen
                ->grabWindow(0, global.x() - screen->geometry().x(), global.y() - screen->geometry().y(),
                             global.width(), global.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        int same = 0;
        if (onScreen.size() == drawn.size())
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (std::abs(qGray(onScreen.pixel(x, y)) - qGray(drawn.pixel(x, y))) <= 40) ++same;
        const int pixels = global.width() * global.height();
        const bool shown = area.contains(global) && pixels > 0 && same >= pixels * 98 / 100;
        ok = ok && shown;
        QDebug(&text).nospace() << "; " << widget->objectName() << " at " << global << ", " << same << " of "
                                << pixels << " pixels on the screen as drawn";
    }
    return (ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << text.toStdString();
}

QImage saveScreenGrab(const QString& name) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString folder = QStringLiteral(KEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    if (!shot.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG"))
        ADD_FAILURE() << "screen grab " << name.toStdString() << " could not be saved";
    return shot;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    wasSet_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (wasSet_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

GuiTest::GuiTest() {
    const QString bin = home() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    for (EProgram program : {PROGRAM_SETTINGS_MANAGER, PROGRAM_QUILLET, PROGRAM_TAVRIX_GUI}) {
        const QString script = QDir(bin).filePath(ExternalPrograms::getProgramName(program));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(kRecordingScript) < 0) {
            ADD_FAILURE() << "cannot write " << script.toStdString();
            continue;
        }
        file.close();
        chmod(QFile::encodeName(script).constData(), 0755);
    }
    pathApp = QDir::toNativeSeparators(bin);
    settingsPath = QDir::toNativeSeparators(home() + QStringLiteral("/.vantoria/"));
}

GuiTest::~GuiTest() {
    pathApp.clear();
    settingsPath.clear();
    settingsGlobalFile.clear();
    eventLogFile.clear();
}

QList<QStringList> GuiTest::recordedRuns(const QString& program, int atLeast, int timeoutMs) const {
    const QDir bin(pathApp);
    const QStringList pattern{program + QStringLiteral(".*.args")};
    waitFor([&] { return bin.entryList(pattern, QDir::Files).size() >= atLeast; }, timeoutMs);
    QList<QStringList> runs;
    for (const QString& name : bin.entryList(pattern, QDir::Files, QDir::Name)) {
        QFile file(bin.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QStringList arguments;
        for (const QByteArray& a : file.readAll().split('\0')) arguments << QString::fromUtf8(a);
        arguments.removeLast();  // after the last NUL (or the empty record)
        runs << arguments;
    }
    return runs;
}

}  // namespace kel::test
