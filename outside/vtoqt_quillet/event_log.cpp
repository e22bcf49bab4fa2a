// The event log: one line per event, appended from any thread, rotated at
// 512,000 bytes with three files kept; open event windows are told.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/kel_common.h"

namespace {

constexpr qint64 kMaxLogBytes = 512000;
constexpr int kKeptFiles = 3;  // the log and log.1 .. log.(kKeptFiles - 1)

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

QString severityWord(int severity) {
    switch (severity) {
        case EVENT_INFO:
            return QStringLiteral("Info");
        case EVENT_WARNING:
            return QStringLiteral("Warning");
        case EVENT_ERROR:
            return QStringLiteral("Error");
        default:
            return QString::number(severity);
    }
}

// One line of text: \ and the line-breaking characters as escapes.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// log.2 is dropped, log.1 becomes log.2, log becomes log.1.
void rotate(const QString& path) {
    QFile::remove(path + QLatin1Char('.') + QString::number(kKeptFiles - 1));
    for (int i = kKeptFiles - 2; i >= 1; --i)
        QFile::rename(path + QLatin1Char('.') + QString::number(i),
                      path + QLatin1Char('.') + QString::number(i + 1));
    QFile::rename(path, path + QLatin1String(".1"));
}

}  // namespace

void KELCommon::addEvent(int severity, const QString& text, bool /*popUp*/) {
    const QString path = eventLogFile;
    if (path.isEmpty()) return;
    const QByteArray line = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char('\t') +
                             severityWord(severity) + QLatin1Char('\t') + escaped(text) + QLatin1Char('\n'))
                                .toUtf8();
    const std::lock_guard<std::mutex> lock(logMutex());
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0 && info.size() + line.size() > kMaxLogBytes) rotate(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line);
    file.close();
    EventWindow::notifyLogChanged();
}
