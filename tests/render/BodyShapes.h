#pragma once

// Message bodies of crafted shapes, shared by the renderer's tests.
#include <QString>

namespace vantu::render::test {

// `unit` repeated after `head` until the body is about `size` characters long.
inline QString repeated(const QString &head, const QString &unit, qsizetype size = 36'000)
{
    QString body = head;
    while (body.size() + unit.size() <= size)
        body += unit;
    return body;
}

// A table row of `columns` cells, each `cell`.
inline QString tableRow(int columns, const QString &cell)
{
    QString row = QStringLiteral("|");
    for (int i = 0; i < columns; ++i)
        row += cell + u'|';
    return row + u'\n';
}

} // namespace vantu::render::test
