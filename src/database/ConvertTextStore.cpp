#include "database/ConvertTextStore.h"

#include "database/ConvertTextEngine.h"
#include "database/SqliteDirect.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

using namespace ConvertTextEngine;

namespace {

// A whole number written as plain digits (at most 18 of them, so it cannot overflow).
bool plainWholeNumber(QStringView text, qint64* value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 v = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    *value = v;
    return true;
}

// A decimal written as digits with at most one point.
bool plainDecimal(QStringView text, double* value)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    char buffer[64];
    bool point = false;
    bool digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
        buffer[i] = char(c);
    }
    if (!digit)
        return false;
    const auto result = std::from_chars(buffer, buffer + text.size(), *value);
    return result.ec == std::errc() && result.ptr == buffer + text.size();
}

// Binds a buffer that lives until the row is stored. Given as NUL-terminated (when it holds no NUL
// of its own), the engine can read it in place where a check needs a terminated text; otherwise
// it copies the value for every such check.
template <typename Fast>
void bindText(Fast& f, int index, const std::string& text)
{
    const bool terminated = std::memchr(text.data(), 0, text.size()) == nullptr;
    sqlite3_bind_text(f.statement, index, text.c_str(), terminated ? -1 : int(text.size()), nullptr);
}

[[noreturn]] void refuse(const DbInternal::Column& column, QStringView value)
{
    DbInternal::raise(DbError::CannotConvert, QStringLiteral("The value \"%1\" does not fit the field %2.")
                                                  .arg(value.left(40).toString(), column.name));
}

} // namespace

struct ConvertTextStore::Fast
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> texts; // one reused buffer per column

    ~Fast() { sqlite3_finalize(statement); }
};

ConvertTextStore::ConvertTextStore(Connection& connection, const QString& tableName)
    : m_session(connection.session())
    , m_table(tableName)
{
    if (!m_session || !connection.isOpen())
        DbInternal::raise(DbError::ConnectionClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    m_columns = DbInternal::tableColumns(*m_session, tableName);
    m_values.resize(m_columns.size());
    tuneForOnePass(connection);
    m_initialCount = countRows();
    QSqlDatabase db = m_session->db();
    if (!db.transaction())
        throw DbInternal::error(db.lastError(), m_session->engine);
    m_open = true;
    prepareInsert();
}

ConvertTextStore::~ConvertTextStore()
{
    m_insert.reset();
    m_fast.reset();
    if (m_open)
        rollback();
}

void ConvertTextStore::prepareInsert()
{
    QStringList names;
    QStringList marks;
    for (const DbInternal::Column& column : std::as_const(m_columns)) {
        names << m_session->q(column.name);
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO ") + m_session->q(m_table) + QStringLiteral(" (")
        + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
        + QLatin1Char(')');

    sqlite3* handle = m_session->engine == DbEngine::SQLite ? SqliteDirect::handleOf(m_session->db()) : nullptr;
    if (handle) {
        auto fast = std::make_unique<Fast>();
        fast->db = handle;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &fast->statement, nullptr) == SQLITE_OK) {
            fast->texts.resize(size_t(m_columns.size()));
            m_fast = std::move(fast);
            return;
        }
        fast->statement = nullptr;
    }
    m_insert = std::make_unique<QSqlQuery>(m_session->prepare(sql));
}

void ConvertTextStore::setValue(int column, QStringView value)
{
    m_values[column] = value;
}

void ConvertTextStore::bindFallback(int column, QStringView value)
{
    const DbInternal::Column& c = m_columns.at(column);
    bool ok = true;
    const QVariant v = DbInternal::convertForColumn(QVariant(value.toString()), c.type, c.size, &ok);
    if (!ok)
        refuse(c, value);
    Fast& f = *m_fast;
    const int index = column + 1;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_bind_null(f.statement, index);
        break;
    case QMetaType::Bool:
        sqlite3_bind_int64(f.statement, index, v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(f.statement, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(f.statement, index, v.toDouble());
        break;
    default: {
        std::string& text = f.texts[size_t(column)];
        text.clear();
        appendUtf8(text, v.toString());
        bindText(f, index, text);
        break;
    }
    }
}

void ConvertTextStore::addRow()
{
    if (!m_fast) {
        QVariantList params;
        params.reserve(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i) {
            const QStringView value = m_values.at(i);
            if (value.isNull()) {
                params << QVariant();
                continue;
            }
            bool ok = true;
            const QVariant v = DbInternal::convertForColumn(QVariant(value.toString()), m_columns.at(i).type,
                                                            m_columns.at(i).size, &ok);
            if (!ok)
                refuse(m_columns.at(i), value);
            params << v;
        }
        m_session->exec(*m_insert, params);
        ++m_session->writes;
        ++m_added;
        return;
    }

    Fast& f = *m_fast;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QStringView value = m_values.at(i);
        const int type = m_columns.at(i).type;
        const int index = i + 1;
        if (value.isNull()) {
            sqlite3_bind_null(f.statement, index);
        } else if (AdoType::isWholeNumber(type)) {
            qint64 whole = 0;
            if (type == AdoType::adInteger && plainWholeNumber(value, &whole)) {
                if (whole > 2147483647)
                    refuse(m_columns.at(i), value);
                sqlite3_bind_int64(f.statement, index, whole);
            } else {
                bindFallback(i, value);
            }
        } else if (AdoType::isNumeric(type)) {
            double d = 0;
            if ((type == AdoType::adDouble || type == AdoType::adSingle) && plainDecimal(value, &d))
                sqlite3_bind_double(f.statement, index, d);
            else
                bindFallback(i, value);
        } else if (type == AdoType::adBoolean) {
            bindFallback(i, value);
        } else {
            std::string& text = f.texts[size_t(i)];
            text.clear();
            appendUtf8(text, value);
            bindText(f, index, text);
        }
    }
    const int rc = sqlite3_step(f.statement);
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(f.db));
        sqlite3_reset(f.statement);
        const int primary = rc & 0xFF;
        const bool refused = primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_MISMATCH;
        DbInternal::raise(refused ? DbError::CannotConvert : DbError::Unspecified, message);
    }
    sqlite3_reset(f.statement);
    ++m_session->writes;
    ++m_added;
}

qint64 ConvertTextStore::recordCount() const
{
    return m_initialCount + m_added;
}

qint64 ConvertTextStore::countRows()
{
    QSqlQuery count = m_session->prepare(QStringLiteral("SELECT COUNT(*) FROM ") + m_session->q(m_table));
    m_session->exec(count);
    return count.next() ? count.value(0).toLongLong() : 0;
}

void ConvertTextStore::createIndex(const QString& column)
{
    m_insert.reset();
    m_fast.reset();
    // Named as the file engine names the index of a key column.
    const QString index = QStringLiteral("ix_") + m_table + QLatin1Char('_') + column;
    QSqlQuery create(m_session->db());
    if (!create.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + m_session->q(index) + QStringLiteral(" ON ")
                     + m_session->q(m_table) + QStringLiteral(" (") + m_session->q(column) + QLatin1Char(')')))
        throw DbInternal::error(create.lastError(), m_session->engine);
}

void ConvertTextStore::commit()
{
    m_insert.reset();
    m_fast.reset();
    if (!m_open)
        return;
    QSqlDatabase db = m_session->db();
    if (!db.commit())
        throw DbInternal::error(db.lastError(), m_session->engine);
    m_open = false;
}

void ConvertTextStore::rollback()
{
    m_insert.reset();
    m_fast.reset();
    if (!m_open)
        return;
    m_open = false;
    m_session->db().rollback();
}
