#pragma once

#include <QJsonArray>
#include <QString>

namespace vantu::api {

// The URL-safe short name of a new organisation: lower case, trimmed, runs of anything but a–z
// and 0–9 as one "-", no leading or trailing "-" ("Acme Inc." → "acme-inc").
QString organisationSlug(const QString &name);

// The roles an invitation may give: every role but "owner" (any case), and the one preselected:
// "member" (any case), else the first offered; empty when none is offered.
struct InvitationRoleChoice
{
    QJsonArray offered;
    QString preselectedId;
};
InvitationRoleChoice invitationRoleChoice(const QJsonArray &roles);

// Channels by last_message_at (created_at when null), newest first, compared as text.
QJsonArray sortChannelsByActivity(const QJsonArray &channels);

} // namespace vantu::api
