#include "database/Database.h"

#include "template/Records.h"

// Statement texts: bracketed names and their translation into the engine's quoting.

namespace Sql {

QString bracket(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

bool standsBare(const QString& name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); });
}

QString specName(const AtfProperty& atf, const QString& name)
{
    // A name that cannot stand bare (a blank, a bracket, a quote) is bracketed whatever the
    // preference says: bare, the statement would name something else or nothing.
    return atf.SpecChar == 1 || !standsBare(name) ? bracket(name) : name;
}

QString quoteName(const QString& name, DbEngine engine, QChar quote)
{
    Q_UNUSED(engine);
    QString inner = name;
    inner.replace(quote, QString(quote) + quote);
    return quote + inner + quote;
}

QString translate(const QString& statement, DbEngine engine, QChar quote)
{
    QString out;
    out.reserve(statement.size() + 8);
    const int n = statement.size();
    int i = 0;
    while (i < n) {
        const QChar c = statement[i];
        if (c == QLatin1Char('\'')) {
            // A text literal goes through untouched, doubled quotes included.
            out += c;
            ++i;
            while (i < n) {
                out += statement[i];
                if (statement[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && statement[i + 1] == QLatin1Char('\'')) {
                        out += statement[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == QLatin1Char('[')) {
            QString name;
            ++i;
            while (i < n) {
                if (statement[i] == QLatin1Char(']')) {
                    if (i + 1 < n && statement[i + 1] == QLatin1Char(']')) {
                        name += QLatin1Char(']');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += statement[i++];
            }
            out += quoteName(name, engine, quote);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}
