#include "shell/Secrets.h"

#include <QRegularExpression>

namespace {

// A password key where a connection-string item can start (the text's start, ";" or a blank),
// then its value: a quoted value whole (its quote doubled inside), else up to the next ";" (or the
// end of the text).
const QRegularExpression& passwordItem()
{
    static const QRegularExpression item(
        QStringLiteral(R"((^|[;\s"'({\[])(\s*(?:password|pwd)\s*=\s*)("(?:[^"]|"")*"?|'(?:[^']|'')*'?|[^;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return item;
}

QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front()) {
        const QString quote = value.front();
        return value.mid(1, value.size() - 2).replace(quote + quote, quote);
    }
    return value;
}

} // namespace

namespace Secrets {

QString masked(const QString& text)
{
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = passwordItem().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart(3) - from);
        if (m.capturedLength(3) > 0)
            out += QStringLiteral("****");
        from = m.capturedEnd(3);
    }
    out += QStringView(text).mid(from);
    return out;
}

QString withoutPassword(const QString& connectionString, QString* password)
{
    QString out;
    qsizetype from = 0;
    bool dropped = false;
    QRegularExpressionMatchIterator it = passwordItem().globalMatch(connectionString);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The item and the ";" that ends it go; what came before it stays.
        out += QStringView(connectionString).mid(from, m.capturedStart(2) - from);
        if (password)
            *password = unquoted(m.captured(3));
        from = m.capturedEnd(3);
        if (from < connectionString.size() && connectionString.at(from) == QLatin1Char(';'))
            ++from;
        dropped = true;
    }
    if (!dropped)
        return connectionString;
    out += QStringView(connectionString).mid(from);
    while (out.endsWith(QLatin1Char(';')) && !connectionString.endsWith(QLatin1Char(';')))
        out.chop(1);
    return out;
}

} // namespace Secrets
