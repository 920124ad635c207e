#include "db/DbConnection.h"

#include "table/LazyText.h"

#include "db/SqlSplitter.h"
#include "platform/Platform.h"
#include "util/DateKey.h"

#include <QFileInfo>
#include <QTimeZone>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

// Two ways of passing text. SQL Server's drivers take the wide-character calls (UTF-16). The SQLite
// driver has only the 8-bit calls, which it reads as UTF-8; going through the driver manager's
// wide-to-8-bit mapping would make the text depend on the process locale, so it gets UTF-8 directly.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide character must be UTF-16");

namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 15;
constexpr SQLLEN kChunkBytes = 64 * 1024;
// The room offered for the first part of a value. Most values are short, and a driver may fill the
// whole room it is given (the SQLite driver pads it with zeros): a small first part keeps reading a
// short value cheap; what does not fit comes in parts of kChunkBytes.
constexpr SQLLEN kFirstPartBytes = 1024;

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

struct Diagnostics
{
    QStringList errors;
    QStringList infos;
    bool linkLost = false; // SQLSTATE class 08: the connection is gone
};

QString stripDriverPrefixes(QString text)
{
    // "[FreeTDS][SQL Server]Invalid object name" -> "Invalid object name"
    while (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            break;
        text.remove(0, close + 1);
    }
    return text.trimmed();
}

// Every record of a handle. Records of SQLSTATE class 01 are information (PRINT and warnings), the
// others errors.
void collectDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool wide, Diagnostics &diag)
{
    for (SQLSMALLINT rec = 1;; ++rec) {
        QString state;
        QString text;
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc;
        if (wide) {
            SQLWCHAR st[6] = {};
            std::vector<SQLWCHAR> msg(2048);
            rc = SQLGetDiagRecW(type, handle, rec, st, &native, msg.data(), SQLSMALLINT(msg.size()), &length);
            if (!succeeded(rc))
                break;
            state = QString::fromUtf16(reinterpret_cast<const char16_t *>(st), 5);
            text = QString::fromUtf16(reinterpret_cast<const char16_t *>(msg.data()),
                                      qMin<int>(length, int(msg.size()) - 1));
        } else {
            SQLCHAR st[6] = {};
            std::vector<SQLCHAR> msg(4096);
            rc = SQLGetDiagRec(type, handle, rec, st, &native, msg.data(), SQLSMALLINT(msg.size()), &length);
            if (!succeeded(rc))
                break;
            state = QString::fromLatin1(reinterpret_cast<const char *>(st), 5);
            text = QString::fromUtf8(reinterpret_cast<const char *>(msg.data()),
                                     qMin<int>(length, int(msg.size()) - 1));
        }
        if (state.startsWith(QLatin1String("08")))
            diag.linkLost = true;
        text = stripDriverPrefixes(text);
        const bool information = state.startsWith(QLatin1String("01"));
        // Notes about a changed database or language context are not worth passing on.
        if (information && (native == 5701 || native == 5703))
            continue;
        if (information)
            diag.infos << text;
        else
            diag.errors << text;
    }
}

