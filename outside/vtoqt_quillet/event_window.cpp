// Event viewer. Windows register themselves so that addEvent, on any
// thread, can post them a read of their log; posted reads die with the
// window. A window remembers how far it read the log and the log's first
// line: a log whose first line changed, or that shrank, was rotated, and the
// window reads all files again.
#include "outside/vtoqt_quillet/event_window.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>
#include <utility>

#include "outside/vtoqt_quillet/kel_common.h"

namespace {

constexpr qint64 kFirstLineMax = 512;  // longer first lines are compared by this prefix
const char kSettingsGroup[] = "EventWindow";
enum Column : int { kTimeColumn = 0, kSeverityColumn = 1, kTextColumn = 2 };

struct Registry {
    std::mutex mutex;
    QList<EventWindow*> windows;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Reverses the escapes of the event log (\\ \n \r \t).
QString unescaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else
            out += next;
    }
    return out;
}

// Severity of a severity word or number; false when it is neither.
bool severityOf(const QString& word, int* severity) {
    if (word == QLatin1String("Info")) {
        *severity = EVENT_INFO;
    } else if (word == QLatin1String("Warning")) {
        *severity = EVENT_WARNING;
    } else if (word == QLatin1String("Error")) {
        *severity = EVENT_ERROR;
    } else {
        bool ok = false;
        *severity = word.toInt(&ok);
        return ok;
    }
    return true;
}

QString severityText(const EventWindow::Entry& entry) {
    if (!entry.time.isValid()) return QString();
    const int severity = entry.severity;
    switch (severity) {
        case EVENT_INFO:
            return EventWindow::tr("Info");
        case EVENT_WARNING:
            return EventWindow::tr("Warning");
        case EVENT_ERROR:
            return EventWindow::tr("Error");
        default:
            return QString::number(severity);
    }
}

// Icon of the severity; errors in red.
void decorate(QTreeWidgetItem* item, int severity, const QStyle* style) {
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    if (severity == EVENT_ERROR) {
        icon = QStyle::SP_MessageBoxCritical;
        for (int c = 0; c < 3; ++c) item->setForeground(c, QColor(255, 0, 0));
    } else if (severity == EVENT_WARNING) {
        icon = QStyle::SP_MessageBoxWarning;
    } else if (severity != EVENT_INFO) {
        return;
    }
    item->setIcon(kSeverityColumn, style->standardIcon(icon));
}

QByteArray firstLineOf(QFile* file) { return file->readLine(kFirstLineMax); }

}  // namespace

EventWindow::EventWindow(const QString& logFile, qint64 maxBytes, int keptFiles, bool /*flag*/,
                         QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      logFile_(logFile),
      maxBytes_(std::max<qint64>(maxBytes, 1)),
      keptFiles_(std::max(keptFiles, 1)),
      view_(new QTreeWidget(this)) {
    setWindowTitle(tr("Event Viewer"));
    view_->setColumnCount(3);
    view_->setHeaderLabels({tr("Time (UTC)"), tr("Severity"), tr("Event")});
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setAlternatingRowColors(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->header()->setStretchLastSection(true);
    // Room for a whole time and the longest severity word, beside an icon.
    const QFontMetrics metrics = view_->fontMetrics();
    const int margin = 2 * style()->pixelMetric(QStyle::PM_SmallIconSize);
    view_->setColumnWidth(kTimeColumn,
                          metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000")) + margin);
    view_->setColumnWidth(kSeverityColumn, metrics.horizontalAdvance(tr("Warning")) + margin);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    resize(720, 400);
    {
        const std::lock_guard<std::mutex> lock(registry().mutex);
        registry().windows.append(this);
    }
    reloadAll();
}

EventWindow::~EventWindow() {
    const std::lock_guard<std::mutex> lock(registry().mutex);
    registry().windows.removeAll(this);
}

void EventWindow::notifyLogChanged() {
    const std::lock_guard<std::mutex> lock(registry().mutex);
    for (EventWindow* window : registry().windows)
        if (!window->readPending_.exchange(true))
            QMetaObject::invokeMethod(window, &EventWindow::readNewEntries, Qt::QueuedConnection);
}

void EventWindow::readSettings(const QString& settingsFile) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    if (settings.contains(QStringLiteral("geometry"))) {
        const QByteArray stored = settings.value(QStringLiteral("geometry")).toByteArray();
        if (restoreGeometry(stored)) geometryToFit_ = stored;
    }
    if (settings.contains(QStringLiteral("columns")))
        view_->header()->restoreState(settings.value(QStringLiteral("columns")).toByteArray());
    settings.endGroup();
}

void EventWindow::writeSettings(const QString& settingsFile) const {
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("columns"), view_->header()->saveState());
    settings.endGroup();
}

void EventWindow::setMainWindow(const QWidget* window) { mainWindow_ = window; }

void EventWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const bool first = !std::exchange(shownBefore_, true);
    if (!geometryToFit_.isEmpty()) {
        // The stored rectangle may lie off the screen the viewer shows on now.
        KELCommon::applyWindowGeometry(this, std::exchange(geometryToFit_, QByteArray()), size());
    } else if (first) {
        const QWidget* over = mainWindow_;
        if (over == nullptr && parentWidget() != nullptr) over = parentWidget()->window();
        KELCommon::placeWindowOver(this, over);
    }
}

