// Loads a generated structure list of about 50 MB into the in-memory table and compares the time
// with xmllint's streaming parse of the same file, in the same run.
//   list_load [megabytes [file]]   (the list is written to file when given, else to a temporary folder)
#include "BestOf.h"
#include "table/AdoXml.h"
#include "net/UpdateLists.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Each field is computed from the id alone, so the same target gives the same rows on every run.
// Rows are added until the running estimate reaches the target, so the last one may pass it.
MemTable generateList(qint64 targetBytes)
{
    MemTable t;
    t.setFields(structureListFields());
    const char types[] = {'F', 'T', 'V', 'P', 'D', '1'};
    const QDateTime base(QDate(2019, 1, 1), QTime(8, 0));
    qint64 bytes = 0;
    for (int id = 1; bytes < targetBytes; ++id) {
        QString sql =
            QStringLiteral("IF OBJECT_ID('dbo.fn_%1') IS NOT NULL DROP FUNCTION dbo.fn_%1\r\nGO\r\n").arg(id);
        // Scripts run from 20 to 59 lines, so row sizes vary; the quotes, angle brackets and
        // ampersand make the XML writer escape and the reader unescape.
        for (int line = 0; line < 20 + id % 40; ++line)
            sql +=
                QStringLiteral(
                    "  select k.Nr, k.Name, 'Größe <%1> & \"Maß\"' as Text from Kunden k where k.Nr = %2\r\n")
                    .arg(line)
                    .arg(id);
        const QString description = QStringLiteral("Änderung %1 an Tabelle Kunden & Aufträge").arg(id);
        // For example, id 15 gets type P, schema m47, a hash text of H, 31 zeros and f, and a
        // refresh script, since 15 divides by both 5 and 3.
        t.appendRow(
            {id, 0, base.addSecs(qint64(id) * 3607).addMSecs(id % 1000),
             QStringLiteral("H%1").arg(id, 32, 16, QLatin1Char('0')), QString(QLatin1Char(types[id % 6])),
             id % 5 ? QStringLiteral("dbo") : QStringLiteral("m47"), description, sql,
             id % 3 ? QString() : QStringLiteral("exec sp_refreshview 'v_%1'").arg(id), QVariant(), 1});
        // Only an estimate: it counts UTF-16 units before escaping and encoding, plus a flat 200
        // per row. The caller corrects for the difference by scaling.
        bytes += sql.size() + description.size() + 200;
    }
    t.open();
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and so becomes 1, which keeps the target above
    // zero.
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QTemporaryDir dir;
    const QString path =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("dbupdatelist.xml"));
    {
        // Generate once, then again scaled so that the document comes out at the size asked for.
        const qint64 target = qint64(megabytes) * 1000 * 1000;
        QByteArray document;
        QString error = AdoXml::write(generateList(target), &document).error();
        // If a target of 50,000,000 gave 60,000,000 bytes, the second pass asks for 41,666,666.
        // The size test keeps the division from a zero divisor.
        if (error.isEmpty() && document.size() > 0)
            error = AdoXml::write(generateList(target * target / document.size()), &document).error();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "writing failed: %s\n", qPrintable(error));
            return 1;
        }
        // This QFile closes at the end of the block, which flushes it before the path is opened
        // again for reading.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
            return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // Read before the clock starts, so the load time holds no disk access, whereas xmllint opens
    // the file itself.
    const QByteArray document = file.readAll();
    int rows = 0;
    // Every run fills a fresh table, and destroying it counts towards the time too.
    const double loadMs = bestOfMs(3, [&] {
        MemTable table;
        const QString error = AdoXml::read(document, table).error();
        if (!error.isEmpty())
            std::fprintf(stderr, "reading failed: %s\n", qPrintable(error));
        rows = table.recordCount();
    });
    std::printf("list: %.1f MB, %d entries\n", document.size() / 1e6, rows);
    // Bytes / 1000 / ms equals MB/s: 50,000,000 bytes in 250 ms give 200.
    std::printf("load into the in-memory table: %.0f ms (%.0f MB/s)\n", loadMs,
                document.size() / 1e3 / loadMs);

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) {
        std::printf("xmllint not found: no comparison\n");
        return 0;
    }
    // The call waits for the process to end, so its start-up is part of the time.
    const double lintMs = bestOfMs(3, [&] {
        QProcess::execute(xmllint, {QStringLiteral("--stream"), QStringLiteral("--noout"), path});
    });
    std::printf("xmllint --stream --noout: %.0f ms\n", lintMs);
    // Below 1 means that the table load was the faster one.
    std::printf("ratio load / xmllint: %.2f\n", loadMs / lintMs);
    return 0;
}