QString fromSqlChars(QByteArrayView bytes, bool wide)
{
    if (wide)
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

bool isBinaryType(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

bool isIntegerType(SQLSMALLINT type)
{
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT ||
           type == SQL_BIT;
}

bool isFloatType(SQLSMALLINT type)
{
    return type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_DECIMAL ||
           type == SQL_NUMERIC;
}

bool isDateTimeType(SQLSMALLINT type)
{
    return type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_DATE;
}

// A column's value from its bytes as the driver gave them (characters, or binary data).
QVariant valueOf(QByteArrayView whole, SQLSMALLINT sqlType, bool wide)
{
    if (isBinaryType(sqlType))
        return whole.isEmpty() ? QByteArray() : whole.toByteArray();
    if (isIntegerType(sqlType)) {
        // Most values of a large result are whole numbers: 8-bit ones need no text first.
        bool ok = false;
        const qlonglong number =
            wide ? fromSqlChars(whole, wide).trimmed().toLongLong(&ok) : whole.trimmed().toLongLong(&ok);
        return ok ? QVariant(number) : QVariant(fromSqlChars(whole, wide));
    }
    const QString text = fromSqlChars(whole, wide);
    if (isFloatType(sqlType)) {
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        return ok ? QVariant(number) : QVariant(text);
    }
    if (isDateTimeType(sqlType)) {
        const QDateTime when = ParseIsoDateTime(QStringView(text).trimmed());
        return when.isValid() ? QVariant(when) : QVariant(text);
    }
    return text;
}

// Reads one column of the current row whole, in chunks until the driver has no more. chunk is the
// statement's read buffer, kept from column to column.
bool readColumn(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT sqlType, bool wide, std::vector<char> &chunk,
                QVariant &value, Diagnostics &diag)
{
    const bool binary = isBinaryType(sqlType);
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : (wide ? SQL_C_WCHAR : SQL_C_CHAR);
    const int terminator = binary ? 0 : (wide ? 2 : 1);
    QByteArray data;
    QByteArrayView whole; // the column's bytes: in the chunk when one part held them, else in data
    SQLLEN offered = qMin(kFirstPartBytes, SQLLEN(chunk.size()));
    for (;; offered = SQLLEN(chunk.size())) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, cType, chunk.data(), offered, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!succeeded(rc)) {
            collectDiagnostics(SQL_HANDLE_STMT, stmt, wide, diag);
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            value = QVariant();
            return true;
        }
        const SQLLEN room = offered - terminator;
        SQLLEN got;
        if (indicator == SQL_NO_TOTAL || indicator > room)
            got = room - (wide ? room % 2 : 0); // the buffer is full
        else
            got = indicator;
        if (rc == SQL_SUCCESS && data.isEmpty()) {
            if (got > 0)
                whole = QByteArrayView(chunk.data(), got); // the only part: no copy
            break;
        }
        data.append(chunk.data(), int(got));
        whole = data;
        if (rc == SQL_SUCCESS)
            break; // the last part
    }
    value = valueOf(whole, sqlType, wide);
    return true;
}

// Rows a block fetch takes at a time, and the most room it gives a value.
constexpr SQLULEN kBlockRows = 256;
constexpr SQLLEN kMostBlockValueBytes = 2048;

// The rest of the statement's current result in blocks of rows, each value in room bound for it: one
// call per block instead of one per value. Only for values that come in a room of known size (in
// characters of the declared size, which a driver that does not hold values to it may pass): false,
// with nothing taken, when a column has none or a value does not fit; the statement is then run
// again and read value by value.
bool readBlocks(SQLHSTMT stmt, const std::vector<SQLSMALLINT> &types, const std::vector<SQLULEN> &sizes,
                SqlResultSet &set)
{
    const size_t columns = types.size();
    std::vector<SQLLEN> widths(columns);
    for (size_t c = 0; c < columns; ++c) {
        // UTF-8 takes up to four bytes a character; whole numbers come as text as well (no conversion
        // of the driver's that could refuse one).
        const SQLLEN width = isIntegerType(types[c]) || isFloatType(types[c]) || isDateTimeType(types[c])
                                 ? 64
                                 : SQLLEN(sizes[c]) * 4 + 1;
        if (isBinaryType(types[c]) || sizes[c] == 0 || width > kMostBlockValueBytes)
            return false;
        widths[c] = width;
    }
    std::vector<std::vector<char>> buffers(columns);
    std::vector<std::vector<SQLLEN>> indicators(columns, std::vector<SQLLEN>(kBlockRows));
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (!succeeded(
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows), 0)) ||
        !succeeded(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)))
        return false;
    for (size_t c = 0; c < columns; ++c) {
        buffers[c].resize(size_t(widths[c]) * kBlockRows);
        if (!succeeded(SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, buffers[c].data(), widths[c],
                                  indicators[c].data())))
            return false;
    }
    QList<QVariantList> rows;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (rc != SQL_SUCCESS) // an error, or a value cut short
            return false;
        for (SQLULEN r = 0; r < fetched; ++r) {
            QVariantList row;
            row.reserve(qsizetype(columns));
            for (size_t c = 0; c < columns; ++c) {
                const SQLLEN got = indicators[c][r];
                if (got == SQL_NULL_DATA) {
                    row << QVariant();
                    continue;
                }
                if (got < 0 || got >= widths[c])
                    return false;
                row << valueOf(QByteArrayView(buffers[c].data() + r * size_t(widths[c]), got), types[c],
                               false);
            }
            rows << std::move(row);
        }
    }
    set.rows = std::move(rows);
    return true;
}

