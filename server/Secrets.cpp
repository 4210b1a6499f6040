/*
 * Makes ids, tokens and codes from the system's random source, and provides the SHA-256 forms and
 * the byte comparison used to check them.
 */
#include "Secrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUuid>
#include <vector>

namespace vantu::server::secrets {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString randomToken(int bytes)
{
    // Whole 32-bit words are drawn, rounded up: 30 bytes need 8 words, and only the first 30 bytes
    // are kept.
    std::vector<quint32> words(size_t((bytes + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray raw(reinterpret_cast<const char *>(words.data()), bytes);
    // 32 bytes give 43 characters, since the padding is dropped.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString oneTimeCode()
{
    // bounded gives 0 to 999999, and the width-6 zero fill turns 42 into "000042".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString s256(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool sameText(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char diff = 0;
    // The loop never stops early: every byte pair is XORed into diff, so texts of equal length
    // take the same time whatever differs.
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

} // namespace vantu::server::secrets
