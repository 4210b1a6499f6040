// Search results for display: rows from this device's cache and from the server joined into one
// row per message, newest first, each flattened to the fields a result row shows.
#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace vantu::data {

// One display row from a search row (`message`, `channel_name`, `channel_type`): id, channel_id,
// author_name, author_image, body (a device row's `body_text`, where mentions read as names),
// raw_body, created_at, date_text ("MMM d", local time), channel_name, channel_type and
// from_device; absent texts are empty. Rows without a message id give an empty object.
QJsonObject searchDisplayRow(const QJsonObject &row, bool fromDevice);

// The server's rows win over this device's for the same message (they are fresher); rows only
// this device found stay, marked as such. Newest first; ties by id, larger first.
QJsonArray mergeSearchRows(const QJsonArray &deviceRows, const QJsonArray &serverRows);

} // namespace vantu::data