// The columns and rows of the statement's current result. maxRows limits the rows kept; the rest
// is still read, so the statement reaches its end. With blocks, a result of short values is read a
// block of rows at a time (readBlocks); *again is set when it must be run again and read value by value.
SqlResultSet readResultSet(SQLHSTMT stmt, SQLSMALLINT columnCount, bool wide, int maxRows, Diagnostics &diag,
                           bool blocks = false, bool *again = nullptr)
{
    SqlResultSet set;
    std::vector<SQLSMALLINT> types(static_cast<size_t>(columnCount));
    std::vector<SQLULEN> sizes(static_cast<size_t>(columnCount));
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columnCount); ++c) {
        SqlColumn column;
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (wide) {
            SQLWCHAR name[256] = {};
            SQLDescribeColW(stmt, c, name, 256, &nameLength, &type, &size, &digits, &nullable);
            column.name =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(name), qMin<int>(nameLength, 255));
        } else {
            SQLCHAR name[512] = {};
            SQLDescribeCol(stmt, c, name, 512, &nameLength, &type, &size, &digits, &nullable);
            column.name = QString::fromUtf8(reinterpret_cast<const char *>(name), qMin<int>(nameLength, 511));
        }
        column.sqlType = type;
        types[size_t(c - 1)] = type;
        sizes[size_t(c - 1)] = size;
        set.columns << column;
    }
    if (blocks && !wide && maxRows < 0) {
        if (!readBlocks(stmt, types, sizes, set))
            *again = true;
        return set;
    }
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
        const SQLRETURN fetch = SQLFetch(stmt);
        if (fetch == SQL_NO_DATA)
            break;
        if (!succeeded(fetch)) {
            collectDiagnostics(SQL_HANDLE_STMT, stmt, wide, diag);
            break;
        }
        if (maxRows >= 0 && set.rows.size() >= maxRows)
            continue;
        QVariantList row;
        row.reserve(columnCount);
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columnCount); ++c) {
            QVariant value;
            if (!readColumn(stmt, c, types[size_t(c - 1)], wide, chunk, value, diag))
                break;
            row << value;
        }
        if (row.size() != columnCount)
            break;
        set.rows << row;
    }
    return set;
}

// Keeps the bound values alive until the statement has run.
struct BoundParameter
{
    QByteArray data;
    SQL_TIMESTAMP_STRUCT timestamp{};
    qlonglong integer = 0;
    double real = 0;
    SQLLEN indicator = 0;
};

