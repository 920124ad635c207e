/*
 * Turns a planned run into a commented SQL script and a SHA-256, reads the facts back out of such
 * a script, and names what differs between them and the plan of now. The writer script() and the
 * reader ReadPlanFacts() meet in the header lines, so their forms must change together.
 * PlanChanges() compares database and entries first and falls back on the SHA-256, which also
 * catches differences that no header line shows.
 */
#include "model/ApplyPlan.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

namespace {

const QString kShaLine = QStringLiteral("-- plan-sha256: ");
const QString kDatabaseLine = QStringLiteral("-- database: ");
// ReadPlanFacts() spells this prefix again inside its own pattern, so a change here has to be made
// there too.
const QString kEntryLine = QStringLiteral("-- entry ");

// One line of a comment: line breaks in a text (a description) would end the comment.
QString OneLine(const QString &text)
{
    return QString(text).replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
}

// A batch as the client runs it: SQLite statements end in ";".
QString Terminated(bool sqlServer, const QString &statement)
{
    const QString trimmed = statement.trimmed();
    // "GO" must stand alone on its line to be read as the batch separator, hence the line break
    // before it.
    if (sqlServer)
        return trimmed + QStringLiteral("\nGO\n");
    return trimmed.endsWith(u';') ? QString(trimmed + u'\n') : QString(trimmed + QStringLiteral(";\n"));
}

} // namespace

// The text it's becomes 'it''s', and N'it''s' for SQL Server, where the N keeps characters outside
// the database's code page.
QString SqlLiteral(bool sqlServer, const QString &text)
{
    const QString quoted = u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
    return sqlServer ? u'N' + quoted : quoted;
}

