// neb-sample-db: makes a sample NEB database (SQLite) in a folder, with the INI file that connects
// to it, for the demo and for trying the updater without a SQL Server.
#include "sampledb/NebSampleDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

// Exits with 0 on success, 1 when the database cannot be made and 2 unless exactly one folder is
// given.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a sample NEB database (SQLite) and its neb.ini."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The NEB program folder."));
    const QCommandLineOption m47(QStringLiteral("m47"),
                                 QStringLiteral("Add the schema m47 (a second file)."));
    const QCommandLineOption version(QStringLiteral("dbversion"), QStringLiteral("The database version."),
                                     QStringLiteral("version"), QStringLiteral("5.1"));
    const QCommandLineOption noIni(QStringLiteral("no-ini"), QStringLiteral("Do not write neb.ini."));
    parser.addOptions({m47, version, noIni});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString folder = QDir(parser.positionalArguments().first()).absolutePath();
    // Makes missing parent folders as well. If that fails, create() reports it, because it cannot
    // open the database file there.
    QDir().mkpath(folder);
    // Only the m47 choice and the version come from the command line; the working table, the log
    // table and their start-up columns keep their defaults, which include them all.
    NebDatabaseOptions options;
    options.withM47 = parser.isSet(m47);
    options.dbVersion = parser.value(version);
    QString error;
    if (!NebSampleDatabase::create(folder, options, &error)) {
        std::fprintf(stderr, "neb-sample-db: %s\n", qPrintable(error));
        return 1;
    }
    // Written only after the database was made, so a failed run leaves an existing neb.ini as it
    // was. With --no-ini it is not touched either.
    if (!parser.isSet(noIni))
        NebSampleDatabase::writeIni(QDir(folder).absoluteFilePath(QStringLiteral("neb.ini")),
                                    options.withM47);
    std::printf("%s\n", qPrintable(QDir(folder).absoluteFilePath(NebSampleDatabase::kDatabaseFile)));
    return 0;
}