// Binds one value as the parameter of that number; b keeps what the driver reads until the statement
// has run.
bool bindParameter(SQLHSTMT stmt, SQLUSMALLINT number, const QVariant &v, bool wide, BoundParameter &b,
                   Diagnostics &diag)
{
    SQLRETURN rc;
    const int typeId = v.isValid() ? v.typeId() : QMetaType::UnknownType;
    if (v.isNull() && typeId != QMetaType::QString && typeId != QMetaType::QByteArray) {
        b.indicator = SQL_NULL_DATA;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                              &b.indicator);
    } else if (typeId == QMetaType::Int || typeId == QMetaType::LongLong || typeId == QMetaType::UInt ||
               typeId == QMetaType::Bool || typeId == QMetaType::Short || typeId == QMetaType::UShort) {
        b.integer = v.toLongLong();
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0,
                              nullptr);
    } else if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        b.real = v.toDouble();
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.real, 0,
                              nullptr);
    } else if (typeId == QMetaType::QDateTime || typeId == QMetaType::QDate) {
        const QDateTime when = v.toDateTime();
        const QDate d = when.date();
        const QTime t = when.time();
        b.timestamp.year = SQLSMALLINT(d.year());
        b.timestamp.month = SQLUSMALLINT(d.month());
        b.timestamp.day = SQLUSMALLINT(d.day());
        b.timestamp.hour = SQLUSMALLINT(t.hour());
        b.timestamp.minute = SQLUSMALLINT(t.minute());
        b.timestamp.second = SQLUSMALLINT(t.second());
        b.timestamp.fraction = SQLUINTEGER(t.msec()) * 1000000u;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                              &b.timestamp, sizeof(b.timestamp), nullptr);
    } else if (typeId == QMetaType::QByteArray) {
        b.data = v.toByteArray();
        b.indicator = SQLLEN(b.data.size());
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY,
                              b.data.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY,
                              SQLULEN(qMax<qsizetype>(b.data.size(), 1)), 0, b.data.data(), b.indicator,
                              &b.indicator);
    } else if (!wide) {
        // A long text of a list document is UTF-8 already: it goes in as it stands. The array ends
        // in the zero the driver may look for (a QByteArray of its own always does).
        b.data = typeId == qMetaTypeId<LazyText>() ? v.value<LazyText>().utf8() : v.toString().toUtf8();
        b.indicator = SQLLEN(b.data.size());
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                              b.indicator > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                              SQLULEN(qMax<SQLLEN>(b.indicator, 1)), 0,
                              const_cast<char *>(b.data.constData()), b.indicator + 1, &b.indicator);
    } else {
        const QString text = v.toString();
        b.data = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        b.data.append(2, '\0');
        b.indicator = SQLLEN(text.size() * 2);
        rc = SQLBindParameter(
            stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
            SQLULEN(qMax<qsizetype>(text.size(), 1)), 0, b.data.data(), SQLLEN(b.data.size()), &b.indicator);
    }
    if (!succeeded(rc)) {
        collectDiagnostics(SQL_HANDLE_STMT, stmt, wide, diag);
        if (diag.errors.isEmpty())
            diag.errors << QStringLiteral("Parameter %1 could not be bound").arg(number);
        return false;
    }
    return true;
}

// Binds the values of the rows given, one row after the other: of each row the values at the
// indexes picked, or all of them when none are.
bool bindParameters(SQLHSTMT stmt, std::span<const QVariantList> rows, std::span<const int> picked, bool wide,
                    std::vector<BoundParameter> &bound, Diagnostics &diag)
{
    size_t count = 0;
    for (const QVariantList &row : rows)
        count += picked.empty() ? size_t(row.size()) : picked.size();
    bound.resize(count);
    SQLUSMALLINT number = 0;
    const auto bind = [&](const QVariant &v) {
        ++number;
        return bindParameter(stmt, number, v, wide, bound[number - 1], diag);
    };
    for (const QVariantList &row : rows) {
        if (picked.empty()) {
            for (const QVariant &v : row)
                if (!bind(v))
                    return false;
        } else {
            for (const int at : picked)
                if (!bind(row.at(at)))
                    return false;
        }
    }
    return true;
}

// Takes what a statement that ran answered (rc) into outcome.
void takeResults(SQLHSTMT stmt, SQLRETURN rc, bool wide, int maxRows, SqlOutcome &outcome, Diagnostics &diag,
                 bool blocks = false, bool *again = nullptr)
{
    // A searched update or delete that meets no row ends at once with "no data": it affected 0.
    if (rc == SQL_NO_DATA)
        outcome.rowsAffected = 0;
    // Walk every result of the batch: each statement reports here, errors included, and a
    // statement after a failing one still runs.
    int quietErrors = 0;
    while (rc != SQL_NO_DATA && rc != SQL_INVALID_HANDLE && quietErrors < 2) {
        if (rc == SQL_NEED_DATA || rc == SQL_STILL_EXECUTING)
            break;
        const int errorsBefore = diag.errors.size();
        if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR)
            collectDiagnostics(SQL_HANDLE_STMT, stmt, wide, diag);
        if (rc == SQL_ERROR && diag.errors.size() == errorsBefore) {
            diag.errors << QStringLiteral("The statement failed.");
            ++quietErrors; // an error without a record of its own: do not loop on it
        }
        if (diag.linkLost)
            break;
        if (succeeded(rc)) {
            SQLSMALLINT columnCount = 0;
            SQLNumResultCols(stmt, &columnCount);
            if (columnCount > 0) {
                outcome.resultSets << readResultSet(stmt, columnCount, wide, maxRows, diag, blocks, again);
                if (again && *again)
                    return;
            } else {
                SQLLEN count = -1;
                if (succeeded(SQLRowCount(stmt, &count)) && count >= 0)
                    outcome.rowsAffected = count;
            }
        }
        rc = SQLMoreResults(stmt);
    }
}

