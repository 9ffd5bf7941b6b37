/*
 * Turns the first bytes of a connection into a verdict on its PROXY header. The entry point
 * compares them with the two signatures and passes them to the text parser or the binary parser
 * once a signature is whole. No state is kept between calls, so a caller holding an incomplete
 * header passes all its bytes again from the start, with the new ones appended. A complete result
 * carries the header's length, which tells the caller where the terminal's own bytes begin.
 */
#include "link/ProxyHeader.h"

#include <arpa/inet.h>

#include <cstring>

namespace ProxyHeader {

namespace {

using Status = Result::Status;

Result malformed(const char* why)
{
    Result r;
    r.status = Status::Malformed;
    r.error = QString::fromLatin1(why);
    return r;
}

// A default Result already has the status Incomplete, with length 0.
Result incomplete()
{
    return {};
}

// A port as version 1 writes it: decimal, 0 to 65535, no sign and no leading zero.
bool parsePort(QByteArrayView text, quint16* port)
{
    // Five digits at most keep the value below 100000, so the sum cannot overflow before the range
    // check. "0" passes, "080" does not.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text.front() == '0'))
        return false;
    quint32 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint32(c - '0');
    }
    if (value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

// inet_pton takes exactly the forms version 1 allows (dotted quad; RFC 4291 text), nothing looser.
bool parseAddress(QByteArrayView text, int family, QHostAddress* address)
{
    // inet_pton needs a terminated string and a view has no terminator, so the text is copied. The
    // longest IPv6 text is 45 characters, so the size check turns away no valid address.
    char buffer[64];
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buffer))
        return false;
    std::memcpy(buffer, text.data(), size_t(text.size()));
    buffer[text.size()] = '\0';
    if (family == AF_INET) {
        in_addr a;
        if (::inet_pton(AF_INET, buffer, &a) != 1)
            return false;
        // inet_pton writes network byte order, while this overload of setAddress takes host order.
        address->setAddress(ntohl(a.s_addr));
        return true;
    }
    in6_addr a;
    if (::inet_pton(AF_INET6, buffer, &a) != 1)
        return false;
    address->setAddress(reinterpret_cast<const quint8*>(&a));
    return true;
}

Result parseV1(QByteArrayView bytes)
{
    // The 107 bytes include the line end, so one that finishes beyond them is not found and the
    // header is refused below.
    const qsizetype end = bytes.first(qMin(bytes.size(), MaxV1Size)).indexOf("\r\n");
    if (end < 0) {
        if (bytes.size() >= MaxV1Size)
            return malformed("version 1 header without its end in 107 bytes");
        // A line end anywhere else, or a byte no header holds, needs no more bytes to refuse.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar c = uchar(bytes[i]);
            // A carriage return as the last byte may be half of a line end split between two
            // arrivals, so it is waited on.
            const bool lastCr = c == '\r' && i == bytes.size() - 1;
            if (!lastCr && (c < 0x20 || c > 0x7E))
                return malformed("version 1 header with a byte that is not text");
        }
        return incomplete();
    }
    const QByteArrayView line = bytes.first(end);
    // A NUL would end an address early for inet_pton, and no header holds other control bytes.
    for (const char c : line) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7E)
            return malformed("version 1 header with a byte that is not text");
    }
    Result r;
    r.status = Status::Complete;
    // The two bytes of the line end belong to the header: "PROXY UNKNOWN" ends at 13, giving
    // length 15.
    r.length = end + 2;
    if (line == QByteArrayView("PROXY UNKNOWN") || line.startsWith("PROXY UNKNOWN ")) {
        // The rest of the line says nothing a receiver may use.
        r.local = true;
        return r;
    }
    QByteArrayView fields[6];
    qsizetype count = 0;
    qsizetype from = 0;
    // Each single space separates, so two in a row yield an empty field, which the later checks
    // refuse. A space after the sixth field means a seventh one follows.
    while (count < 6) {
        const qsizetype space = line.indexOf(' ', from);
        const qsizetype to = space < 0 ? line.size() : space;
        fields[count++] = line.sliced(from, to - from);
        if (space < 0)
            break;
        from = space + 1;
        if (count == 6)
            return malformed("version 1 header with more than six fields");
    }
    if (count != 6)
        return malformed("version 1 header without six fields");
    int family = 0;
    if (fields[1] == QByteArrayView("TCP4"))
        family = AF_INET;
    else if (fields[1] == QByteArrayView("TCP6"))
        family = AF_INET6;
    else
        return malformed("version 1 header with a protocol other than TCP4, TCP6 or UNKNOWN");
    // The destination is parsed only to validate the line; the result does not carry it.
    QHostAddress destination;
    quint16 destinationPort = 0;
    if (!parseAddress(fields[2], family, &r.source) || !parseAddress(fields[3], family, &destination))
        return malformed("version 1 header with an address that is not of its protocol");
    if (!parsePort(fields[4], &r.sourcePort) || !parsePort(fields[5], &destinationPort))
        return malformed("version 1 header with a port that is not 0 to 65535");
    return r;
}

