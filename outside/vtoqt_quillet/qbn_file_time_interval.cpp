// Crop span of a Qbn file. Each computation owns a Task: its cancel byte
// (read by the block reader from the task's thread), a done flag and the
// thread. Tasks live in tasks_ until their thread is joined: finished ones
// at the next start or report, the rest in the destructor.
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "outside/vtoqt_quillet/qbn_file_span.h"

// Computes a file's time span on a worker thread and keeps a begin and an end in step with two
// edits. A start cancels older tasks, raises generation_ and launches a thread, which queues
// finish() to the object's thread; finish() drops outdated results, adjusts begin and end and sets
// the edits' limits. begin_ and end_ hold the values: user edits reach them through signals, and
// the code blocks those signals while it sets ranges or times itself.
struct QbnFileTimeInterval::Task {
    std::uint8_t cancel = 0;  // set with __atomic_store_n, read by the block reader
    // Set as the thread's last step, so joining a done task hardly waits.
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {

const char kFormat[] = "yyyy-MM-dd HH:mm:ss";
const char kFormatWithMs[] = "yyyy-MM-dd HH:mm:ss.zzz";

QDateTimeEdit* newEdit() {
    auto* edit = new QDateTimeEdit;
    // Keeps the local time zone and its clock changes from shifting the times shown.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QString::fromLatin1(kFormat));
    edit->setLocale(QLocale::c());
    return edit;
}

bool inside(const QDateTime& time, const QDateTime& first, const QDateTime& last) {
    return time.isValid() && time >= first && time <= last;
}

// Relaxed order is enough, as the byte only asks the reader to stop and passes no other data.
void cancelTask(std::uint8_t* cancel) { __atomic_store_n(cancel, std::uint8_t{1}, __ATOMIC_RELAXED); }

bool isCancelled(const std::uint8_t* cancel) { return __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }

}  // namespace

QbnFileTimeInterval::QbnFileTimeInterval(QObject* parent)
    : QObject(parent), beginEdit_(newEdit()), endEdit_(newEdit()) {
    connect(beginEdit_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) { begin_ = t; });
    connect(endEdit_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) { end_ = t; });
}

QbnFileTimeInterval::~QbnFileTimeInterval() {
    // All are told to stop before the first join, so the threads wind down together and not one
    // after another.
    for (const auto& task : tasks_) cancelTask(&task->cancel);
    for (const auto& task : tasks_) task->thread.join();
    // Edits never placed in a container are ours.
    for (QDateTimeEdit* edit : {beginEdit_.data(), endEdit_.data()})
        if (edit != nullptr && edit->parent() == nullptr) delete edit;
}

void QbnFileTimeInterval::setShowMSecs(bool show) {
    const QString format = QString::fromLatin1(show ? kFormatWithMs : kFormat);
    for (QDateTimeEdit* edit : {beginEdit_.data(), endEdit_.data()})
        if (edit != nullptr) edit->setDisplayFormat(format);
}

