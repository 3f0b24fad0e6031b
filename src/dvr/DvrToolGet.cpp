// The "get" command of DvrTool: fetch one recording block by block, resuming a partial file.
#include "dvr/DvrTool.h"

#include "core/VisibleText.h"
#include "dvr/TransferProgress.h"
#include "lang/StringTable.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace kestrel::dvr {

using namespace protocol;

namespace {

/// A local file name for a DVR file name: the DVR chooses the name, so nothing in it may lead
/// out of the current directory or hide the file.
QString safeFileName(const QString &dvrName)
{
    // Each character outside a–z, A–Z, 0–9, '_', '-' and '.' becomes '_', so no '/' or '\'
    // survives and the result names a file in the current directory; "../a b" becomes ".._a_b"
    // here and "_.._a_b" after the next step.
    QString out;
    for (QChar c : dvrName) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
        out.append(plain ? c : QLatin1Char('_'));
    }
    // An empty result becomes "_", and a leading '.' gets '_' prepended so the file is never
    // hidden.
    if (out.isEmpty() || out.startsWith(QLatin1Char('.')))
        out.prepend(QLatin1Char('_'));
    return out;
}

} // namespace

// Fetches the list, matches `name`, opens the DVR file and learns its size from the open reply,
// then appends blocks to the local file from its current length up to that size.
int DvrTool::runGet(const QString &name, const QString &outputPath, std::uint32_t blockSize)
{
    int rc = Failed;
    // On failure fetchList sets `rc` and returns null; `rc` otherwise stays at its Failed default.
    const auto *list = fetchList(&rc);
    if (!list)
        return rc;
    // The name as listed (UTF-8 names as such, others byte for byte).
    const auto it = std::find_if(list->cbegin(), list->cend(),
        [&](const DvrFileRecord &r) { return r.nameText() == name || core::decodeDeviceText(r.name.text()) == name; });
    if (it == list->cend())
        return fail(NoSuchFile, QStringLiteral("%1 has no file \"%2\"").arg(m_targetText, core::visibleText(name)));
    const DvrFileRecord record = *it;
    const QString shown = core::visibleText(name);
    // Without an explicit path the local name comes from the listed record's name, not from the
    // typed argument.
    const QString path = outputPath.isEmpty() ? safeFileName(record.nameText()) : outputPath;

    if (!m_client.openFile(record.name))
        return fail(Failed, QStringLiteral("%1: not logged in").arg(m_targetText));
    // Any Transfer event ends the wait, and so does a loss (returned as the loss event); none
    // comes back if the DVR stays silent for copyNoData.
    const auto opened
        = waitEvent([](const DvrEvent &e) { return e.eventClass == EventClass::Transfer; }, m_intervals.copyNoData);
    if (!opened)
        return fail(Failed, QStringLiteral("%1: no answer to the open request").arg(m_targetText));
    // The refusal test comes first; any other event that is not FileOpen, a loss included, counts
    // as lost before the transfer.
    if (opened->isFailure(EventClass::Transfer, detail::OpenRefused))
        return fail(NoSuchFile, QStringLiteral("%1 refused to open \"%2\"").arg(m_targetText, shown));
    if (!opened->is(EventClass::Transfer, code::FileOpen, opened->detail))
        return fail(Failed, QStringLiteral("%1: connection lost before the transfer").arg(m_targetText));
    // The FileOpen event's detail carries the file's size in bytes.
    const auto size = static_cast<std::uint64_t>(opened->detail);

    QFile file(path);
    // ReadWrite creates a missing file and keeps an existing one's bytes, which is what makes
    // resuming possible.
    if (!file.open(QIODevice::ReadWrite))
        return fail(Failed, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // The local length is where the transfer resumes; a 3,000,000-byte partial of a
    // 10,000,000-byte file restarts at 3,000,000.
    std::uint64_t offset = static_cast<std::uint64_t>(file.size());
    // A local file longer than the DVR's is reported and not touched.
    if (offset > size)
        return fail(Failed,
            QStringLiteral("%1 is larger (%2 bytes) than \"%3\" on the DVR (%4 bytes); left as it is")
                .arg(path)
                .arg(offset)
                .arg(shown)
                .arg(size));
    // When offset equals size nothing is fetched; the loop below never runs.
    if (offset > 0 && offset < size)
        *m_io.err << "Resuming " << path << " at " << offset << " of " << size << " bytes\n";
    if (!file.seek(static_cast<qint64>(offset)))
        return fail(Failed, QStringLiteral("cannot seek in %1: %2").arg(path, file.errorString()));

    TransferProgress progress(offset, size, m_io.errIsTerminal);
    auto stopped = [&](const QString &why) {
        file.close();
        *m_io.err << progress.finish(offset);
        return fail(TransferStopped,
            QStringLiteral("transfer of \"%1\" stopped at %2 of %3 bytes: %4; run again to resume")
                .arg(shown)
                .arg(offset)
                .arg(size)
                .arg(why));
    };
    // One event loop for the whole transfer: every arriving block is written and the next one
    // asked for from inside the event, as the backup's copy worker does.
    enum class End { Running, Done, Stopped, WriteFailed };
    // A file that is already complete starts as Done, so no block is ever requested.
    End end = offset < size ? End::Running : End::Done;
    QString why;
    // Size of the outstanding request, used to cap what a reply may write.
    std::uint32_t want = 0;
    QEventLoop loop;
    // Restarted by every request; if no block arrives within copyNoData, the transfer stops as "no
    // data".
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(m_intervals.copyNoData);
    auto stop = [&](End how, const QString &text) {
        end = how;
        why = text;
        loop.quit();
    };
    auto requestNext = [&] {
        // The last block is cut to what remains: blockSize 65,536, size 100,000, offset 65,536
        // gives 34,464.
        want = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockSize, size - offset));
        if (!m_client.readBlock(static_cast<std::uint32_t>(offset), want))
            return stop(End::Stopped, QStringLiteral("not logged in"));
        stall.start();
    };
    connect(&stall, &QTimer::timeout, &loop, [&] { stop(End::Stopped, QStringLiteral("no data")); });
    // The handler captures locals by reference, so the connection is kept and broken after the
    // loop, before they go out of scope.
    const auto connection = connect(&m_client, &DvrClient::dvrEvent, &loop, [&](const DvrEvent &e) {
        // Events that arrive after the end was decided are ignored.
        if (end != End::Running)
            return;
        if (isLoss(e))
            return stop(End::Stopped, lang::StringTable().text(20002));
        if (e.isFailure(EventClass::Transfer, detail::ReadRefused))
            return stop(End::Stopped, QStringLiteral("the DVR refused the read request"));
        // Events other than a data reply, a loss or a read refusal are ignored and the wait goes
        // on.
        if (!e.is(EventClass::Transfer, code::DataArrived, e.detail))
            return;
        // A block for any other offset stops the transfer rather than being written at the wrong
        // place.
        if (e.offset != offset)
            return stop(End::Stopped, QStringLiteral("the DVR answered for offset %1").arg(e.offset));
        if (e.data.isEmpty())
            return stop(End::Stopped, QStringLiteral("the DVR sent no data"));
        // Never write past the size the DVR announced, whatever a reply carries.
        const auto take = static_cast<qint64>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(e.data.size()), std::min<std::uint64_t>(want, size - offset)));
        // A short write ends the loop as WriteFailed; the bytes already written stay in the file.
        if (file.write(e.data.constData(), take) != take)
            return stop(End::WriteFailed, file.errorString());
        offset += static_cast<std::uint64_t>(take);
        const QString bar = progress.update(offset);
        if (!bar.isEmpty()) {
            *m_io.err << bar;
            m_io.err->flush();
        }
        // Done once the announced size is reached; no further request is sent.
        if (offset >= size) {
            end = End::Done;
            loop.quit();
            return;
        }
        requestNext();
    });
    // requestNext can itself stop the transfer, so the state is checked again before the loop
    // runs.
    if (end == End::Running)
        requestNext();
    if (end == End::Running)
        loop.exec();
    disconnect(connection);
    stall.stop();
    if (end == End::Stopped)
        return stopped(why);
    if (end == End::WriteFailed) {
        file.close();
        return fail(Failed, QStringLiteral("cannot write %1: %2 (the partial file is kept)").arg(path, why));
    }
    // A failed flush returns before closing; the QFile destructor closes the file.
    if (!file.flush()) {
        return fail(Failed, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    file.close();
    *m_io.err << progress.finish(offset);
    m_io.err->flush();
    // The transfer is closed only after a complete, flushed file; the path goes to the output
    // stream for scripts.
    m_client.closeTransfer();
    *m_io.out << path << '\n';
    return Ok;
}

} // namespace kestrel::dvr
