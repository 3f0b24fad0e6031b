/*
 * Re-checks finished copies against the SHA-256 recorded in each DVR's file catalogue table.
 * verifyCopies walks the given MACs (every MAC_TABLE entry, in MAC order, when none are given) and
 * selects each table's fully copied rows. For each row, check returns Missing, Unhashed, Changed
 * or Verified, and the result goes to the report callback at once. The database is only read.
 */
#include "backup/CopyVerification.h"

#include "backup/CatalogueTable.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"

#include <QCryptographicHash>
#include <QFile>

namespace kestrel::backup {

namespace {

// FILE_STATE value of a finished copy; only rows in this state are re-read.
constexpr int CopiedState = 3;

VerifiedCopy check(const QString &mac6, const QString &path, std::int64_t head, std::int64_t size,
                   const QString &expected)
{
    VerifiedCopy v{mac6, path, VerifiedCopy::Unhashed, {}};
    QFile file(path);
    // Tested before the hash is looked at, so a vanished copy made before hashes existed still
    // reports Missing rather than Unhashed.
    if (!file.exists()) {
        v.outcome = VerifiedCopy::Missing;
        return v;
    }
    if (expected.isEmpty())
        return v;
    if (!file.open(QIODevice::ReadOnly)) {
        v.outcome = VerifiedCopy::Changed;
        v.detail = file.errorString();
        return v;
    }
    // The file's length must equal the row's FILE_SIZE before any hashing; a shorter or longer
    // file is Changed without being read.
    if (file.size() != size) {
        v.outcome = VerifiedCopy::Changed;
        v.detail = QStringLiteral("%1 bytes, the copy had %2").arg(file.size()).arg(size);
        return v;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing starts after the head bytes (the row's FILE_ESIZE), so only the recording bytes
    // count; the rest is read in 1 MiB blocks until read returns 0 or -1.
    file.seek(head);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(buffer.data(), buffer.size())) > 0;)
        hash.addData(QByteArrayView(buffer.constData(), n));
    // A read error ends the loop just as end of file does; only the file's error state tells the
    // two apart.
    if (file.error() != QFile::NoError) {
        v.outcome = VerifiedCopy::Changed;
        v.detail = file.errorString();
        return v;
    }
    const QString actual = QString::fromLatin1(hash.result().toHex());
    // Hex digests compare case-insensitively, so a digest recorded in upper case still matches.
    v.outcome = actual.compare(expected, Qt::CaseInsensitive) == 0 ? VerifiedCopy::Verified : VerifiedCopy::Changed;
    if (v.outcome == VerifiedCopy::Changed)
        v.detail = QStringLiteral("SHA-256 %1, recorded %2").arg(actual, expected);
    return v;
}

} // namespace

QString outcomeText(VerifiedCopy::Outcome outcome)
{
    switch (outcome) {
    case VerifiedCopy::Verified:
        return QStringLiteral("verified");
    case VerifiedCopy::Changed:
        return QStringLiteral("changed");
    case VerifiedCopy::Missing:
        return QStringLiteral("missing");
    case VerifiedCopy::Unhashed:
        break;
    }
    return QStringLiteral("no hash");
}

int verifyCopies(const store::DatabaseFiles &files, const QStringList &macs,
                 const std::function<void(const VerifiedCopy &)> &report)
{
    store::Database db = files.openFileCatalogue();
    if (!db.isOpen())
        return -1;
    QStringList targets = macs;
    if (targets.isEmpty()) {
        for (const auto &r : store::selectRows<store::MacRow>(db, store::schema::macTable(),
                                                              {{}, {}, QStringLiteral("MAC ASC")}))
            targets << r.row.mac;
    }
    int notVerified = 0;
    for (const QString &mac : targets) {
        const QString table = store::Database::quotedIdentifier(store::schema::fileTableName(mac));
        if (table.isEmpty() || !db.tableExists(store::schema::fileTableName(mac)))
            continue;
        // A table with no more than twelve columns has no hash column; selecting an empty literal
        // instead makes check report Unhashed.
        const bool hasSha = db.columns(store::schema::fileTableName(mac)).size() > 12;
        store::Statement st = db.prepare(
            QStringLiteral("SELECT FILE_DIR, FILE_NAME, FILE_EXT, FILE_ESIZE, FILE_SIZE, %1 FROM %2 "
                           "WHERE FILE_STATE = ? AND FILE_SIZE = FILE_CSIZE ORDER BY FILE_BDATE ASC, FILE_DIR ASC")
                .arg(hasSha ? QLatin1String(cataloguetable::ShaColumn) : QLatin1String("''"), table));
        st.bind(1, std::int64_t(CopiedState));
        while (st.next()) {
            const QString path = st.text(0) + st.text(1) + st.text(2);
            const VerifiedCopy v = check(mac.toUpper(), path, st.integer(3), st.integer(4), st.text(5));
            if (v.outcome != VerifiedCopy::Verified)
                ++notVerified;
            report(v);
        }
    }
    return notVerified;
}

} // namespace kestrel::backup
