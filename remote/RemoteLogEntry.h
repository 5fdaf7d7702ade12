#pragma once

#include <QDateTime>
#include <QString>

// One line of a client of the remote endpoint and what came of it, for the endpoint's log.
struct RemoteLogEntry {
    QDateTime time; // in UTC
    QString line;   // from the client
    QString reply;  // to it: the reply, "(no reply)", or the error line
    bool error = false;
};
