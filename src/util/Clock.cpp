/*
 * Returns the system time unless the static that both functions share holds a replacement
 * function.
 */
#include "Clock.h"

namespace {
std::function<QDateTime()> & override()
{
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime Clock::now()
{
    return override() ? override()() : QDateTime::currentDateTime();
}

void Clock::setNowForTesting(std::function<QDateTime()> now)
{
    override() = std::move(now);
}
