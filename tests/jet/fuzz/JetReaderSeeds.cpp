// Writes the Jet reader fuzzer's starting corpus from the Jet fixture files: each file's header
// page, and the stream the reader writes for it, whole and in pieces of 64 bytes. The reader's
// work runs here in-process, on the fixtures only.
// Usage: jet_reader_seeds OUT-DIR FIXTURE-DIR...
#include "jet/JetReaderChild.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: jet_reader_seeds OUT-DIR FIXTURE-DIR...\n");
        return 2;
    }
    const QString out = QFile::decodeName(argv[1]);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const QDir fixtures(QFile::decodeName(argv[i]));
        for (const QString &name : fixtures.entryList({ QStringLiteral("*.MDB") }, QDir::Files, QDir::Name)) {
            QFile in(fixtures.filePath(name));
            if (!in.open(QIODevice::ReadOnly))
                continue;
            QFile page(out + QStringLiteral("/header-") + name);
            if (page.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                page.write(QByteArray(1, 'H') + in.read(4096));
                ++written;
            }
            for (const char piece : { '\0', '\1' }) {
                QFile seed(out + QStringLiteral("/stream-%1-").arg(int(piece)) + name);
                if (!seed.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    continue;
                seed.write(QByteArray(1, 'S') + QByteArray(1, piece));
                seed.flush();
                // The damaged fixture gives no stream: its seed is the bare prefix.
                kestrel::jet::runJetReader(in.handle(), seed.handle());
                ++written;
            }
        }
    }
    std::printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}
