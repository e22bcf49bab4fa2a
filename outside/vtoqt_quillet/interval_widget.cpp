// Time span entry.
#include "outside/vtoqt_quillet/interval_widget.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "outside/vtoqt_quillet/gps_time_text.h"

namespace {

// Lets the user edit a begin and an end time and judges the span on demand. The two edits are the
// only store of the times: the getters convert their contents to GPS seconds, and the label and
// getValidInterval both rest on problemText. A user's change runs through userChanged, while
// setInterval blocks that path and refreshes the label itself.
constexpr double kSecondsPerHour = 3600.0;
const char kDisplayFormat[] = "yyyy-MM-dd HH:mm:ss";

QDateTimeEdit* newEdit(QWidget* parent) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QString::fromLatin1(kDisplayFormat));
    edit->setMinimumDateTime(gpsSecondsToDateTime(0));
    edit->setCalendarPopup(true);
    edit->setLocale(QLocale::c());
    return edit;
}

}  // namespace

IntervalWidget::IntervalWidget(int hours, QWidget* parent)
    : QWidget(parent), hours_(hours), start_(newEdit(this)), end_(newEdit(this)), problem_(new QLabel(this)) {
    auto* form = new QFormLayout;
    form->addRow(tr("Begin (UTC):"), start_);
    form->addRow(tr("End (UTC):"), end_);
    problem_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addStretch(1);
    for (QDateTimeEdit* edit : {start_, end_})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &IntervalWidget::userChanged);
    showProblem();
}

void IntervalWidget::setInterval(double start, double end) {
    // Without the blockers the first setDateTime would announce an interval made of the new begin
    // and the old end.
    const QSignalBlocker blockStart(start_);
    const QSignalBlocker blockEnd(end_);
    const QDateTime begin = gpsSecondsToDateTime(start);
    const QDateTime finish = gpsSecondsToDateTime(end);
    if (begin.isValid()) start_->setDateTime(begin);
    if (finish.isValid()) end_->setDateTime(finish);
    showProblem();
}

double IntervalWidget::getIntervalStart() const { return dateTimeToGpsSeconds(start_->dateTime()); }

double IntervalWidget::getIntervalEnd() const { return dateTimeToGpsSeconds(end_->dateTime()); }

void IntervalWidget::setFutureAllowed(bool allowed) {
    futureAllowed_ = allowed;
    showProblem();
}

bool IntervalWidget::getValidInterval() const { return problemText().isEmpty(); }

QString IntervalWidget::problemText() const {
    const double begin = getIntervalStart();
    const double end = getIntervalEnd();
    if (!(begin < end)) return tr("The end must come after the begin.");
    // With hours_ 24 the limit is 86400 s: a span of exactly 86400 s passes, one of 86401 s fails.
    if (end - begin > hours_ * kSecondsPerHour) return tr("The span must not exceed %n hour(s).", "", hours_);
    // The clock is read at each call, so an end refused now can pass later, while the label keeps
    // its text until the next showProblem.
    if (!futureAllowed_ && end > dateTimeToGpsSeconds(QDateTime::currentDateTimeUtc()))
        return tr("The end must not lie in the future.");
    return QString();
}

void IntervalWidget::userChanged() {
    // The label goes first, so that slots of intervalChanged find it up to date.
    showProblem();
    emit intervalChanged();
}

void IntervalWidget::showProblem() { problem_->setText(problemText()); }
