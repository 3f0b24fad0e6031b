/*
 * Adapts ReleaseKey to Qt types for the main program. Byte arrays are handed to ReleaseKey as
 * string_views without copying, and files are checked by mapping them into memory, falling back to
 * reading them whole when mapping fails.
 */
#include "update/ReleaseSignature.h"

#include <QFile>

namespace kestrel::update {

namespace {
// A view of the array's bytes, valid only while `bytes` lives and is unchanged.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}
} // namespace

QByteArray ReleaseSignature::builtInPublicKey()
{
    return QByteArray::fromStdString(ReleaseKey::builtIn().pem());
}

ReleaseSignature::ReleaseSignature(QByteArray pem)
    : m_key(ReleaseKey::fromPem(pem.toStdString()))
{
}

ReleaseSignature::ReleaseSignature(ReleaseKey key)
    : m_key(std::move(key))
{
}

ReleaseSignature ReleaseSignature::fromKeyFile(const QString &path)
{
    // encodeName turns the path into the local 8-bit file-name encoding that std::ifstream
    // expects.
    return ReleaseSignature(ReleaseKey::fromFile(QFile::encodeName(path).toStdString()));
}

bool ReleaseSignature::verify(const QByteArray &data, const QByteArray &signature) const
{
    return m_key.verify(view(data), view(signature));
}

bool ReleaseSignature::verifyFile(const QString &path, const QByteArray &signature) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file is checked as empty data without mapping it.
    if (file.size() == 0)
        return verify(QByteArray(), signature);
    // Map rather than read: what is checked is exactly the bytes on disk.
    uchar *bytes = file.map(0, file.size());
    if (!bytes)
        return verify(file.readAll(), signature);
    // fromRawData wraps the mapped memory without copying; it is unmapped only after verify()
    // returns.
    const bool ok = verify(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), file.size()), signature);
    file.unmap(bytes);
    return ok;
}

} // namespace kestrel::update
