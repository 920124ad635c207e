// Blocking calls made while this thread keeps serving its events: the transport blocks the thread
// that asks (the session's, in the programs), so a test whose scripted server lives on the test's
// own thread asks from a thread of its own.
#pragma once

#include <QTest>

#include <chrono>
#include <future>

// Runs call on a thread of its own while this thread serves its events; returns what call returned.
template <typename Call> auto runAside(Call call) -> decltype(call())
{
    std::future<decltype(call())> result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(2);
    return result.get();
}