void QbnFileTimeInterval::addEditsToIntervalWidget(QWidget* container, bool withLabels) {
    if (container == nullptr || beginEdit_ == nullptr || endEdit_ == nullptr) return;
    QLayout* layout = container->layout();
    if (layout == nullptr) {
        layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (withLabels) layout->addWidget(new QLabel(tr("Begin:"), container));
    // Adding an edit makes it the container's child, so the container deletes it and the QPointer
    // turns null.
    layout->addWidget(beginEdit_);
    if (withLabels) layout->addWidget(new QLabel(tr("End:"), container));
    layout->addWidget(endEdit_);
}

void QbnFileTimeInterval::initializeFromQbnFile(const QString& path) {
    joinFinishedTasks();
    // Older threads are only flagged, not waited for, so a start does not block on them.
    for (const auto& task : tasks_) cancelTask(&task->cancel);
    const int generation = ++generation_;
    ongoing_ = true;
    ok_ = false;
    auto task = std::make_unique<Task>();
    // The Task stays at its address when the unique_ptr moves into tasks_, and it is erased only
    // after its thread is joined.
    Task* raw = task.get();
    // The thread gets copies of the option and the name, so a later change of the option cannot
    // race with it.
    const bool only = onlyMeasurements_;
    const QByteArray name = QFile::encodeName(path);
    // The destructor joins the thread before the object goes, and a report
    // still queued then is dropped with the object.
    raw->thread = std::thread([this, raw, name, only, generation] {
        const QbnFileSpan span = QbnFile_timeSpan(name.constData(), only, &raw->cancel);
        // A cancel can arrive just after this check, so an outdated report may still be queued;
        // the generation number catches it.
        if (!isCancelled(&raw->cancel))
            QMetaObject::invokeMethod(
                this, [this, generation, span] { finish(generation, span); }, Qt::QueuedConnection);
        raw->done = true;
    });
    tasks_.push_back(std::move(task));
}

void QbnFileTimeInterval::finish(int generation, const QbnFileSpan& span) {
    joinFinishedTasks();
    // With file A as 1 and file B as 2, finish(1) ends here: no signal, and ongoing_ stays true
    // for B.
    if (generation != generation_) return;
    ongoing_ = false;
    ok_ = span.ok;
    if (ok_) {
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(span.firstMs, Qt::UTC);
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(span.lastMs, Qt::UTC);
        // For a span of 10:00 to 12:00, a begin of 11:00 is kept and an end of 13:00 becomes
        // 12:00. An unset time counts as outside.
        if (!inside(begin_, first, last)) begin_ = first;
        if (!inside(end_, first, last)) end_ = last;
        // Only possible when both were kept but stood in reverse order; the whole span is then
        // used.
        if (begin_ > end_) {
            begin_ = first;
            end_ = last;
        }
        setLimits(first, last);
    }
    // Emitted last, so that receivers see the new state. After a failure begin, end and limits are
    // unchanged.
    emit initializeFromQbnFileComplete(ok_);
}

void QbnFileTimeInterval::joinFinishedTasks() {
    auto finished = [](const std::unique_ptr<Task>& task) {
        if (!task->done) return false;
        // A std::thread must be joined before it is destroyed, or the program terminates.
        // remove_if tests each element once, so no thread is joined twice.
        task->thread.join();
        return true;
    };
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), finished), tasks_.end());
}

void QbnFileTimeInterval::setBeginEnd(const QDateTime& begin, const QDateTime& end) {
    begin_ = begin.toUTC();
    end_ = end.toUTC();
    showBeginEnd();
}

void QbnFileTimeInterval::setLimits(const QDateTime& minimum, const QDateTime& maximum) {
    if (!minimum.isValid() || !maximum.isValid() || maximum < minimum) return;
    const QDateTime low = minimum.toUTC();
    const QDateTime high = maximum.toUTC();
    for (QDateTimeEdit* edit : {beginEdit_.data(), endEdit_.data()}) {
        if (edit == nullptr) continue;
        // A new range can move the edit's time and emit dateTimeChanged, which would overwrite
        // begin_ or end_ before they are clamped below.
        const QSignalBlocker blocker(edit);
        edit->setDateTimeRange(low, high);
    }
    if (begin_.isValid()) begin_ = std::clamp(begin_, low, high);
    if (end_.isValid()) end_ = std::clamp(end_, low, high);
    showBeginEnd();
}

void QbnFileTimeInterval::showBeginEnd() {
    const std::pair<QDateTimeEdit*, QDateTime> shown[] = {{beginEdit_.data(), begin_},
                                                          {endEdit_.data(), end_}};
    for (const auto& [edit, time] : shown) {
        if (edit == nullptr || !time.isValid()) continue;
        const QSignalBlocker blocker(edit);
        edit->setDateTime(time);
    }
}
