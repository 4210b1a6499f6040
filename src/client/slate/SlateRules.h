// The rules of the slate views that do not need a document: which records count as archived,
// edited or matching a search, how a typed title is saved, and which tokens name a slate.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace vantu::slate {

inline constexpr int SLATE_TITLE_MAX = 120;
// The picker offers a search field only above this many slates.
inline constexpr int PICKER_SEARCH_FROM = 6;
// Activity this long after creation counts as an edit.
inline constexpr qint64 EDITED_AFTER_MS = 5000;
inline constexpr auto SLATE_ARCHIVED_STATUS = "archived";

bool isArchived(const QJsonObject &session);
// "Edited" (last activity more than EDITED_AFTER_MS after creation) or "Created".
bool wasEdited(const QJsonObject &session);
// The moment the picker row names: last activity when edited, else creation.
QString shownActivityTime(const QJsonObject &session);
// The records whose lower-cased title contains the trimmed, lower-cased query, in list order.
QJsonArray filterSessions(const QJsonArray &sessions, const QString &query);
// The title to send for what was typed, or nothing (empty, only spaces, or unchanged).
QString titleToSave(const QString &typed, const QString &current);
// A slate token's id: a UUID in lower-case hexadecimal.
bool isSlateId(const QString &id);

} // namespace vantu::slate
