#include "update/ReleaseSignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace kestrel::update {

namespace {

// The public half of the product's release key. Its private half signs releases and is never
// part of the source tree.
constexpr char BuiltInKey[] = "-----BEGIN PUBLIC KEY-----\n"
                              "MCowBQYDK2VwAyEAFqzD3PQIc9nsE+gkTg0HZcKpv/dt/lU17Ihad+DgUE0=\n"
                              "-----END PUBLIC KEY-----\n";

constexpr int SignatureSize = 64;

struct KeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key readKey(const QByteArray &pem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return {};
    return Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

QByteArray ReleaseSignature::builtInPublicKey()
{
    return QByteArray(BuiltInKey);
}

ReleaseSignature::ReleaseSignature(QByteArray pem)
    : m_pem(std::move(pem))
{
    const Key key = readKey(m_pem);
    if (!key)
        m_error = QStringLiteral("the update key is not a PEM public key");
    else if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        m_error = QStringLiteral("the update key is not an Ed25519 key");
}

ReleaseSignature ReleaseSignature::fromKeyFile(const QString &path)
{
    if (path.isEmpty())
        return ReleaseSignature(builtInPublicKey());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReleaseSignature s { QByteArray() };
        s.m_error = QStringLiteral("cannot read the update key %1").arg(path);
        return s;
    }
    return ReleaseSignature(file.read(64 * 1024));
}

bool ReleaseSignature::verify(const QByteArray &data, const QByteArray &signature) const
{
    if (!isValid() || signature.size() != SignatureSize)
        return false;
    const Key key = readKey(m_pem);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 signs the message itself, in one piece: no streaming.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
               static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
               static_cast<size_t>(data.size()))
        == 1;
}

bool ReleaseSignature::verifyFile(const QString &path, const QByteArray &signature) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return verify(QByteArray(), signature);
    // Map rather than read: what is checked is exactly the bytes on disk that will be installed.
    uchar *bytes = file.map(0, file.size());
    if (!bytes)
        return verify(file.readAll(), signature);
    const bool ok = verify(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), file.size()), signature);
    file.unmap(bytes);
    return ok;
}

} // namespace kestrel::update