// A statement handle for one request, forward-only and read-only: no server cursor, so DDL and
// batches of several statements run. Null when none can be made.
SQLHSTMT newStatement(SQLHDBC dbc)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return SQL_NULL_HSTMT;
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    return stmt;
}

// Takes the database file's written pages to the disk on a thread of its own while statements go on
// writing, so that the commit, which waits until they are all there, finds most of them there already.
class WriteBackAhead
{
public:
    explicit WriteBackAhead(std::string file) : FFile(std::move(file)), FThread([this] { run(); }) {}
    ~WriteBackAhead()
    {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    void written()
    {
        {
            const std::lock_guard lock(FMutex);
            FWritten = true;
        }
        FChanged.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            FChanged.wait(lock, [this] { return FStop || FWritten; });
            if (FStop)
                return;
            FWritten = false;
            lock.unlock();
            platform::startWriteBack(FFile);
            lock.lock();
        }
    }
    const std::string FFile;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FWritten = false;
    bool FStop = false;
    std::thread FThread;
};

} // namespace

int SqlResultSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

struct DbConnection::Handles
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool wide = true;
    bool connected = false;

    ~Handles() { release(); }
    void release()
    {
        if (dbc != SQL_NULL_HDBC) {
            if (connected)
                SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        env = SQL_NULL_HENV;
        dbc = SQL_NULL_HDBC;
        connected = false;
    }
};

DbConnection::DbConnection() : FHandles(std::make_unique<Handles>()) {}

DbConnection::~DbConnection() = default;

const SqlDialect &DbConnection::dialect() const
{
    return SqlDialect::forEngine(FProfile.engine);
}

bool DbConnection::isConnected() const
{
    return FHandles->connected && !FLost;
}

void DbConnection::close()
{
    FHandles->release();
    FLost = false;
    FInTransaction = false;
}

