#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

// The PROXY protocol header (versions 1 and 2) that a TCP load balancer puts before a terminal's
// bytes to say where the terminal connected from. A pure function over the bytes taken so far: the
// link feeds it what arrived until it answers Complete or Malformed.
namespace ProxyHeader {

// The longest header taken. Version 1 is at most 107 bytes; version 2 may carry extensions
// (TLVs) after the addresses, which a balancer adds only when told to, and a few hundred bytes
// cover them. A longer header is refused rather than buffered.
constexpr qsizetype MaxSize = 512;
constexpr qsizetype MaxV1Size = 107;
// Version 2 starts with these 12 bytes, which no text request can begin with.
constexpr char V2Signature[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr qsizetype V2SignatureSize = 12;

struct Result
{
    enum class Status { Incomplete, Complete, Malformed };
    Status status = Status::Incomplete;
    // Complete: the header's length; the terminal's own bytes follow it.
    qsizetype length = 0;
    // Complete: the balancer's own connection (version 2 LOCAL, a health check; version 1
    // UNKNOWN; an unspecified family). The connection's peer address stands then.
    bool local = false;
    QHostAddress source;
    quint16 sourcePort = 0;
    // Malformed: why, for the log.
    QString error;

    bool complete() const { return status == Status::Complete; }
    bool malformed() const { return status == Status::Malformed; }
};

// Reads a header from the start of bytes. Incomplete while every byte so far fits a header that is
// not finished; Malformed as soon as one does not, or when MaxSize bytes end no header.
Result parse(QByteArrayView bytes);

} // namespace ProxyHeader
