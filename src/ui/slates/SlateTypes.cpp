#include "SlateTypes.h"

#include "slate/SlateRules.h"

#include <QJsonObject>

namespace vantu::ui {

int SlateRecords::titleMax()
{
    return slate::SLATE_TITLE_MAX;
}

bool SlateRecords::isArchived(const QVariant &record)
{
    return slate::isArchived(QJsonValue::fromVariant(record).toObject());
}

QString SlateRecords::titleToSave(const QString &typed, const QString &current)
{
    return slate::titleToSave(typed, current);
}

} // namespace vantu::ui
