// Program identity, paths, application registration, folder checks, the
// shared settings, menu mnemonics and the Help menu's entries. The window
// steps of KELCommon (placement, refit, growth, the wheel over a form) are
// in window_steps.cpp.
#include "outside/vtoqt_quillet/kel_common.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryFile>
#include <QWidget>

#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/trevolt_shared_settings.h"

// Holds the process-wide identity and path variables and the application services that use them.
// programIdentification fills the strings that showAbout prints, so it has to run before the about
// box opens. The menu check descends from the menu bar through the sub-menus and logs clashes
// without changing an entry.
QString pathApp;
QString settingsPath;
QString settingsGlobalFile;
QString eventLogFile;
ExternalPrograms* extProgs = nullptr;

QString PROGRAM_NAME;
QString VERSIONSTRING;
QString TAGSTRING;
QString RELEASE_DESC;

bool confirmOnQuit = true;
EventWindow* globalEventWindow = nullptr;

namespace {

constexpr int kSharedColourSchemeFlag = 1;  // shared setting 1

// The QPointer turns null by itself when the registered window is destroyed, so a missed
// unregisterApplication leaves no dangling pointer.
QPointer<QWidget>& applicationWindow() {
    static QPointer<QWidget> window;
    return window;
}

// The mnemonic letter of an entry text, lower case; null when it has none
// ("&&" is a literal ampersand).
QChar mnemonicOf(const QString& text) {
    // Stops one character early, so a lone '&' at the end gives no mnemonic. In "A && &B" the pair
    // is skipped as a whole and the result is 'b'.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return QChar();
}

// Checks the visible-text entries of one menu level, then their sub-menus.
bool checkMnemonicsOf(const QList<QAction*>& actions, const QString& where, const QString& context) {
    bool unique = true;
    // Starts empty for each menu level, so the same letter in two different menus is no clash.
    QHash<QChar, QString> seen;
    for (const QAction* action : actions) {
        if (action->isSeparator()) continue;
        // Hidden and disabled entries count too, since only separators and texts without a
        // mnemonic are passed over.
        const QChar letter = mnemonicOf(action->text());
        if (letter.isNull()) continue;
        if (seen.contains(letter)) {
            qWarning("%s: mnemonic '%s' of \"%s\" and \"%s\" in %s", qUtf8Printable(context),
                     qUtf8Printable(QString(letter)), qUtf8Printable(seen.value(letter)),
                     qUtf8Printable(action->text()), qUtf8Printable(where));
            unique = false;
        } else {
            // The first holder of a letter stays in the map, so a third entry with that letter is
            // reported against the first.
            seen.insert(letter, action->text());
        }
    }
    // The recursive call stands left of &&, so sub-menus are still checked and logged after a
    // clash; the other order would skip them.
    for (const QAction* action : actions)
        if (const QMenu* menu = action->menu())
            unique = checkMnemonicsOf(menu->actions(), action->text(), context) && unique;
    return unique;
}

}  // namespace

KELCommon::KELCommon(QWidget* parent) : QObject(parent), window_(parent) {}

// At global scope: Q_INIT_RESOURCE declares the resource's global function.
static void initLibraryResources() { Q_INIT_RESOURCE(vtoqt_quillet); }

void KELCommon::programIdentification(EProgram program, const QString& version, const QString& buildLabel,
                                      const QString& title) {
    initLibraryResources();
    PROGRAM_NAME = ExternalPrograms::getProgramName(program);
    VERSIONSTRING = version;
    TAGSTRING = buildLabel;
    RELEASE_DESC = title;
    // An id without a program empties PROGRAM_NAME but leaves the application name as it was.
    if (!PROGRAM_NAME.isEmpty()) QCoreApplication::setApplicationName(PROGRAM_NAME);
    QCoreApplication::setApplicationVersion(version);
}

void KELCommon::registerApplication(QWidget* window) { applicationWindow() = window; }

void KELCommon::unregisterApplication(QWidget* /*window*/) { applicationWindow() = nullptr; }

void KELCommon::cleanupExternalsAtExit() {
    delete extProgs;
    // Reset so that a second call deletes null, which does nothing.
    extProgs = nullptr;
}

bool KELCommon::checkDirWritable(const QString& folder) {
    // An empty path is refused here because QDir would take it for the current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // QTemporaryFile replaces the X's to form an unused name, so the probe does not overwrite an
    // existing file.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write_check_XXXXXX")));
    return probe.open();  // removed again when probe goes
}

void KELCommon::readTrevoltGlobalSetting(int flags) {
    // Only the lowest bit matters here: flags 3 acts like 1, and flags 2 does nothing.
    if (flags & kSharedColourSchemeFlag) applyColourScheme(readSharedColourScheme());
}

bool KELCommon::checkMenuMnemonics(const QMenuBar* menuBar, const QString& context) {
    if (menuBar == nullptr) return true;
    return checkMnemonicsOf(menuBar->actions(), QStringLiteral("the menu bar"), context);
}

QAction* KELCommon::getCompanyWebsiteAction(QWidget* parent) {
    auto* action = new QAction(tr("%1 on the &Web").arg(TrevoltRebranding::getShortCompanyName()), parent);
    action->setStatusTip(
        tr("Shows the address of the %1 web site").arg(TrevoltRebranding::getShortCompanyName()));
    QPointer<QWidget> owner(parent);
    // The lambda captures neither this object nor window_, so the action keeps working after this
    // KELCommon is gone. Should the parent be gone, owner is null and the box opens without one.
    connect(action, &QAction::triggered, action, [owner] {
        const QString address = TrevoltRebranding::getCompanyWebsite();
        QMessageBox box(QMessageBox::Information,
                        tr("%1 on the Web").arg(TrevoltRebranding::getShortCompanyName()),
                        tr("The %1 web site is at:<br><b>%2</b>")
                            .arg(TrevoltRebranding::getShortCompanyName(), address.toHtmlEscaped()),
                        QMessageBox::Ok, owner.data());
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    });
    return action;
}

void KELCommon::showAbout() {
    // All five texts go into one arg() call, so a "%1" inside one of them is not taken for a
    // placeholder. RELEASE_DESC is inserted as rich text, whereas the name, version and build
    // label are escaped and appear literally.
    const QString text = QStringLiteral("<h3>%1</h3><p>%2 %3<br>%4</p><p>%5</p>")
                             .arg(PROGRAM_NAME.toHtmlEscaped(), tr("Version"), VERSIONSTRING.toHtmlEscaped(),
                                  TAGSTRING.toHtmlEscaped(), RELEASE_DESC);
    QMessageBox::about(window_, tr("About %1").arg(PROGRAM_NAME), text);
}

QString TrevoltRebranding::getShortCompanyName() { return QStringLiteral("Trevolt"); }

QString TrevoltRebranding::getUpdatesAtomUrl() {
    return QStringLiteral("http://updates.trevolt.invalid/updates.atom");
}

QString TrevoltRebranding::getCompanyWebsite() { return QStringLiteral("http://www.trevolt.invalid/"); }
