// A host ODBC driver for the tests under Wine, registered in their private odbcinst.ini under the name
// the Windows programs ask for ("ODBC Driver 17 for SQL Server"). It hands every call on to FreeTDS and
// changes one thing: the server as Microsoft's drivers take it, "Server=tcp:HOST,PORT", which FreeTDS
// cannot read, becomes "Server=HOST;Port=PORT". The programs' connection text stays as it ships.
// Tests only; never part of what is installed.
//
// Every other function is a jump to FreeTDS's own, whatever its signature: the driver manager sees
// exactly the functions FreeTDS has and FreeTDS gets the handles it made itself. x86-64 ELF only.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef NEB_FREETDS_DRIVER
#error "NEB_FREETDS_DRIVER must name FreeTDS's ODBC driver (libtdsodbc.so)"
#endif

using SQLRETURN = short;
using SQLSMALLINT = short;
using SQLUSMALLINT = unsigned short;
using SQLWCHAR = unsigned short;
using SQLCHAR = unsigned char;
using SQLHDBC = void *;
using SQLHWND = void *;
constexpr SQLSMALLINT kNts = -3; // SQL_NTS

// The functions handed on unchanged (FreeTDS's exports, less the two connect calls below).
#define NEB_FORWARDED(X)                                                                                    \
    X(SQLAllocConnect) X(SQLAllocEnv) X(SQLAllocHandle) X(SQLAllocStmt) X(SQLBindCol) X(SQLBindParam)      \
    X(SQLBindParameter) X(SQLCancel) X(SQLCloseCursor) X(SQLColAttribute) X(SQLColAttributeW)              \
    X(SQLColAttributes) X(SQLColumnPrivileges) X(SQLColumnPrivilegesW) X(SQLColumns) X(SQLColumnsW)        \
    X(SQLConnect) X(SQLConnectW) X(SQLCopyDesc) X(SQLDescribeCol) X(SQLDescribeColW) X(SQLDisconnect)      \
    X(SQLEndTran) X(SQLError) X(SQLErrorW) X(SQLExecDirect) X(SQLExecDirectW) X(SQLExecute)                \
    X(SQLExtendedFetch) X(SQLFetch) X(SQLFetchScroll) X(SQLForeignKeys) X(SQLForeignKeysW)                 \
    X(SQLFreeConnect) X(SQLFreeEnv) X(SQLFreeHandle) X(SQLFreeStmt) X(SQLGetConnectAttr)                   \
    X(SQLGetConnectAttrW) X(SQLGetConnectOption) X(SQLGetConnectOptionW) X(SQLGetCursorName)               \
    X(SQLGetCursorNameW) X(SQLGetData) X(SQLGetDescField) X(SQLGetDescFieldW) X(SQLGetDescRec)             \
    X(SQLGetDescRecW) X(SQLGetDiagField) X(SQLGetDiagFieldW) X(SQLGetDiagRec) X(SQLGetDiagRecW)            \
    X(SQLGetEnvAttr) X(SQLGetFunctions) X(SQLGetInfo) X(SQLGetInfoW) X(SQLGetStmtAttr) X(SQLGetStmtAttrW)  \
    X(SQLGetStmtOption) X(SQLGetTypeInfo) X(SQLGetTypeInfoW) X(SQLMoreResults) X(SQLNativeSql)             \
    X(SQLNativeSqlW) X(SQLNumParams) X(SQLNumResultCols) X(SQLParamData) X(SQLParamOptions) X(SQLPrepare)  \
    X(SQLPrepareW) X(SQLPrimaryKeys) X(SQLPrimaryKeysW) X(SQLProcedureColumns) X(SQLProcedureColumnsW)     \
    X(SQLProcedures) X(SQLProceduresW) X(SQLPutData) X(SQLRowCount) X(SQLSetConnectAttr)                   \
    X(SQLSetConnectAttrW) X(SQLSetConnectOption) X(SQLSetConnectOptionW) X(SQLSetCursorName)               \
    X(SQLSetCursorNameW) X(SQLSetDescField) X(SQLSetDescFieldW) X(SQLSetDescRec) X(SQLSetEnvAttr)          \
    X(SQLSetParam) X(SQLSetPos) X(SQLSetScrollOptions) X(SQLSetStmtAttr) X(SQLSetStmtAttrW)                \
    X(SQLSetStmtOption) X(SQLSpecialColumns) X(SQLSpecialColumnsW) X(SQLStatistics) X(SQLStatisticsW)      \
    X(SQLTablePrivileges) X(SQLTablePrivilegesW) X(SQLTables) X(SQLTablesW) X(SQLTransact)

extern "C" {
// The address each jump goes to; filled in when the library is loaded.
#define NEB_TARGET(name) __attribute__((visibility("hidden"))) void *target_##name = nullptr;
NEB_FORWARDED(NEB_TARGET)
}

