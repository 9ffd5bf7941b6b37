/*
 * Decides whether a peer address falls into a list of allowed addresses and networks. The
 * constructor and validEntry share parseEntry, so the list keeps exactly the entries that
 * validation accepts. Stored networks and incoming peers both go through plain, which lets an
 * IPv4-mapped peer match an IPv4 entry.
 */
#include "template/TerminalAccess.h"

namespace {

bool parseEntry(const QString& text, QPair<QHostAddress, int>* network)
{
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return false;
    if (entry.contains(QLatin1Char('/'))) {
        // parseSubnet also takes a netmask after the slash; only a prefix length is documented,
        // so a dotted mask is refused rather than read two ways.
        const QString length = entry.section(QLatin1Char('/'), 1);
        bool ok = false;
        (void)length.toInt(&ok);
        if (!ok)
            return false;
        const QPair<QHostAddress, int> parsed = QHostAddress::parseSubnet(entry);
        if (parsed.first.isNull() || parsed.second < 0)
            return false;
        *network = parsed;
        return true;
    }
    // A single address is stored as a network with a full-length prefix, 32 or 128 bits, so it
    // matches only itself.
    const QHostAddress address(entry);
    if (address.isNull())
        return false;
    *network = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
    return true;
}

QHostAddress plain(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

} // namespace

bool TerminalAccess::validListenAddress(const QString& text)
{
    return text.isEmpty() || !QHostAddress(text).isNull();
}

bool TerminalAccess::validEntry(const QString& text)
{
    QPair<QHostAddress, int> network;
    return parseEntry(text, &network);
}

TerminalAccess::TerminalAccess(const QStringList& allowed)
{
    for (const QString& text : allowed) {
        QPair<QHostAddress, int> network;
        if (parseEntry(text, &network))
            m_networks.append({plain(network.first), network.second});
    }
}

bool TerminalAccess::allows(const QHostAddress& address) const
{
    if (m_networks.isEmpty())
        return true;
    const QHostAddress peer = plain(address);
    for (const auto& network : m_networks) {
        if (peer.isInSubnet(network.first, network.second))
            return true;
    }
    return false;
}
