// The parts of an update session that tests look at directly: the front ends never get them (they
// see the session's results and values only).
#pragma once

#include "net/HttpTransport.h"
#include "db/DbConnection.h"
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
};
