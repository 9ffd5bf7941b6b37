/*
 * Reaches the SQLite connection beneath a Qt database and runs prepared statements on it. handleOf
 * yields the raw handle, or null if there is none to use, and a Statement is then prepared on that
 * handle, bound and finalized with its object. The handle still belongs to Qt's driver, so
 * statements have to be gone before that connection closes.
 */
#include "database/SqliteDirect.h"

#include <QSqlDatabase>
#include <QSqlDriver>

namespace SqliteDirect {

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QSqlDriver* driver = db.driver();
    if (!driver || !db.isOpen())
        return nullptr;
    const QVariant h = driver->handle();
    // The variant's type name is checked first because the cast below reads its storage as an
    // sqlite3 pointer without any check.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

Statement::Statement(sqlite3* db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(db));
        // Finalizing a null statement does nothing, so this and the destructor need no test.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

bool Statement::bind(int index, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return sqlite3_bind_int64(m_statement, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(m_statement, index, value.toDouble()) == SQLITE_OK;
    case QMetaType::QString:
        return bindText(index, *static_cast<const QString*>(value.constData()));
    default:
        return false;
    }
}

bool Statement::bindText(int index, QStringView text)
{
    const int count = sqlite3_bind_parameter_count(m_statement);
    if (index < 1 || index > count)
        return false;
    if (m_texts.size() < size_t(count))
        m_texts.resize(size_t(count));
    // Keys are mostly ASCII: narrowed straight into the buffer; anything else as UTF-8.
    const qsizetype n = text.size();
    const char16_t* in = text.utf16();
    m_spare.resize(n);
    char* out = m_spare.data();
    qsizetype i = 0;
    while (i < n && in[i] < 0x80) {
        out[i] = char(in[i]);
        ++i;
    }
    if (i < n)
        m_spare = text.toUtf8();
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the bytes, so they must
    // outlive the binding.
    if (sqlite3_bind_text(m_statement, index, m_spare.constData(), int(m_spare.size()), SQLITE_STATIC) != SQLITE_OK)
        return false;
    // The swap hands over the buffer without moving its bytes. The parameter's former text becomes
    // the spare only now, when the engine has stopped pointing to it.
    m_texts[size_t(index - 1)].swap(m_spare);
    return true;
}

} // namespace SqliteDirect
