// Calls a test makes on a window's session: they run on the session's thread, as a workflow of their
// own once none runs, while the test's thread serves its events (the window's reports and questions).
#pragma once

#include "session/SessionThread.h"

#include <QTest>

#include <functional>

// Runs call as a workflow and waits until it has ended.
inline void onSession(SessionThread &thread, const std::function<void(UpdateSession &)> &call)
{
    bool started = false;
    bool ended = false;
    QTRY_VERIFY_WITH_TIMEOUT(started || (started = thread.run(call, [&ended] { ended = true; })), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}
