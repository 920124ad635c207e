// The current time, replaceable in tests.
#pragma once

#include <QDateTime>

#include <functional>

namespace Clock {

// Local date and time now, or what a test has set.
QDateTime now();

// Tests fix the clock with a function; an empty function restores the system clock.
void setNowForTesting(std::function<QDateTime()> now);

} // namespace Clock