QString ApplyPlan::sha256() const
{
    // Each piece with its length before it: no two plans give the same bytes.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString &piece) {
        const QByteArray bytes = piece.toUtf8();
        // The length counts UTF-8 bytes, not characters. The pieces "ab" and "c" go in as
        // "2:ab1:c", while "a" and "bc" give "1:a2:bc".
        hash.addData(QByteArray(QByteArray::number(bytes.size()) + ':'));
        hash.addData(bytes);
    };
    add(database);
    // An entry's hash, schema, type and description are not added, so a change in one of them
    // alters the sum only where it shows in a statement.
    for (const PlannedEntry &entry : entries) {
        add(QString::number(entry.id));
        add(entry.inTransaction ? QStringLiteral("transaction") : QStringLiteral("journaled"));
        for (const QString &batch : entry.batches)
            add(batch);
        for (const QString &statement : entry.logStatements)
            add(statement);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString ApplyPlan::script(const QDateTime &made) const
{
    QString text = QStringLiteral("-- NEB structure update plan: what \"update-sql\" runs, in this order\n");
    text += kDatabaseLine + OneLine(database) + u'\n';
    text += QStringLiteral("-- list: ") +
            (listSerial > 0 ? QStringLiteral("signed, serial ") + QString::number(listSerial)
                            : QStringLiteral("unsigned")) +
            u'\n';
    for (const QString &option : options)
        text += QStringLiteral("-- option: ") + OneLine(option) + u'\n';
    text += QStringLiteral("-- made: ") + made.toString(Qt::ISODate) + u'\n';
    // The sum is taken over the plan's pieces, not over this text, so the time of making and the
    // options can differ without changing it.
    text += kShaLine + sha256() + u'\n';
    for (const PlannedEntry &entry : entries)
        text += kEntryLine + QString::number(entry.id) + u' ' + entry.hash + u' ' + entry.schema + u' ' +
                entry.type + u' ' + OneLine(entry.description) +
                (entry.inTransaction ? QString() : QStringLiteral(" (journaled)")) + u'\n';
    text += u'\n';
    if (!connectionSetup.isEmpty()) {
        text += QStringLiteral("-- the connection as the updater opens it\n");
        for (const QString &statement : connectionSetup)
            text += Terminated(sqlServer, statement);
        text += u'\n';
    }
    for (const PlannedEntry &entry : entries) {
        text += QStringLiteral("-- ") + QString::number(entry.id) + u' ' + OneLine(entry.description) +
                (entry.inTransaction
                     ? QStringLiteral(": in one transaction with its log row\n")
                     : QStringLiteral(": outside a transaction (its scripts commit themselves); the updater "
                                      "keeps it in its journal until its log row is written\n"));
        if (entry.inTransaction)
            text += Terminated(sqlServer, sqlServer ? QStringLiteral("BEGIN TRANSACTION") : QStringLiteral("BEGIN"));
        for (const QString &batch : entry.batches)
            text += Terminated(sqlServer, batch);
        // These stand before the COMMIT below, so a transactional entry's log row is committed
        // together with its changes.
        for (const QString &statement : entry.logStatements)
            text += Terminated(sqlServer, statement);
        if (entry.inTransaction)
            text += Terminated(sqlServer, sqlServer ? QStringLiteral("COMMIT TRANSACTION") : QStringLiteral("COMMIT"));
        text += u'\n';
    }
    return text;
}

Result<PlanFacts> ReadPlanFacts(const QString &text)
{
    PlanFacts facts;
    // "-- entry 12 ab34 dbo ..." gives the ID 12 and the hash "ab34". The hash may be empty: two
    // blanks after the ID still match.
    static const QRegularExpression entryLine(QStringLiteral("^-- entry (\\d+) (\\S*) "));
    for (const QString &line : text.split(u'\n')) {
        // A plan file saved with Windows line ends reads the same as one without.
        const QString trimmed = QString(line).remove(u'\r');
        if (trimmed.startsWith(kShaLine))
            facts.sha256 = trimmed.mid(kShaLine.size()).trimmed();
        else if (trimmed.startsWith(kDatabaseLine) && facts.database.isEmpty())
            facts.database = trimmed.mid(kDatabaseLine.size());
        else if (const QRegularExpressionMatch m = entryLine.match(trimmed); m.hasMatch())
            facts.entries.append({m.captured(1).toLongLong(), m.captured(2)});
        else if (!trimmed.startsWith(QLatin1String("--")) && !trimmed.trimmed().isEmpty())
            break; // the header ends where the statements begin
    }
    // A missing line leaves the sum empty, which fails here like a damaged one. Upper-case digits
    // fail too, since sha256() writes lower case.
    static const QRegularExpression sha(QStringLiteral("^[0-9a-f]{64}$"));
    if (!sha.match(facts.sha256).hasMatch())
        return Failure{QStringLiteral("it is not a plan written by \"nebupdate plan\" (no plan-sha256 line)")};
    return facts;
}

QStringList PlanChanges(const PlanFacts &approved, const ApplyPlan &now)
{
    QStringList changes;
    // The approved name went through OneLine() when it was written, so the present one must as
    // well, or a name with a line break would never match.
    if (approved.database != OneLine(now.database))
        changes << QStringLiteral("the plan is for another database (") + approved.database + u')';
    QHash<qint64, QString> before;
    for (const auto &[id, hash] : approved.entries)
        before.insert(id, hash);
    QHash<qint64, QString> after;
    for (const PlannedEntry &entry : now.entries)
        after.insert(entry.id, entry.hash);
    for (const PlannedEntry &entry : now.entries) {
        if (!before.contains(entry.id))
            changes << QStringLiteral("entry %1 (%2) was added").arg(entry.id).arg(entry.description);
        else if (before.value(entry.id) != entry.hash)
            changes << QStringLiteral("entry %1 (%2) has another hash").arg(entry.id).arg(entry.description);
    }
    for (const auto &[id, hash] : approved.entries)
        if (!after.contains(id))
            changes << QStringLiteral("entry %1 is no longer pending").arg(id);
    // Reached with the same IDs and hashes on both sides. The lookups above ignore order, so
    // entries that merely changed places are also noticed only here.
    if (changes.isEmpty() && approved.sha256 != now.sha256())
        changes << QStringLiteral("the statements differ (the database changed since the plan was made)");
    return changes;
}