#define NEB_JUMP(name)                                                                                      \
    __asm__(".text\n.globl " #name "\n.type " #name ",@function\n" #name ":\n\tjmp *target_" #name          \
            "(%rip)\n.size " #name ",.-" #name "\n");
NEB_FORWARDED(NEB_JUMP)

namespace {

void *freetds()
{
    static void *library = [] {
        void *handle = dlopen(NEB_FREETDS_DRIVER, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "sqlserver_odbc_shim: %s\n", dlerror());
            std::abort();
        }
        return handle;
    }();
    return library;
}

void *resolve(const char *name)
{
    void *address = dlsym(freetds(), name);
    if (!address) {
        std::fprintf(stderr, "sqlserver_odbc_shim: FreeTDS has no %s\n", name);
        std::abort();
    }
    return address;
}

__attribute__((constructor)) void resolveTargets()
{
#define NEB_RESOLVE(name) target_##name = resolve(#name);
    NEB_FORWARDED(NEB_RESOLVE)
}

// "Server=tcp:HOST,PORT" (the value braced or not) as FreeTDS takes it; any other text as it is.
template <typename Char>
std::basic_string<Char> rewrite(const std::basic_string<Char> &text)
{
    const auto lower = [](Char c) { return c >= 'A' && c <= 'Z' ? Char(c - 'A' + 'a') : c; };
    std::basic_string<Char> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(Char(';'), at);
        if (end == std::basic_string<Char>::npos)
            end = text.size();
        std::basic_string<Char> pair = text.substr(at, end - at);
        static const char key[] = "server=";
        bool isServer = pair.size() > sizeof key - 1;
        for (std::size_t i = 0; isServer && i < sizeof key - 1; ++i)
            isServer = lower(pair[i]) == Char(key[i]);
        std::basic_string<Char> value = isServer ? pair.substr(sizeof key - 1) : std::basic_string<Char>();
        if (value.size() > 2 && value.front() == Char('{') && value.back() == Char('}'))
            value = value.substr(1, value.size() - 2);
        const std::size_t comma = value.find(Char(','));
        if (value.size() > 4 && lower(value[0]) == Char('t') && lower(value[1]) == Char('c') &&
            lower(value[2]) == Char('p') && value[3] == Char(':') && comma != std::basic_string<Char>::npos) {
            static const char port[] = ";Port=";
            pair = std::basic_string<Char>(pair.begin(), pair.begin() + (sizeof key - 1)) +
                   value.substr(4, comma - 4) + std::basic_string<Char>(port, port + sizeof port - 1) +
                   value.substr(comma + 1);
        }
        out += pair;
        if (end < text.size())
            out += Char(';');
        at = end + 1;
    }
    return out;
}

template <typename Char>
std::basic_string<Char> given(const Char *text, SQLSMALLINT length)
{
    if (!text)
        return {};
    if (length != kNts)
        return std::basic_string<Char>(text, std::size_t(length < 0 ? 0 : length));
    std::size_t n = 0;
    while (text[n])
        ++n;
    return std::basic_string<Char>(text, n);
}

// FreeTDS's connect call of that name, given the connection text as Microsoft's drivers take it.
// Char: the text's characters; Sql: the driver API's type for them.
template <typename Char, typename Sql>
SQLRETURN driverConnect(const char *name, SQLHDBC dbc, SQLHWND window, Sql *in, SQLSMALLINT inLength, Sql *out,
                        SQLSMALLINT outSize, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    using Real = SQLRETURN (*)(SQLHDBC, SQLHWND, Sql *, SQLSMALLINT, Sql *, SQLSMALLINT, SQLSMALLINT *,
                               SQLUSMALLINT);
    const auto real = reinterpret_cast<Real>(resolve(name));
    if (!in)
        return real(dbc, window, in, inLength, out, outSize, outLength, completion);
    std::basic_string<Char> text = rewrite(given(reinterpret_cast<const Char *>(in), inLength));
    return real(dbc, window, reinterpret_cast<Sql *>(text.data()), kNts, out, outSize, outLength, completion);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) SQLRETURN SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR *in,
                                                                  SQLSMALLINT inLength, SQLCHAR *out,
                                                                  SQLSMALLINT outSize, SQLSMALLINT *outLength,
                                                                  SQLUSMALLINT completion)
{
    return driverConnect<char>("SQLDriverConnect", dbc, window, in, inLength, out, outSize, outLength, completion);
}

__attribute__((visibility("default"))) SQLRETURN SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR *in,
                                                                   SQLSMALLINT inLength, SQLWCHAR *out,
                                                                   SQLSMALLINT outSize, SQLSMALLINT *outLength,
                                                                   SQLUSMALLINT completion)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");
    return driverConnect<char16_t>("SQLDriverConnectW", dbc, window, in, inLength, out, outSize, outLength,
                                   completion);
}

} // extern "C"
