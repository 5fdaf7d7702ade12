#pragma once

#include "simulator/SimulatedBus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

// For demonstrations: the simulated supply's load resistance swings between 2 and 20 ohm and
// back over a period, so that the output wanders through constant voltage and constant
// current and the Output Monitor has something to show.
class LoadSweep final : public QObject {
    Q_OBJECT

public:
    static constexpr double kLowestOhms = 2.0;
    static constexpr double kHighestOhms = 20.0;

    LoadSweep(std::shared_ptr<simulator::SimulatedBus> bus, double periodSeconds);

    // The load `seconds` into the sweep.
    static double ohmsAt(double seconds, double periodSeconds);

private:
    std::shared_ptr<simulator::SimulatedBus> bus_;
    double periodSeconds_;
    QElapsedTimer clock_;
    QTimer timer_;
};
