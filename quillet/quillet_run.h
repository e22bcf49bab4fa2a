// State that the worker of a geotagging run shares with the GUI thread: the
// progress messages and value, and the prompt hand-over. All of it is
// guarded by one mutex; a prompt waits on a condition until its answer is
// stored.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Texts of the start and cancel button.
QString quilletStartText();
QString quilletCancelText();

// A new run: no messages, value 0, no prompt, prompts asked again.
void quilletResetRunState();
// The progress value and the messages so far.
int quilletProgressValue();
void quilletSetProgressValue(int percent);
QStringList quilletProgressMessages();

// The waiting prompt and its number (each prompt has its own), or nothing.
struct QuilletPrompt {
    QString text;
    quint64 number = 0;
};
std::optional<QuilletPrompt> quilletPendingPrompt();
// Stores the answer of that prompt, clears it and releases the worker; a
// prompt already answered (by quilletAnswerPromptsWithZero) stays answered.
void quilletAnswerPrompt(quint64 number, const QString& answer);
// From now until the next quilletResetRunState every prompt, the waiting
// one included, is answered "0" without asking.
void quilletAnswerPromptsWithZero();
