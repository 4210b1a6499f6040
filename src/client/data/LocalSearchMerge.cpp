/*
 * Turns search rows into display rows and joins this device's results with the server's into one
 * row per message id. mergeSearchRows feeds server rows first, then device rows, through one
 * lambda keyed by message id, so a device row can only improve an entry already present, never
 * replace it. A stable sort then puts the list newest first, with ties broken by id.
 */
#include "data/LocalSearchMerge.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace vantu::data {

namespace {

QString dateText(const QString &createdAt)
{
    // A time that does not parse gives an empty date text instead of a wrong date.
    const QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // The English locale keeps the month short name fixed whatever the system language is, e.g.
    // "Mar 5".
    return QLocale(QLocale::English).toString(time.toLocalTime(), QStringLiteral("MMM d"));
}

} // namespace

QJsonObject searchDisplayRow(const QJsonObject &row, bool fromDevice)
{
    const QJsonObject message = row.value(QLatin1StringView("message")).toObject();
    const QString id = message.value(QLatin1StringView("id")).toString();
    if (id.isEmpty())
        return {};
    const QString createdAt = message.value(QLatin1StringView("created_at")).toString();
    return {{"id", id},
            {"channel_id", message.value(QLatin1StringView("channel_id")).toString()},
            {"author_name", message.value(QLatin1StringView("author_name")).toString()},
            {"author_image", message.value(QLatin1StringView("author_image")).toString()},
            {"body",
             row.value(QLatin1StringView("body_text")).toString(message.value(QLatin1StringView("body")).toString())},
            {"raw_body", message.value(QLatin1StringView("body")).toString()},
            {"created_at", createdAt},
            {"date_text", dateText(createdAt)},
            {"channel_name", row.value(QLatin1StringView("channel_name")).toString()},
            {"channel_type", row.value(QLatin1StringView("channel_type")).toString()},
            {"from_device", fromDevice}};
}

QJsonArray mergeSearchRows(const QJsonArray &deviceRows, const QJsonArray &serverRows)
{
    QList<QJsonObject> rows;
    QHash<QString, qsizetype> indexOfId;
    const auto add = [&rows, &indexOfId](const QJsonValue &value, bool fromDevice) {
        const QJsonObject row = searchDisplayRow(value.toObject(), fromDevice);
        if (row.isEmpty())
            return;
        const QString id = row.value(QLatin1StringView("id")).toString();
        // A second row for an id already seen is folded into the first rather than listed twice.
        if (const auto known = indexOfId.constFind(id); known != indexOfId.cend()) {
            // The device's text names mentioned people; it stays while the body is unchanged.
            QJsonObject &kept = rows[*known];
            // A server row replaces whatever is kept. A device row only lends its mention-named
            // body, and only when the raw bodies match, so an edited message never shows an
            // outdated text.
            if (!fromDevice)
                kept = row;
            else if (kept.value(QLatin1StringView("raw_body")) == row.value(QLatin1StringView("raw_body")))
                kept.insert(QLatin1StringView("body"), row.value(QLatin1StringView("body")));
            return;
        }
        indexOfId.insert(id, rows.size());
        rows.append(row);
    };
    for (const QJsonValue &row : serverRows)
        add(row, false);
    for (const QJsonValue &row : deviceRows)
        add(row, true);
    // created_at is compared as text, which follows time only while both rows use the same ISO
    // form.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString at = a.value(QLatin1StringView("created_at")).toString();
        const QString bt = b.value(QLatin1StringView("created_at")).toString();
        if (at != bt)
            return at > bt;
        return a.value(QLatin1StringView("id")).toString() > b.value(QLatin1StringView("id")).toString();
    });
    QJsonArray out;
    for (const QJsonObject &row : std::as_const(rows))
        out.append(row);
    return out;
}

} // namespace vantu::data
