#include "backup/BackupTransfer.h"

#include <openssl/evp.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kestrel::backup {

namespace {

struct DigestDeleter
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

QString hexOf(EVP_MD_CTX *ctx)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx, out, &n) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(n)).toHex());
}

} // namespace

BackupTransfer::BackupTransfer(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
{
    m_dvrOffset = setup.dvrOffset;
    m_localPosition = setup.localPosition;
    m_durableOffset = setup.dvrOffset;
}

BackupTransfer::~BackupTransfer()
{
    stopAndWait();
    if (!m_thread.joinable() && m_setup.fd >= 0 && !m_running.load()) {
        // Never started: the descriptor is still ours to close.
        ::close(std::exchange(m_setup.fd, -1));
    }
}

void BackupTransfer::start()
{
    if (m_thread.joinable() || m_setup.fd < 0)
        return;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void BackupTransfer::deliver(std::int64_t offset, const QByteArray &data)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_wanted || m_hasBlock)
            return;
        m_hasBlock = true;
        m_blockOffset = offset;
        m_block = data;
    }
    m_wake.notify_one();
}

void BackupTransfer::stop(int dvrError)
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (dvrError != -1)
            m_error = dvrError;
    }
    m_wake.notify_one();
}

void BackupTransfer::stopAndWait(int dvrError)
{
    stop(dvrError);
    if (m_thread.joinable())
        m_thread.join();
}

int BackupTransfer::writeAll(const char *data, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_setup.fd, data + done, static_cast<size_t>(size - done), static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

bool BackupTransfer::flush()
{
    if (::fdatasync(m_setup.fd) != 0)
        return false;
    m_durableOffset = m_dvrOffset.load();
    return true;
}

RateLimit::Clock::time_point BackupTransfer::bookRequest(std::int64_t bytes) const
{
    const RateLimit::Clock::time_point now = RateLimit::Clock::now();
    RateLimit::Clock::time_point at = now;
    for (const std::shared_ptr<RateLimit> &limit : m_setup.limits) {
        if (limit)
            at = std::max(at, limit->book(bytes, now));
    }
    return at;
}

bool BackupTransfer::hashExisting(void *ctx)
{
    // A resumed copy hashes the recording bytes already on disk first, so that the final hash
    // covers the whole recording however many sessions it took.
    std::vector<char> buffer(1 << 20);
    std::int64_t at = m_setup.headerSize;
    while (at < m_setup.localPosition) {
        const auto want = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()),
                                                                     m_setup.localPosition - at));
        const ssize_t n = ::pread(m_setup.fd, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx), buffer.data(), static_cast<size_t>(n));
        at += n;
        if (m_stop)
            return true; // the loop below ends the copy as stopped
    }
    return true;
}

void BackupTransfer::run()
{
    int code = Stopped;
    QString sha;
    const auto finish = [&] {
        if (m_setup.fd >= 0)
            ::close(std::exchange(m_setup.fd, -1));
        m_running = false;
        Q_EMIT finished(code, m_durableOffset.load(), sha);
    };

    struct stat st{};
    if (::fstat(m_setup.fd, &st) != 0 || (m_setup.localPosition != 0 && st.st_size < m_setup.localPosition)
        || m_setup.localPosition < m_setup.headerSize) {
        code = SeekFailed;
        finish();
        return;
    }
    Digest digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        code = NoMemory;
        finish();
        return;
    }
    if (!hashExisting(digest.get())) {
        code = SeekFailed;
        finish();
        return;
    }

    const std::int32_t blockSize = std::max<std::int32_t>(1, m_setup.blockSize);
    using Steady = std::chrono::steady_clock;
    Steady::time_point lastCheckpoint = Steady::now();
    int emptyReplies = 0;
    bool completed = m_setup.localPosition >= m_setup.total;
    int dvrErrorCode = -1;
    bool askedAhead = false; ///< the request for the next block went out before the write
    std::optional<RateLimit::Clock::time_point> booked; ///< the next request's turn, when booked
    std::int64_t wanted = 0;
    while (!completed) {
        if (!askedAhead) {
            wanted = m_dvrOffset.load();
            const RateLimit::Clock::time_point turn = booked ? *booked : bookRequest(blockSize);
            booked.reset();
            {
                std::unique_lock lock(m_mutex);
                // A limited copy waits for its turn here, still ending at once when stopped.
                m_wake.wait_until(lock, turn, [this] { return m_stop.load(); });
                if (m_stop)
                    break;
                m_wanted = wanted;
                m_hasBlock = false;
            }
            Q_EMIT blockWanted(wanted, blockSize);
        }
        askedAhead = false;

        std::int64_t offset = 0;
        QByteArray block;
        {
            std::unique_lock lock(m_mutex);
            const bool woke = m_wake.wait_for(lock, m_setup.noData, [this] { return m_stop || m_hasBlock; });
            m_wanted.reset();
            if (!woke) {
                code = NoData;
                break;
            }
            if (m_stop) {
                dvrErrorCode = m_error;
                break;
            }
            offset = m_blockOffset;
            block = std::exchange(m_block, {});
            m_hasBlock = false;
        }
        if (block.isEmpty()) {
            if (++emptyReplies > m_setup.maxEmptyReplies)
                break;
            continue;
        }
        emptyReplies = 0;
        if (offset != wanted)
            continue; // a reply for another position: ask again rather than misplace bytes
        // Never more than was asked for, and never past the expected end of the file.
        std::int64_t n = std::min<std::int64_t>(block.size(), blockSize);
        n = std::min<std::int64_t>(n, m_setup.total - m_localPosition.load());
        // Ask for the next block before writing and hashing this one: the DVR's round trip then
        // overlaps the disk and the hash, and there is still only one request outstanding. If
        // this copy ends meanwhile, that reply still arrives before the DVR's answer to anything
        // asked later (one connection, answered in order), so no other copy can take it.
        // A request whose turn has not come yet is sent after the write, at the top of the loop.
        if (m_localPosition.load() + n < m_setup.total) {
            booked = bookRequest(blockSize);
            std::lock_guard lock(m_mutex);
            if (!m_stop && *booked <= RateLimit::Clock::now()) {
                booked.reset();
                m_wanted = offset + n;
                m_hasBlock = false;
                askedAhead = true;
                wanted = offset + n;
            }
        }
        if (askedAhead)
            Q_EMIT blockWanted(wanted, blockSize);
        if (writeAll(block.constData(), n, m_localPosition.load()) != 0)
            break; // failed write: stopped, the block not counted
        EVP_DigestUpdate(digest.get(), block.constData(), static_cast<size_t>(n));
        const std::int64_t position = m_localPosition.load() + n;
        m_localPosition = position;
        m_dvrOffset = offset + n;
        m_percent = static_cast<int>(std::min<std::int64_t>(100, m_setup.total > 0 ? position * 100 / m_setup.total : 100));
        completed = position >= m_setup.total;
        if (!completed && m_setup.checkpoint.count() > 0 && Steady::now() - lastCheckpoint >= m_setup.checkpoint) {
            lastCheckpoint = Steady::now();
            if (flush())
                Q_EMIT checkpoint(m_durableOffset.load());
        }
    }

    // The catalogue row of a copy is written only for bytes that are on the disk: a finished copy
    // whose flush fails counts as stopped at its last checkpoint.
    if (flush() && completed) {
        code = Completed;
        sha = hexOf(digest.get());
        m_percent = 0;
    } else if (dvrErrorCode != -1) {
        Q_EMIT dvrError(dvrErrorCode);
    }
    finish();
}

} // namespace kestrel::backup
