/*
 * Exposes remote cursors to QML as a list model with one role per field, and supplies two static
 * helpers that turn a peer's raw name and colour values into displayable ones or a fallback.
 * setCursors walks the held list and the new one together in client-id order, so views see per-row
 * inserts, removes and changes rather than a reset.
 */
#include "slate/RemoteCursorModel.h"

#include <algorithm>

namespace vantu::slate {

RemoteCursorModel::RemoteCursorModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int RemoteCursorModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_cursors.size());
}

QVariant RemoteCursorModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RemoteCursor &c = m_cursors.at(index.row());
    switch (role) {
    case ClientIdRole:
        // Client ids are 64-bit and go to QML as a string, since a script number loses precision
        // above 2^53.
        return QString::number(c.clientId);
    case NameRole:
        return c.name;
    case ColorRole:
        return c.color;
    case ColorLightRole:
        return c.colorLight;
    case AnchorRole:
        return c.anchor;
    case HeadRole:
        return c.head;
    default:
        return {};
    }
}

QHash<int, QByteArray> RemoteCursorModel::roleNames() const
{
    return {{ClientIdRole, "clientId"},     {NameRole, "name"},     {ColorRole, "color"},
            {ColorLightRole, "colorLight"}, {AnchorRole, "anchor"}, {HeadRole, "head"}};
}

void RemoteCursorModel::setCursors(const QList<RemoteCursor> &cursors)
{
    // A merge of two lists sorted by client id: `row` walks the held list, `next` the new one.
    // Held [1,3] and new [2,3]: 1 is removed, 2 inserted at row 0, 3 compared in place, and the
    // count stays 2.
    const qsizetype before = m_cursors.size();
    qsizetype row = 0;
    qsizetype next = 0;
    while (row < m_cursors.size() || next < cursors.size()) {
        // A held id below the next new one, or any held row left after the new list ends, is gone;
        // `row` stays put because the following row slides into its place.
        if (next == cursors.size() ||
            (row < m_cursors.size() && m_cursors.at(row).clientId < cursors.at(next).clientId)) {
            beginRemoveRows({}, int(row), int(row));
            m_cursors.removeAt(row);
            endRemoveRows();
        } else if (row == m_cursors.size() || cursors.at(next).clientId < m_cursors.at(row).clientId) {
            beginInsertRows({}, int(row), int(row));
            m_cursors.insert(row, cursors.at(next));
            endInsertRows();
            ++row;
            ++next;
        } else {
            // Same id: the row is replaced and dataChanged sent only when some field differs.
            if (!(m_cursors.at(row) == cursors.at(next))) {
                m_cursors[row] = cursors.at(next);
                emit dataChanged(index(int(row)), index(int(row)));
            }
            ++row;
            ++next;
        }
    }
    // countChanged follows the row count only, so the example above emits none.
    if (before != m_cursors.size())
        emit countChanged();
}

QString RemoteCursorModel::displayName(const QVariant &name)
{
    // Anything but a string becomes empty and so the default name.
    QString text = name.typeId() == QMetaType::QString ? name.toString() : QString();
    // One line of plain text: control characters (line breaks, direction overrides) go.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    text = text.simplified();
    if (text.isEmpty())
        return QString::fromLatin1(REMOTE_CURSOR_DEFAULT_NAME);
    // A longer name keeps REMOTE_CURSOR_NAME_MAX−1 units plus an ellipsis, ending exactly at the
    // maximum.
    if (text.size() > REMOTE_CURSOR_NAME_MAX)
        text = text.left(REMOTE_CURSOR_NAME_MAX - 1) + QChar(0x2026);
    return text;
}

QColor RemoteCursorModel::displayColor(const QVariant &color, const QColor &fallback)
{
    if (color.typeId() != QMetaType::QString)
        return fallback;
    const QString text = color.toString().trimmed().toLower();
    if (text.startsWith(QLatin1Char('#'))) {
        // Peers write web colours: #rgb, #rgba, #rrggbb, #rrggbbaa, alpha last.
        const QString hex = text.mid(1);
        const auto isHex = [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        };
        // Only hex digits reach toUInt; more than eight digits overflow the uint, set ok to false
        // and give the fallback.
        bool ok = std::all_of(hex.begin(), hex.end(), isHex);
        const uint value = ok ? hex.toUInt(&ok, 16) : 0;
        if (!ok)
            return fallback;
        // Digit i from the left, scaled by 17 so f becomes 255: for "#0f8", nibble(1) is 15·17 =
        // 255 and nibble(2) is 8·17 = 136.
        const auto nibble = [&](int i) {
            return int((value >> (4 * (hex.size() - 1 - i))) & 0xf) * 17;
        };
        // Channel i from the left, two digits each: for "#102030", byte(0) shifts right by 16 and
        // gives 0x10.
        const auto byte = [&](int i) {
            return int((value >> (8 * (hex.size() / 2 - 1 - i))) & 0xff);
        };
        switch (hex.size()) {
        case 3:
            return QColor(nibble(0), nibble(1), nibble(2));
        case 4:
            return QColor(nibble(0), nibble(1), nibble(2), nibble(3));
        case 6:
            return QColor(byte(0), byte(1), byte(2));
        case 8:
            return QColor(byte(0), byte(1), byte(2), byte(3));
        default:
            return fallback;
        }
    }
    // Plain colour names only ("teal"); nothing with punctuation.
    if (text.isEmpty() || text.size() > 24 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
        return fallback;
    // An unknown name gives an invalid colour and so the fallback.
    const QColor named = QColor::fromString(text);
    return named.isValid() ? named : fallback;
}

} // namespace vantu::slate
