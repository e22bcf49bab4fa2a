// Position entry over a GeodPoint.
#include "outside/vtoqt_quillet/coord_input_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"

namespace {

constexpr double kMinGlobalRadius = 6300e3;  // m
constexpr double kMaxGlobalRadius = 6500e3;  // m
constexpr double kDegreesPerRadian = kRadiansToDegrees;

// A whole finite number in the C locale, or UNKNOWN_VALUE.
double readNumber(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
    double value = 0;
    const auto [rest, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || rest != end || !std::isfinite(value)) return UNKNOWN_VALUE;
    return value;
}

// The shortest C-locale text that reads back to value; empty when unknown.
QString showNumber(double value) {
    if (value == UNKNOWN_VALUE || !std::isfinite(value)) return QString();
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return QString();
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer));
}

bool sameValues(const KELTriplet& a, const KELTriplet& b) { return std::memcmp(a.v, b.v, sizeof a.v) == 0; }

}  // namespace

CoordInputWidget::CoordInputWidget(GeodPoint* point, int frame, bool /*flag*/, QWidget* parent)
    : QWidget(parent),
      point_(point ? point : new GeodPoint(this)),
      frame_(frame == GeodPoint::kFrameLlh ? GeodPoint::kFrameLlh : GeodPoint::kFrameXyz),
      values_(point_->getCoord(frame_)),
      reported_(values_) {
    const bool llh = frame_ == GeodPoint::kFrameLlh;
    const QString labels[3] = {llh ? tr("Latitude:") : tr("X:"), llh ? tr("Longitude:") : tr("Y:"),
                               llh ? tr("Height:") : tr("Z:")};
    const QString units[3] = {llh ? tr("deg") : tr("m"), llh ? tr("deg") : tr("m"), tr("m")};
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        fields_[i] = new QLineEdit(this);
        fields_[i]->setAlignment(Qt::AlignRight);
        grid->addWidget(new QLabel(labels[i], this), i, 0);
        grid->addWidget(fields_[i], i, 1);
        grid->addWidget(new QLabel(units[i], this), i, 2);
        connect(fields_[i], &QLineEdit::textEdited, this, [this, i] { fieldEdited(i); });
        connect(fields_[i], &QLineEdit::editingFinished, this, &CoordInputWidget::editFinished);
    }
    grid->setColumnStretch(1, 1);
    showValues();
}

// A field losing the focus while the widget goes would end an edit on a
// half-destroyed widget.
CoordInputWidget::~CoordInputWidget() {
    for (QLineEdit* field : fields_) disconnect(field, nullptr, this, nullptr);
}

void CoordInputWidget::setCoord(GeodPoint* point) {
    if (point == nullptr) return;
    values_ = point->getCoord(frame_);
    reported_ = values_;
    point_->setCoord(values_, frame_);
    showValues();
    if (point != point_ && point->parent() == nullptr) delete point;
}

bool CoordInputWidget::checkCartCoordGlobal() const {
    if (!point_->isValidPoint()) return false;
    const KELTriplet xyz = point_->getCoord(GeodPoint::kFrameXyz);
    const double radius = std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
    return std::isfinite(radius) && radius >= kMinGlobalRadius && radius <= kMaxGlobalRadius;
}

void CoordInputWidget::fieldEdited(int index) {
    double value = readNumber(fields_[index]->text());
    if (frame_ == GeodPoint::kFrameLlh && index < 2 && value != UNKNOWN_VALUE) value /= kDegreesPerRadian;
    values_[index] = value;
    point_->setCoord(values_, frame_);
}

void CoordInputWidget::editFinished() {
    if (sameValues(values_, reported_)) return;
    reported_ = values_;
    emit locationChanged();
}

void CoordInputWidget::showValues() {
    for (int i = 0; i < 3; ++i) {
        double value = values_[i];
        if (frame_ == GeodPoint::kFrameLlh && i < 2 && value != UNKNOWN_VALUE) value *= kDegreesPerRadian;
        fields_[i]->setText(showNumber(value));
    }
}
