#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vantu::api {

// Turns a flat list model's rows into a new list by key: removals (ranges, last first), inserts
// (ranges), moves, and dataChanged carrying only the roles that differ, never a reset, so views keep
// their place and delegates that show nothing new are left alone.
//
// Invariant: the rows hold each key once. A key repeated in the new list keeps its first row; the
// later ones are dropped, since two rows with one key could not be told apart by later changes.
//
// A model using it declares `friend class api::KeyedRows;`, as the begin/end calls are protected.
class KeyedRows
{
public:
    struct RowChange
    {
        int row;
        QList<int> roles;
    };

    // `keyOf(row)` gives a row's key; `changedRoles(old, new)` the roles whose value differs, empty
    // when the rows look the same. `rows` ends equal to `next` (without repeated keys).
    template <typename Model, typename Rows, typename KeyOf, typename ChangedRoles>
    static void apply(Model &model, Rows &rows, Rows next, KeyOf keyOf, ChangedRoles changedRoles)
    {
        QList<RowChange> changes;
        auto take = [&](qsizetype at, qsizetype from) {
            QList<int> roles = changedRoles(std::as_const(rows[at]), std::as_const(next[from]));
            if (!roles.isEmpty())
                changes.append({int(at), std::move(roles)});
            rows[at] = std::move(next[from]);
        };

        // The common change (a record patched, nothing comes or goes): no key needs hashing.
        if (sameKeysInOrder(rows, next, keyOf)) {
            for (qsizetype i = 0; i < qsizetype(next.size()); ++i)
                take(i, i);
            reportChanges(model, std::move(changes));
            return;
        }

        using Key = std::decay_t<decltype(keyOf(next[0]))>;
        QSet<Key> nextKeys;
        nextKeys.reserve(qsizetype(next.size()));
        qsizetype kept = 0;
        for (qsizetype i = 0; i < qsizetype(next.size()); ++i) {
            const qsizetype before = nextKeys.size();
            nextKeys.insert(keyOf(next[i]));
            if (nextKeys.size() == before)
                continue; // a repeated key
            if (kept != i)
                next[kept] = std::move(next[i]);
            ++kept;
        }
        next.erase(next.begin() + kept, next.end());

        // Removals from the end, so the rows still to look at keep their positions.
        for (qsizetype last = qsizetype(rows.size()) - 1; last >= 0;) {
            if (nextKeys.contains(keyOf(rows[last]))) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !nextKeys.contains(keyOf(rows[first - 1])))
                --first;
            model.beginRemoveRows(QModelIndex(), int(first), int(last));
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            model.endRemoveRows();
            last = first - 1;
        }

        QSet<Key> present;
        present.reserve(qsizetype(rows.size()));
        for (const auto &row : std::as_const(rows))
            present.insert(keyOf(row));

        // Walking the new order, rows before `i` are final, so nothing later shifts them: each
        // position already holds its row, takes a run of new rows, or takes its rows from below.
        for (qsizetype i = 0; i < qsizetype(next.size()); ++i) {
            const Key wanted = keyOf(next[i]);
            if (i < qsizetype(rows.size()) && keyOf(rows[i]) == wanted) {
                take(i, i);
                continue;
            }
            if (!present.contains(wanted)) {
                qsizetype end = i + 1;
                while (end < qsizetype(next.size()) && !present.contains(keyOf(next[end])))
                    ++end;
                model.beginInsertRows(QModelIndex(), int(i), int(end - 1));
                // Appended and turned into place, as not every list inserts a range.
                for (qsizetype k = i; k < end; ++k)
                    rows.push_back(std::move(next[k]));
                std::rotate(rows.begin() + i, rows.end() - (end - i), rows.end());
                model.endInsertRows();
                i = end - 1;
                continue;
            }
            qsizetype from = i + 1;
            while (keyOf(rows[from]) != wanted)
                ++from;
            // Rows that follow each other in both lists move together.
            qsizetype length = 1;
            while (from + length < qsizetype(rows.size()) && i + length < qsizetype(next.size()) &&
                   keyOf(rows[from + length]) == keyOf(next[i + length]))
                ++length;
            model.beginMoveRows(QModelIndex(), int(from), int(from + length - 1), QModelIndex(), int(i));
            std::rotate(rows.begin() + i, rows.begin() + from, rows.begin() + from + length);
            model.endMoveRows();
            for (qsizetype k = i; k < i + length; ++k)
                take(k, k);
            i += length - 1;
        }
        reportChanges(model, std::move(changes));
    }

    // One dataChanged per run of neighbouring rows with the same roles.
    static void reportChanges(QAbstractItemModel &model, QList<RowChange> changes)
    {
        for (RowChange &change : changes) {
            std::sort(change.roles.begin(), change.roles.end());
            change.roles.erase(std::unique(change.roles.begin(), change.roles.end()), change.roles.end());
        }
        std::sort(changes.begin(), changes.end(), [](const RowChange &a, const RowChange &b) { return a.row < b.row; });
        for (qsizetype start = 0; start < changes.size();) {
            qsizetype end = start + 1;
            while (end < changes.size() && changes.at(end).row == changes.at(end - 1).row + 1 &&
                   changes.at(end).roles == changes.at(start).roles)
                ++end;
            emit model.dataChanged(model.index(changes.at(start).row, 0), model.index(changes.at(end - 1).row, 0),
                                   changes.at(start).roles);
            start = end;
        }
    }

private:
    // Keys are unique in `rows`, so equal keys in order mean `next` repeats none either.
    template <typename Rows, typename KeyOf>
    static bool sameKeysInOrder(const Rows &rows, const Rows &next, KeyOf &keyOf)
    {
        if (rows.size() != next.size())
            return false;
        for (qsizetype i = 0; i < qsizetype(rows.size()); ++i)
            if (keyOf(rows[i]) != keyOf(next[i]))
                return false;
        return true;
    }
};

} // namespace vantu::api