void EventWindow::readNewEntries() {
    readPending_ = false;
    QFile file(logFile_);
    if (!file.open(QIODevice::ReadOnly)) return;  // not there (yet): the next event reads again
    if (firstLineOf(&file) != firstLine_ || file.size() < offset_) {
        reloadAll();
        return;
    }
    file.close();
    readFrom(logFile_, offset_, &offset_);
}

void EventWindow::reloadAll() {
    entries_.clear();
    view_->clear();
    offset_ = 0;
    firstLine_.clear();
    for (int i = keptFiles_ - 1; i >= 1; --i) {
        qint64 end = 0;
        readFrom(logFile_ + QLatin1Char('.') + QString::number(i), -1, &end);
    }
    QFile file(logFile_);
    if (file.open(QIODevice::ReadOnly)) firstLine_ = firstLineOf(&file);
    readFrom(logFile_, -1, &offset_);
}

// Reads the whole lines of path from the byte offset from (-1: the last
// maxBytes_ of the file, starting at a line start) and shows them; *end gets
// the offset after the last whole line read.
void EventWindow::readFrom(const QString& path, qint64 from, qint64* end) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const qint64 size = file.size();
    qint64 start = from >= 0 ? from : std::max<qint64>(0, size - maxBytes_);
    if (start >= size || !file.seek(start)) return;
    QByteArray data = file.read(size - start);
    int pos = 0;
    if (from < 0 && start > 0) {  // inside a line: skip to the next one
        const int newline = data.indexOf('\n');
        if (newline < 0) return;
        pos = newline + 1;
    }
    const bool atBottom = view_->topLevelItemCount() == 0 || view_->verticalScrollBar() == nullptr ||
                          view_->verticalScrollBar()->value() == view_->verticalScrollBar()->maximum();
    const int firstNew = entries_.size();
    for (;;) {
        const int newline = data.indexOf('\n', pos);
        if (newline < 0) break;
        appendLine(data.mid(pos, newline - pos));
        pos = newline + 1;
    }
    *end = start + pos;
    QList<QTreeWidgetItem*> items;
    for (int i = firstNew; i < entries_.size(); ++i) {
        const Entry& entry = entries_.at(i);
        auto* item = new QTreeWidgetItem({entry.time.isValid()
                                              ? entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                              : QString(),
                                          severityText(entry), entry.text});
        if (entry.time.isValid()) decorate(item, entry.severity, style());
        items.append(item);
    }
    if (items.isEmpty()) return;
    view_->addTopLevelItems(items);
    if (atBottom) view_->scrollToBottom();
}

void EventWindow::appendLine(const QByteArray& line) {
    const QString text = QString::fromUtf8(line);
    const QStringList fields = text.split(QLatin1Char('\t'));
    Entry entry{QDateTime(), -1, text};
    if (fields.size() >= 3) {
        const QDateTime time = QDateTime::fromString(fields.at(0), Qt::ISODateWithMs);
        int severity = 0;
        if (time.isValid() && severityOf(fields.at(1), &severity)) {
            entry.time = time.toUTC();
            entry.severity = severity;
            entry.text = unescaped(text.section(QLatin1Char('\t'), 2));
        }
    }
    entries_.append(entry);
}
