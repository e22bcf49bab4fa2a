// Shared settings of the tool suite: file, colour schemes.
#include "outside/vtoqt_quillet/trevolt_shared_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

// Keeps one colour scheme id in a shared INI file and turns an id into the application's style
// sheet. Reading and applying both look the id up in this table by its id field. Storing and
// applying are separate: neither function calls the other.
const KelColourScheme kKelColourSchemes[kKelColourSchemeCount] = {
    {0, "System Colours", ":/styles/default.qss"},
    {1, "White", ":/styles/white.qss"},
    {2, "Grey", ":/styles/grey.qss"},
    {3, "Purple", ":/styles/purple.qss"},
    {4, "Pink", ":/styles/pink.qss"},
    {5, "Green", ":/styles/green.qss"},
    {6, "Blue", ":/styles/blue.qss"},
    {7, "Yellow", ":/styles/yellow.qss"},
};

namespace {

const char kColourSchemeKey[] = "Shared/colourScheme";

const KelColourScheme* findScheme(int id) {
    for (const KelColourScheme& scheme : kKelColourSchemes)
        if (scheme.id == id) return &scheme;
    return nullptr;
}

}  // namespace

QString trevoltSharedSettingsFile() {
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.vantoria/trevoltshared.conf"));
}

int readSharedColourScheme() {
    const QSettings settings(trevoltSharedSettingsFile(), QSettings::IniFormat);
    bool ok = false;
    const int id = settings.value(kColourSchemeKey, 0).toInt(&ok);
    // A missing key gives the default 0; text that is no number clears ok, and an id without a
    // row, such as 8, fails the lookup.
    return ok && findScheme(id) != nullptr ? id : 0;
}

bool writeSharedColourScheme(int id) {
    QSettings settings(trevoltSharedSettingsFile(), QSettings::IniFormat);
    settings.setValue(kColourSchemeKey, id);
    // Writes the value out now, so that status() can report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool applyColourScheme(int id) {
    const KelColourScheme* scheme = findScheme(id);
    if (scheme == nullptr || qApp == nullptr) return false;
    QFile file(QString::fromLatin1(scheme->styleSheet));
    if (!file.open(QIODevice::ReadOnly)) return false;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}
