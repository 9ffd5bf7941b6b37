/*
 * Reads the SELECT forms and sort texts a record set works with and turns them into column lists
 * and ORDER BY SQL. parseSelect and parseSort each drive their own Lexer token by token and raise
 * a DbError on text that does not fit. shownColumns then matches the parsed column names to the
 * table's real columns. sortSql does the same for sort names against the record set's fields, and
 * buildOrder stores the finished order in orderSql.
 */
#include "database/RecordSetImpl.h"

// The statement forms a record set is opened on, and its sort.

using DbInternal::raise;
using namespace RecordSetDetail;

namespace {

// A token of the statement forms the system writes.
struct Token
{
    // Name is a quoted identifier and Word is bare text. Only a Word can be a keyword, so a column
    // written [from] stays a column.
    enum Kind { Name, Word, Comma, Star, End } kind = End;
    QString text;
};

// Reads forward only, with no way to step back: callers hold one token of lookahead in a local
// variable and fetch the next only once that one is used.
class Lexer
{
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    Token next()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        if (m_pos >= m_text.size())
            return {Token::End, {}};
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char(',')) {
            ++m_pos;
            return {Token::Comma, QStringLiteral(",")};
        }
        if (c == QLatin1Char('*')) {
            ++m_pos;
            return {Token::Star, QStringLiteral("*")};
        }
        if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString name;
            ++m_pos;
            bool closed = false;
            while (m_pos < m_text.size()) {
                if (m_text[m_pos] == close) {
                    // A doubled closing quote stands for one such character inside the name:
                    // [a]]b] gives a]b. The look at the next character must come before the quote
                    // is taken as the end.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == close) {
                        name += close;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    closed = true;
                    break;
                }
                name += m_text[m_pos++];
            }
            if (!closed)
                raise(DbError::CommandError, QStringLiteral("Unclosed name in '%1'.").arg(m_text));
            return {Token::Name, name};
        }
        QString word;
        // The word holds at least one character, since blanks and the characters that start other
        // tokens were handled above. Each call therefore moves forward until End, and the callers'
        // loops finish.
        while (m_pos < m_text.size()) {
            const QChar ch = m_text[m_pos];
            if (ch.isSpace() || ch == QLatin1Char(',') || ch == QLatin1Char('[') || ch == QLatin1Char('"')
                || ch == QLatin1Char('*'))
                break;
            word += ch;
            ++m_pos;
        }
        return {Token::Word, word};
    }

    // The raw text after the last token read, quotes and blanks included.
    QString rest() const { return m_text.mid(m_pos); }

private:
    QString m_text;
    int m_pos = 0;
};

bool isKeyword(const Token& t, const char* keyword)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

bool isTextType(int type)
{
    using namespace AdoType;
    return type == adVarWChar || type == adWChar || type == adLongVarWChar || type == adVarChar || type == adChar
        || type == adLongVarChar || type == adBSTR || type == adVariant;
}

}

