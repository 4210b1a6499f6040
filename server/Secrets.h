#pragma once

#include <QByteArray>
#include <QString>

namespace vantu::server::secrets {

// A lower-case version 4 UUID, the form of every record id.
QString newId();
// Random bytes from the system's cryptographic source, as base64url without padding.
QString randomToken(int bytes = 32);
// Six random decimal digits.
QString oneTimeCode();
// Hex SHA-256 of a text; tokens and codes are stored only in this form.
QString sha256Hex(const QString &text);
// base64url (no padding) SHA-256, the PKCE S256 transform.
QString s256(const QString &verifier);
// Constant-time comparison of two texts.
bool sameText(const QString &a, const QString &b);

} // namespace vantu::server::secrets
