/*
 * Serves the picker grid from the shared emoji catalogue and the remembered picks kept in the
 * core's storage. Category 0 is the remembered list and category n shows catalogue group n − 1, so
 * the name and icon lists carry one extra leading entry. The core, query and category setters each
 * end in a full model reset.
 */
#include "EmojiGridModel.h"

#include "emoji/EmojiCatalogue.h"
#include "emoji/FrequentEmoji.h"

namespace vantu::ui {

using emoji::EmojiCatalogue;

namespace {
// Shown on the frequently used tab; the groups show their first emoji.
const auto FREQUENT_ICON = QStringLiteral("\U0001F551");
} // namespace

EmojiGridModel::EmojiGridModel(QObject *parent)
    : QAbstractListModel(parent)
{
    const EmojiCatalogue &catalogue = EmojiCatalogue::instance();
    m_categoryNames.append(tr("Frequently used"));
    m_categoryIcons.append(FREQUENT_ICON);
    for (int group = 0; group < catalogue.groups().size(); ++group) {
        const QList<int> members = catalogue.inGroup(group);
        m_categoryNames.append(catalogue.groups()[group]);
        // A group with no members gets an empty icon instead of indexing an empty list.
        m_categoryIcons.append(members.isEmpty() ? QString() : catalogue.entries()[members.first()].emoji);
    }
    // Starts on category 1, the first group, because with no core there are no remembered emoji
    // yet.
    rebuild();
}

int EmojiGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EmojiGridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case EmojiRole:
    case Qt::DisplayRole:
        return row.emoji;
    case NameRole:
        return row.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiGridModel::roleNames() const
{
    return {{EmojiRole, "emoji"}, {NameRole, "name"}};
}

void EmojiGridModel::setCore(app::ClientCore *core)
{
    if (m_core == core)
        return;
    m_core = core;
    emit coreChanged();
    reload();
}

void EmojiGridModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    rebuild();
}

void EmojiGridModel::setCategory(int category)
{
    // Out-of-range values are ignored, not clamped; the upper bound is the group count plus one.
    if (m_category == category || category < 0 || category >= m_categoryNames.size())
        return;
    m_category = category;
    emit categoryChanged();
    rebuild();
}

void EmojiGridModel::reload()
{
    readFrequent();
    // With nothing remembered the frequent tab would be empty, so the first group opens instead.
    const int category = m_frequent.isEmpty() ? FREQUENTLY_USED + 1 : FREQUENTLY_USED;
    const bool categoryChange = m_category != category;
    const bool queryChange = !m_query.isEmpty();
    // Both are assigned before either signal fires, and a single rebuild follows for both.
    m_category = category;
    m_query.clear();
    if (categoryChange)
        emit categoryChanged();
    if (queryChange)
        emit queryChanged();
    rebuild();
}

void EmojiGridModel::recordPick(const QString &emoji)
{
    if (!m_core)
        return;
    emoji::FrequentEmoji(m_core->storage()).recordUse(emoji);
    // No rebuild here: the frequent tab keeps showing its old rows until the next rebuild, such as
    // reload.
    readFrequent();
}

QString EmojiGridModel::emojiAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].emoji : QString();
}

void EmojiGridModel::readFrequent()
{
    const QStringList frequent = m_core ? emoji::FrequentEmoji(m_core->storage()).row() : QStringList();
    // A reordered list of the same length is stored without a signal, since frequentCount stays
    // the same.
    if (frequent == m_frequent)
        return;
    const bool countChange = frequent.size() != m_frequent.size();
    m_frequent = frequent;
    if (countChange)
        emit frequentCountChanged();
}

void EmojiGridModel::rebuild()
{
    const EmojiCatalogue &catalogue = EmojiCatalogue::instance();
    QList<Row> rows;
    // A query of only spaces falls through to the category view.
    if (!m_query.trimmed().isEmpty()) {
        for (int i : catalogue.search(m_query))
            rows.append({catalogue.entries()[i].emoji, catalogue.entries()[i].name});
    } else if (m_category == FREQUENTLY_USED) {
        for (const QString &emoji : std::as_const(m_frequent)) {
            const emoji::CatalogueEmoji *entry = catalogue.find(emoji);
            // A remembered emoji missing from the catalogue is still shown, with an empty name.
            rows.append({emoji, entry ? entry->name : QString()});
        }
    } else {
        for (int i : catalogue.inGroup(m_category - 1))
            rows.append({catalogue.entries()[i].emoji, catalogue.entries()[i].name});
    }
    // Measured before the swap so that countChanged fires only when the row count differs.
    const bool countChange = rows.size() != m_rows.size();
    // Another category or query is another list: the grid starts over.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChange)
        emit countChanged();
}

} // namespace vantu::ui
