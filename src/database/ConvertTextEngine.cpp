#include "database/ConvertTextEngine.h"

#include "database/DatabaseInternal.h"

#include <QSqlDriver>

namespace ConvertTextEngine {

namespace {

// The functions of the linked SQLite library, the one Qt's driver uses as well.
const Api* linkedApi()
{
    static const Api api = [] {
        Api a;
        a.prepare_v2 = &sqlite3_prepare_v2;
        a.bind_text = &sqlite3_bind_text;
        a.bind_int64 = &sqlite3_bind_int64;
        a.bind_double = &sqlite3_bind_double;
        a.bind_null = &sqlite3_bind_null;
        a.step = &sqlite3_step;
        a.reset = &sqlite3_reset;
        a.finalize = &sqlite3_finalize;
        a.errmsg = &sqlite3_errmsg;
        a.column_type = &sqlite3_column_type;
        a.column_int64 = &sqlite3_column_int64;
        a.column_double = &sqlite3_column_double;
        a.column_text = &sqlite3_column_text;
        a.column_bytes = &sqlite3_column_bytes;
        return a;
    }();
    return &api;
}

} // namespace

bool engineOf(const QSqlDatabase& db, const Api** api, sqlite3** handle)
{
    const QSqlDriver* driver = db.driver();
    if (!driver || !db.isOpen())
        return false;
    const QVariant h = driver->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return false;
    *handle = *static_cast<sqlite3* const*>(h.constData());
    *api = linkedApi();
    return *handle && *api;
}

Statement::Statement(const Api& api, sqlite3* db, const QString& sql)
    : m_api(api)
{
    const QByteArray utf8 = sql.toUtf8();
    if (api.prepare_v2(db, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(api.errmsg(db));
        if (m_statement)
            api.finalize(m_statement);
        m_statement = nullptr;
        DbInternal::raise(DbError::CommandError, message);
    }
}

Statement::~Statement()
{
    if (m_statement)
        m_api.finalize(m_statement);
}

void tuneForOnePass(Connection& connection)
{
    if (connection.engine() != DbEngine::SQLite)
        return;
    QSqlQuery pragma(connection.session()->db());
    pragma.exec(QStringLiteral("PRAGMA mmap_size=0"));
    pragma.exec(QStringLiteral("PRAGMA cache_size=-2048"));
}

void appendUtf8(std::string& out, QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    // The common case, a run of ASCII, is copied without growing the string byte by byte.
    const size_t start = out.size();
    out.resize(start + size_t(text.size()));
    char* ascii = out.data() + start;
    while (p < end && *p < 0x80)
        *ascii++ = char(*p++);
    out.resize(size_t(ascii - out.data()));
    for (; p < end; ++p) {
        char32_t c = *p;
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && p + 1 < end && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace ConvertTextEngine