Result parseV2(QByteArrayView bytes)
{
    if (bytes.size() < 16)
        return incomplete();
    const uchar versionCommand = uchar(bytes[12]);
    if ((versionCommand >> 4) != 2)
        return malformed("version 2 signature with another version");
    const int command = versionCommand & 0x0F;
    if (command > 1)
        return malformed("version 2 header with a command other than LOCAL or PROXY");
    const uchar familyProtocol = uchar(bytes[13]);
    // The length is big-endian and counts what follows the 16 fixed bytes: 0x00 0x0C gives 12, a
    // header of 28 bytes.
    const qsizetype length = (qsizetype(uchar(bytes[14])) << 8) | uchar(bytes[15]);
    if (16 + length > MaxSize)
        return malformed("version 2 header longer than 512 bytes");
    // Extensions count in the length, so the header is complete only when they have arrived too.
    if (bytes.size() < 16 + length)
        return incomplete();
    Result r;
    r.status = Status::Complete;
    r.length = 16 + length;
    // LOCAL: the balancer speaks for itself (its health checks); whatever follows is ignored.
    if (command == 0) {
        r.local = true;
        return r;
    }
    const int family = familyProtocol >> 4;
    const int protocol = familyProtocol & 0x0F;
    if (family == 0) {
        r.local = true;
        return r;
    }
    if (protocol != 1 || family > 2)
        return malformed("version 2 header for a connection other than TCP over IPv4 or IPv6");
    const auto* data = reinterpret_cast<const uchar*>(bytes.data()) + 16;
    if (family == 1) {
        if (length < 12)
            return malformed("version 2 header too short for its IPv4 addresses");
        // The block holds source address, destination address, source port and destination port, 4
        // + 4 + 2 + 2 bytes, so the source port is at offset 8. Bytes 0x1F 0x90 give 8080.
        r.source.setAddress((quint32(data[0]) << 24) | (quint32(data[1]) << 16) | (quint32(data[2]) << 8) | data[3]);
        r.sourcePort = quint16((data[8] << 8) | data[9]);
    } else {
        if (length < 36)
            return malformed("version 2 header too short for its IPv6 addresses");
        // With two 16-byte addresses first, the source port moves to offset 32.
        r.source.setAddress(data);
        r.sourcePort = quint16((data[32] << 8) | data[33]);
    }
    return r;
}

} // namespace

Result parse(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return incomplete();
    const QByteArrayView v1("PROXY ");
    // The signature contains a NUL, so its size is given rather than measured.
    const QByteArrayView v2(V2Signature, V2SignatureSize);
    // Only the bytes present are compared: "PRO" matches the start of version 1 and stays
    // incomplete. The signatures differ in their first byte, so one byte decides between them.
    const qsizetype known = qMin(bytes.size(), v2.size());
    if (bytes.first(known) == v2.first(known))
        return known < v2.size() ? incomplete() : parseV2(bytes);
    const qsizetype start = qMin(bytes.size(), v1.size());
    if (bytes.first(start) == v1.first(start))
        return start < v1.size() ? incomplete() : parseV1(bytes);
    return malformed("no PROXY header signature");
}

} // namespace ProxyHeader
