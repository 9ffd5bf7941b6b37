#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

// `ferrolink serve` as its own process, started and stopped the way every test of the headless
// server does, and what its clients read from it.

// The built ferrolink beside the tests.
QString ferrolinkProgram();

// Starts `ferrolink serve --dir dir --port port` followed by the other options; true once it says
// it listens on that port.
bool startServe(QProcess& serve, const QString& dir, quint16 port, const QStringList& options = {},
                QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);

// Sends the signal and waits for the end: the exit status, -1 for an end by a signal, -2 when it
// did not end in time (it is killed then). A process that has already ended is left as it is.
int stopProcess(QProcess& process, int signal = SIGTERM);

struct HttpReply
{
    int status = 0; // 0: no answer before the connection closed
    QByteArray head;
    QByteArray body;
};

// Sends raw bytes to an HTTP endpoint on 127.0.0.1 and reads what comes until the whole body is
// there or the server closes the connection.
HttpReply httpRaw(quint16 port, const QByteArray& bytes);
HttpReply httpGet(quint16 port, const QByteArray& path);

// Takes the next whole reply (up to its '\r', which is dropped) from what a terminal received;
// false while none is complete.
bool takeReply(QByteArray& received, QByteArray& reply);