bool DbConnection::beginTransaction()
{
    if (!isConnected()) {
        FLastError = QStringLiteral("Not connected to the database.");
        return false;
    }
    if (FInTransaction)
        return true;
    if (!succeeded(SQLSetConnectAttr(FHandles->dbc, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
        Diagnostics diag;
        collectDiagnostics(SQL_HANDLE_DBC, FHandles->dbc, FHandles->wide, diag);
        FLastError = diag.errors.join(QLatin1Char('\n'));
        return false;
    }
    FInTransaction = true;
    return true;
}

bool DbConnection::commit()
{
    return endTransaction(true);
}

bool DbConnection::rollback()
{
    return endTransaction(false);
}

bool DbConnection::endTransaction(bool commitWork)
{
    if (!FInTransaction)
        return true;
    FInTransaction = false;
    if (!FHandles->connected)
        return false;
    Diagnostics diag;
    const bool ended = succeeded(
        SQLEndTran(SQL_HANDLE_DBC, FHandles->dbc, SQLSMALLINT(commitWork ? SQL_COMMIT : SQL_ROLLBACK)));
    if (!ended)
        collectDiagnostics(SQL_HANDLE_DBC, FHandles->dbc, FHandles->wide, diag);
    SQLSetConnectAttr(FHandles->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!ended)
        FLastError = diag.errors.join(QLatin1Char('\n'));
    return ended;
}

bool DbConnection::reconnect()
{
    if (isConnected())
        return true;
    return open(FProfile);
}

bool DbConnection::open(const ConnectionProfile &profile)
{
    close();
    FProfile = profile;
    FLastError.clear();
    Handles &h = *FHandles;
    h.wide = profile.engine != DbEngine::SQLite;

    auto fail = [this, &h](const QString &message) {
        QString text = message.isEmpty() ? QStringLiteral("The connection could not be opened.") : message;
        // Should a driver ever echo the password, it does not reach the message (a very short one
        // would only garble the text, and says nothing on its own).
        if (FProfile.password.size() >= 4)
            text.replace(FProfile.password, QStringLiteral("***"));
        FLastError = text;
        h.release();
        return false;
    };

    if (profile.engine == DbEngine::SQLite) {
        if (profile.database.isEmpty())
            return fail(QStringLiteral("No SQLite database file is named in the connection profile."));
        if (!QFileInfo(profile.database).isFile())
            return fail(QStringLiteral("SQLite database file not found: ") + profile.database);
        // Every connection of ours stays on one thread at a time.
        platform::tuneSharedSqliteLibrary();
    }

    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env)))
        return fail(QStringLiteral("The ODBC environment could not be created."));
    SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc)))
        return fail(QStringLiteral("The ODBC connection could not be created."));
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    SQLSetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds),
                      0);

    const QString text = buildConnectionString(profile, kOdbcPlatform);
    SQLRETURN rc;
    if (h.wide) {
        // The length is passed, so no terminating zero reaches the driver as part of a value.
        rc = SQLDriverConnectW(h.dbc, nullptr,
                               const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16())),
                               SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    } else {
        QByteArray bytes = text.toUtf8();
        rc = SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR *>(bytes.data()),
                              SQLSMALLINT(bytes.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    if (!succeeded(rc)) {
        Diagnostics diag;
        collectDiagnostics(SQL_HANDLE_DBC, h.dbc, h.wide, diag);
        return fail((diag.errors + diag.infos).join(QLatin1Char('\n')));
    }
    h.connected = true;

    // Two settings for large working tables; the attached database takes both over.
    // - Deleted rows are freed without overwriting them first (where the library's build does that by
    //   default): emptying the working table of a large list would otherwise write it all again.
    // - Pages are read through a memory map instead of one read call per page: a check with many new
    //   entries reads the working table's tens of megabytes several times (emptying, cleaning, the
    //   pending rows). The mapped pages are the file's cache: they count in the resident size, but the
    //   system can drop them at any time.
    // Both are tuning only: where the driver refuses them, the database works as before.
    if (profile.engine == DbEngine::SQLite) {
        std::ignore = execute(QStringLiteral("PRAGMA secure_delete = FAST"));
        std::ignore = execute(QStringLiteral("PRAGMA mmap_size = 268435456"));
    }
    if (profile.engine == DbEngine::SQLite && !profile.m47Database.isEmpty()) {
        if (!QFileInfo(profile.m47Database).isFile())
            return fail(QStringLiteral("SQLite database file not found: ") + profile.m47Database);
        const SqlOutcome attach =
            execute(QStringLiteral("ATTACH DATABASE ? AS m47"),
                    {QString::fromStdString(platform::driverFilePath(profile.m47Database.toStdString()))});
        if (!attach.ok())
            return fail(attach.error());
    }
    if (FAfterConnect)
        FAfterConnect();
    return true;
}

SqlOutcome DbConnection::execute(const QString &sql, const QVariantList &params, int maxRows)
{
    ++FRequestCount;
    // The SQLite driver takes one statement per call: the statements of a batch run one by one, and
    // like on SQL Server a failing statement does not stop the ones after it.
    if (FProfile.engine == DbEngine::SQLite && params.isEmpty()) {
        const QStringList statements = SplitSqlStatements(sql);
        if (statements.size() > 1) {
            SqlOutcome all;
            QStringList errors;
            for (const QString &statement : statements) {
                const SqlOutcome one = executeStatement(statement, {}, maxRows);
                all.messages << one.messages;
                all.resultSets << one.resultSets;
                if (one.rowsAffected >= 0)
                    all.rowsAffected = one.rowsAffected;
                if (!one.ok())
                    errors << one.error();
                if (!isConnected())
                    break;
            }
            if (!errors.isEmpty())
                all.fail(errors.join(QLatin1Char('\n')));
            return all;
        }
    }
    return executeStatement(sql, params, maxRows);
}

SqlOutcome DbConnection::executeStatement(const QString &sql, const QVariantList &params, int maxRows,
                                          bool inBlocks)
{
    SqlOutcome outcome;
    Handles &h = *FHandles;
    if (!isConnected()) {
        outcome.fail(QStringLiteral("Not connected to the database."));
        return outcome;
    }
    const SQLHSTMT stmt = newStatement(h.dbc);
    if (stmt == SQL_NULL_HSTMT) {
        outcome.fail(QStringLiteral("The statement could not be created."));
        return outcome;
    }

    Diagnostics diag;
    std::vector<BoundParameter> bound;
    if (bindParameters(stmt, std::span(&params, 1), {}, h.wide, bound, diag)) {
        SQLRETURN rc;
        if (h.wide) {
            rc = SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(sql.utf16())),
                                SQLINTEGER(sql.size()));
        } else {
            QByteArray bytes = sql.toUtf8();
            rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(bytes.data()), SQLINTEGER(bytes.size()));
        }
        // The SQLite driver's results come a block of rows at a time where their values are short; a
        // query (which can run twice) whose values do not fit is run again and read value by value.
        const bool blocks = inBlocks && FProfile.engine == DbEngine::SQLite && !h.wide &&
                            sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
        bool again = false;
        takeResults(stmt, rc, h.wide, maxRows, outcome, diag, blocks, &again);
        if (again) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return executeStatement(sql, params, maxRows, false);
        }
        if (diag.linkLost)
            FLost = true;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    outcome.messages = diag.infos;
    if (!diag.errors.isEmpty()) {
        outcome.fail(diag.errors.join(QLatin1Char('\n')));
    }
    return outcome;
}