namespace RecordSetDetail {

// Accepts "select * | columns from table", then an optional "order by" or a lone ";". A "*" leaves
// the column list empty.
ParsedSelect parseSelect(const QString& statement)
{
    ParsedSelect out;
    Lexer lex(statement);
    Token t = lex.next();
    if (!isKeyword(t, "select"))
        raise(DbError::CommandError, QStringLiteral("Not a select statement: '%1'.").arg(statement));
    t = lex.next();
    if (t.kind == Token::Star) {
        t = lex.next();
    } else {
        for (;;) {
            // A bare "from" here means the list is empty or ends in a comma, as in "select a, from
            // t".
            if (t.kind != Token::Name && !(t.kind == Token::Word && !isKeyword(t, "from")))
                raise(DbError::CommandError, QStringLiteral("A column name is missing in '%1'.").arg(statement));
            out.columns << t.text;
            t = lex.next();
            if (t.kind != Token::Comma)
                break;
            t = lex.next();
        }
    }
    if (!isKeyword(t, "from"))
        raise(DbError::CommandError, QStringLiteral("FROM is missing in '%1'.").arg(statement));
    t = lex.next();
    if (t.kind != Token::Name && t.kind != Token::Word)
        raise(DbError::CommandError, QStringLiteral("The table name is missing in '%1'.").arg(statement));
    out.table = t.text;
    t = lex.next();
    if (isKeyword(t, "order")) {
        t = lex.next();
        if (!isKeyword(t, "by"))
            raise(DbError::CommandError, QStringLiteral("BY is missing in '%1'.").arg(statement));
        // The sort is kept as text, not checked here: "order by [a] desc;" leaves "[a] desc".
        out.orderBy = lex.rest().trimmed();
        if (out.orderBy.endsWith(QLatin1Char(';')))
            out.orderBy.chop(1);
    } else if (t.kind == Token::Word && t.text == QLatin1String(";")) {
        t = lex.next();
    } else if (t.kind != Token::End) {
        raise(DbError::CommandError, QStringLiteral("Unexpected '%1' in '%2'.").arg(t.text, statement));
    }
    return out;
}

// The columns a parsed statement shows, in its order: all of the table's for "*".
QList<DbInternal::Column> shownColumns(Connection::Session& session, const ParsedSelect& parsed)
{
    const QList<DbInternal::Column> columns = DbInternal::tableColumns(session, parsed.table);
    // An explicit list has at least one name, so an empty one can only mean "*".
    if (parsed.columns.isEmpty())
        return columns;
    QList<DbInternal::Column> shown;
    for (const QString& name : parsed.columns) {
        const DbInternal::Column* found = nullptr;
        for (const auto& c : columns) {
            if (c.name == name) {
                found = &c;
                break;
            }
        }
        // Runs over all columns only after no exact match was found, so of two columns differing
        // in case the exact one wins; otherwise the first in table order is taken.
        for (const auto& c : columns) {
            if (!found && c.name.compare(name, Qt::CaseInsensitive) == 0)
                found = &c;
        }
        if (!found)
            raise(DbError::CommandError, QStringLiteral("The table '%1' has no column '%2'.").arg(parsed.table, name));
        shown.append(*found);
    }
    return shown;
}

// Gives the items in order of precedence: "a desc, b" yields a descending, then b ascending. Empty
// text yields an empty list.
QList<SortItem> parseSort(const QString& sortText)
{
    QList<SortItem> items;
    Lexer lex(sortText);
    Token t = lex.next();
    while (t.kind != Token::End) {
        if (t.kind != Token::Name && t.kind != Token::Word)
            raise(DbError::BadCriteria, QStringLiteral("The sort '%1' names no field.").arg(sortText));
        SortItem item;
        // The name is taken before asc or desc is looked for, so a field called desc can be sorted
        // on even unquoted.
        item.name = t.text;
        t = lex.next();
        if (isKeyword(t, "asc")) {
            t = lex.next();
        } else if (isKeyword(t, "desc")) {
            item.descending = true;
            t = lex.next();
        }
        items << item;
        if (t.kind == Token::Comma)
            t = lex.next();
        else if (t.kind != Token::End)
            raise(DbError::BadCriteria, QStringLiteral("Unexpected '%1' in the sort '%2'.").arg(t.text, sortText));
    }
    return items;
}

}

// Builds the list that follows ORDER BY, without those words. A name may match by case-insensitive
// comparison, but an exact match is tried first.
QString RecordSet::Impl::sortSql(const QString& text) const
{
    QStringList parts;
    for (const SortItem& item : parseSort(text)) {
        int f = -1;
        for (int i = 0; i < fields.size() && f < 0; ++i) {
            if (fields[i].name == item.name)
                f = i;
        }
        for (int i = 0; i < fields.size() && f < 0; ++i) {
            if (fields[i].name.compare(item.name, Qt::CaseInsensitive) == 0)
                f = i;
        }
        if (f < 0)
            raise(DbError::BadCriteria,
                  QStringLiteral("The sort names '%1', which is no field of the record set.").arg(item.name));
        QString part = fieldSql[f];
        // SQLite compares text by bytes unless told otherwise, which would put "Z" before "a". The
        // collation has to stand before DESC.
        if (s().engine == DbEngine::SQLite && isTextType(fields[f].type))
            part += QStringLiteral(" COLLATE NOCASE");
        if (item.descending)
            part += QStringLiteral(" DESC");
        // PostgreSQL treats nulls as larger than any value, SQLite as smaller. Spelling the place
        // out gives PostgreSQL SQLite's order: first when ascending, last when descending.
        if (s().engine == DbEngine::PostgreSQL)
            part += item.descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
        parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

// A sort set in sortText replaces baseOrder rather than adding to it.
void RecordSet::Impl::buildOrder()
{
    QString order = !sortText.isEmpty() ? sortSql(sortText) : (!baseOrder.isEmpty() ? sortSql(baseOrder) : QString());
    if (idKind != IdKind::Memory) {
        if (!order.isEmpty())
            order += QStringLiteral(", ");
        // The row identity comes last and breaks ties, so rows with equal sort values keep one
        // definite order. Memory sets have no identity to add, and without a sort their order
        // stays empty.
        order += idMatch();
    }
    orderSql = order;
}
