/*
 * Holds the SQL texts for the two engines and builds the script that adds missing columns to the
 * update tables. Both script forms walk the same column table and end each batch with a GO line,
 * so one runner can execute either.
 */
#include "db/SqlDialect.h"

#include "db/ConnectionProfile.h"

// Each SQL Server type must be a character type, because the script appends a COLLATE clause to
// it.
const StartupColumn kStartupColumns[6] = {
    {"_nebStrucUpdateLog", "sqlText", "[nvarchar] (max)", "NTEXT"},
    {"_nebStrucUpdateLog", "actBefore", "[nvarchar] (1000)", "NVARCHAR(1000)"},
    {"_nebStrucUpdateLog", "actAfter", "[nvarchar] (1000)", "NVARCHAR(1000)"},
    {"_nebStrucUpdateLog", "Description", "[nvarchar] (500)", "NVARCHAR(500)"},
    {"_nebStrucUpdate", "Hash", "[varchar] (50)", "VARCHAR(50)"},
    {"_nebStrucUpdate", "sqlSchema", "[varchar] (10)", "VARCHAR(10)"},
};

namespace {

QString sqlServerStartupScript()
{
    QString script;
    for (const StartupColumn &c : kStartupColumns) {
        const QString table = QLatin1String(c.table);
        const QString column = QLatin1String(c.column);
        // The test makes the script repeatable, since a column that exists skips its ALTER. NULL
        // lets the column be added to a table that already holds rows.
        script +=
            QStringLiteral(
                "if not exists (select column_name from information_schema.columns where table_name='") +
            table + QStringLiteral("' and column_name='") + column + QStringLiteral("')\n") +
            QStringLiteral("begin\n") + QStringLiteral("ALTER TABLE [dbo].[") + table +
            QStringLiteral("] ADD\n") + QStringLiteral("       [") + column + QStringLiteral("] ") +
            QLatin1String(c.sqlServerType) + QStringLiteral(" COLLATE Latin1_General_CI_AS NULL\n") +
            QStringLiteral("end\n") + QStringLiteral("GO\n");
    }
    return script;
}

} // namespace

const SqlDialect &SqlDialect::forEngine(DbEngine engine)
{
    // The values are positional and must follow the member order of SqlDialect; swapped texts
    // would still compile. Being static, both objects stay valid after the call, so the returned
    // reference can be kept.
    static const SqlDialect sqlServer{
        DbEngine::SqlServer,
        QStringLiteral("select max(dbversion) from setgeneral"),
        QStringLiteral("select count(*) from sys.schemas where name='m47'"),
        QStringLiteral("if @@trancount = 0 begin transaction"),
    };
    static const SqlDialect sqlite{
        DbEngine::SQLite,
        QStringLiteral("select max(dbversion) from setgeneral"),
        QStringLiteral("select count(*) from pragma_database_list where name='m47'"),
        QString(),
    };
    return engine == DbEngine::SQLite ? sqlite : sqlServer;
}

// Doubles the closing quote character inside the name so that it cannot end the name early: a]b
// becomes [a]]b], and on SQLite a"b becomes "a""b".
QString SqlDialect::quoteName(const QString &name) const
{
    if (engine == DbEngine::SQLite) {
        QString escaped = name;
        escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    QString escaped = name;
    escaped.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

QString SqlDialect::startupScript(const ColumnCheck &hasColumn) const
{
    if (engine != DbEngine::SQLite)
        return sqlServerStartupScript();
    QString script;
    for (const StartupColumn &c : kStartupColumns) {
        // The answer holds only for the moment of building; running the same script twice would
        // add the columns again and fail. With all six present the script is empty.
        if (hasColumn(QString::fromLatin1(c.table), QString::fromLatin1(c.column)))
            continue;
        // A missing table makes this batch fail, as it does on SQL Server.
        script += QStringLiteral("ALTER TABLE ") + quoteName(QLatin1String(c.table)) +
                  QStringLiteral(" ADD COLUMN ") + quoteName(QLatin1String(c.column)) + QLatin1Char(' ') +
                  QLatin1String(c.sqliteType) + QStringLiteral("\nGO\n");
    }
    return script;
}