Status DbConnection::executeEach(const QString &sql, const QList<QVariantList> &paramSets)
{
    return executeEach(sql, std::span(paramSets.constData(), size_t(paramSets.size())), 1);
}

Status DbConnection::executeEach(const QString &sql, std::span<const QVariantList> rows, qsizetype rowsPerSet,
                                 std::span<const int> picked)
{
    rowsPerSet = qMax<qsizetype>(1, rowsPerSet);
    const qsizetype sets = (qsizetype(rows.size()) + rowsPerSet - 1) / rowsPerSet;
    const auto setAt = [&](qsizetype i) {
        const size_t from = size_t(i * rowsPerSet);
        return rows.subspan(from, qMin(size_t(rowsPerSet), rows.size() - from));
    };
    // The SQLite driver reads a statement's text anew on every direct call (for its parameters), which
    // costs a statement of many rows more than running it: there it is prepared once. (SQLite itself
    // still compiles it for every run: the driver prepares it again at each execute.) Other engines
    // keep their plans themselves.
    if (FProfile.engine != DbEngine::SQLite || sets < 2) {
        for (qsizetype i = 0; i < sets; ++i) {
            QVariantList params;
            for (const QVariantList &row : setAt(i)) {
                if (picked.empty())
                    params << row;
                else
                    for (const int at : picked)
                        params << row.at(at);
            }
            if (const SqlOutcome one = execute(sql, params); !one.ok())
                return Failure{one.error()};
        }
        return {};
    }
    Handles &h = *FHandles;
    if (!isConnected())
        return Failure{QStringLiteral("Not connected to the database.")};
    const SQLHSTMT stmt = newStatement(h.dbc);
    if (stmt == SQL_NULL_HSTMT)
        return Failure{QStringLiteral("The statement could not be created.")};
    Diagnostics diag;
    QByteArray narrow = h.wide ? QByteArray() : sql.toUtf8();
    const SQLRETURN prepared =
        h.wide ? SQLPrepareW(stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(sql.utf16())),
                             SQLINTEGER(sql.size()))
               : SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(narrow.data()), SQLINTEGER(narrow.size()));
    if (!succeeded(prepared))
        collectDiagnostics(SQL_HANDLE_STMT, stmt, h.wide, diag);
    WriteBackAhead writeBack(FProfile.database.toStdString());
    for (qsizetype i = 0; succeeded(prepared) && i < sets && diag.errors.isEmpty(); ++i) {
        ++FRequestCount;
        std::vector<BoundParameter> bound; // alive until the statement has run
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        if (!bindParameters(stmt, setAt(i), picked, h.wide, bound, diag))
            break;
        SqlOutcome one;
        takeResults(stmt, SQLExecute(stmt), h.wide, 0, one, diag);
        SQLFreeStmt(stmt, SQL_CLOSE);
        writeBack.written();
        if (diag.linkLost)
            break;
    }
    if (diag.linkLost)
        FLost = true;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (diag.errors.isEmpty() && !succeeded(prepared))
        diag.errors << QStringLiteral("The statement could not be prepared.");
    if (!diag.errors.isEmpty())
        return Failure{diag.errors.join(QLatin1Char('\n'))};
    return {};
}

QString DbConnection::quoteName(const QString &name) const
{
    return dialect().quoteName(name);
}
