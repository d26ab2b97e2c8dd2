// The scripted ICY/HTTP server of the engine tests.
#pragma once

#include "script_server.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QtTest>

class IcyServer : public ScriptServer {
public:
    bool start() {
        return ScriptServer::start("tests/support/icy_server.py", {"--cache", ENGINE_TEST_CACHE},
                                   "PORT (\\d+)", 60000);
    }
    QByteArray url(const char* path, const char* scheme = "http") const {
        return QByteArray(scheme) + "://127.0.0.1:" + captured().toLatin1() + path;
    }
    // How many connections a path has had (those of the scripted paths that count them).
    int connections(const char* path) const {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", captured().toUShort());
        if (!socket.waitForConnected(2000))
            return -1;
        socket.write(QByteArray("GET /connections") + path + " HTTP/1.0\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(2000))
            reply += socket.readAll();
        bool ok = false;
        const int count = reply.mid(reply.indexOf("\r\n\r\n") + 4).toInt(&ok);
        return ok ? count : -1;
    }
};
