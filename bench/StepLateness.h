#pragma once

#include "sequence/SequenceRunner.h"

#include <QCoreApplication>
#include <QString>

#include <vector>

// Collects how late each step of `runner` starts (ms after its plan) into `lateMs`, and ends
// the event loop with the reason when the sequence ends.
inline void watchStepLateness(SequenceRunner& runner, std::vector<double>& lateMs, QString& why) {
    QObject::connect(&runner, &SequenceRunner::stepStarted,
                     [&lateMs](const SequenceRunner::StepStart& start) {
                         lateMs.push_back((start.actual - start.planned) * 1000.0);
                     });
    QObject::connect(&runner, &SequenceRunner::finished, [&why](const QString& reason) {
        why = reason;
        QCoreApplication::quit();
    });
}
