// The parts of an update session that tests look at directly: the front ends never get them (they
// see the session's results and values only).
#pragma once

#include "net/HttpTransport.h"
#include "db/DbConnection.h"
#include "session/SessionThread.h"
#include "session/UpdateSession.h"
#include "structure/EntryJournal.h"
#include "structure/StructureUpdater.h"

class SessionInternals
{
public:
    static DbConnection &connection(UpdateSession &session) { return *session.FConnection; }
    static HttpTransport &transport(UpdateSession &session) { return *session.FHttp; }
    static StructureUpdater &structure(UpdateSession &session) { return *session.FStructure; }
    // The journal of the entry an apply run is in (none: the data folder cannot be used).
    static EntryJournal *journal(UpdateSession &session) { return session.FJournal.get(); }

    // The same for a window's session, between its workflows (the session's thread is idle then).
    static UpdateSession &session(SessionThread &thread) { return *thread.FSession; }
    static DbConnection &connection(SessionThread &thread) { return connection(session(thread)); }
    static HttpTransport &transport(SessionThread &thread) { return transport(session(thread)); }
    static StructureUpdater &structure(SessionThread &thread) { return structure(session(thread)); }
    static EntryJournal *journal(SessionThread &thread) { return journal(session(thread)); }
};
