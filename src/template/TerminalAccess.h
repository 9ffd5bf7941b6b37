#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Which terminals may connect, from the optional lines of Winsock.ini: the address to listen on
// and a list of allowed terminal addresses or networks ("10.1.4.20", "10.1.0.0/16", IPv6 alike).
// An empty list allows every terminal, as a setup without those lines always did.
class TerminalAccess
{
public:
    // A listen address: empty (every interface) or one address. False when it is neither.
    static bool validListenAddress(const QString& text);
    // One entry of the allowed list: an address, or a network as address/prefix length.
    static bool validEntry(const QString& text);

    // The list of entries; entries that are not valid are left out (the settings reader refuses
    // them before they get here).
    explicit TerminalAccess(const QStringList& allowed = {});

    bool allowsEveryone() const { return m_networks.isEmpty(); }
    // Whether a terminal from this address may have a slot. An IPv4-mapped IPv6 address (what a
    // dual-stack listener reports) counts as its IPv4 address.
    bool allows(const QHostAddress& address) const;

private:
    QList<QPair<QHostAddress, int>> m_networks;
};
