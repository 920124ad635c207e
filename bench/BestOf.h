// The shortest of several runs of a piece of work, in milliseconds.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

inline double bestOfMs(int runs, const std::function<void()> &work)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}
