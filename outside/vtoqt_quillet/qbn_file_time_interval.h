// Crop span of a Qbn file: the time span of its blocks, computed in the
// background, and a begin and end inside it edited by the user.
//
// Times are GPS time labelled as UTC (no leap seconds): a block's week and
// time of week give 1980-01-06 00:00:00 UTC + week x 604800 s + TOW.
//
// initializeFromQbnFile starts a computation on a thread of its own with the
// engine's block reader; starting another cancels the older one (the
// reader's cancel byte), and only the newest reports, through
// initializeFromQbnFileComplete(bool) on the object's thread. On success the
// span becomes the edits' limits, and begin and end that lie inside it are
// kept (others become the span's ends). The destructor cancels every
// computation and waits for their threads: nothing reports afterwards.
#pragma once

#include <QDateTime>
#include <QDateTimeEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QWidget;
struct QbnFileSpan;

class QbnFileTimeInterval : public QObject {
    Q_OBJECT

public:
    explicit QbnFileTimeInterval(QObject* parent = nullptr);
    ~QbnFileTimeInterval() override;

    // Span of the measurement blocks only (the default) or of every block;
    // used by the next computation.
    void setUseOnlyMeasurements(bool only) { onlyMeasurements_ = only; }
    // The edits show milliseconds.
    void setShowMSecs(bool show);
    // Puts the begin and end edits into container's layout (a horizontal one
    // when it has none), each after a label when withLabels is set.
    void addEditsToIntervalWidget(QWidget* container, bool withLabels);

    void initializeFromQbnFile(const QString& path);
    // From a start until the newest computation reports.
    bool isCalculationOngoing() const { return ongoing_; }
    // The newest computation that reported found a span (false while one runs).
    bool isInitializedFromQbnFileOk() const { return ok_; }

    // Begin and end (UTC): as given or edited; invalid until set.
    QDateTime getBegin() const { return begin_; }
    QDateTime getEnd() const { return end_; }
    void setBeginEnd(const QDateTime& begin, const QDateTime& end);
    // Range of the edits; invalid limits are ignored. Begin and end are cut to it.
    void setLimits(const QDateTime& minimum, const QDateTime& maximum);

    QDateTimeEdit* beginEdit() const { return beginEdit_; }
    QDateTimeEdit* endEdit() const { return endEdit_; }

signals:
    void initializeFromQbnFileComplete(bool ok);

private:
    struct Task;

    void finish(int generation, const QbnFileSpan& span);
    void joinFinishedTasks();
    void showBeginEnd();

    bool onlyMeasurements_ = true;
    bool ongoing_ = false;
    bool ok_ = false;
    int generation_ = 0;  // of the newest computation
    std::vector<std::unique_ptr<Task>> tasks_;
    QDateTime begin_;
    QDateTime end_;
    QPointer<QDateTimeEdit> beginEdit_;
    QPointer<QDateTimeEdit> endEdit_;
};
