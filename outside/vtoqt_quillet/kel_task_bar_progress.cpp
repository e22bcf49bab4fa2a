// Task-bar progress state.
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"

#include <algorithm>

// Keeps plain state without drawing: a percent of 130 is stored as 100, an error count unchanged.
KelTaskBarProgress::KelTaskBarProgress(QObject* parent) : QObject(parent) {}

void KelTaskBarProgress::setProgress(int percent) { progress_ = std::clamp(percent, 0, 100); }

void KelTaskBarProgress::setErrorCounter(int count) { errorCounter_ = count; }
