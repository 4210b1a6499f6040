/*
 * Helpers for the CRDT tests. They load a recorded JSON vector from the VANTU_YJS_FIXTURES folder,
 * convert fixture hex to Bytes and back, turn Text and JSON strings into UTF-16 strings, and
 * collect the updates a document emits. A missing file or bad hex stops the run through qFatal.
 */
#pragma once
// Loading recorded vectors and converting between their JSON and the library's types.

#include "Crdt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtTest>

namespace fixtures {

inline QJsonObject load(const char *name)
{
    QFile f(QStringLiteral(VANTU_YJS_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", name);
    // Invalid JSON gives an empty object, not a fatal error, so a bad fixture shows up later as
    // missing fields.
    return QJsonDocument::fromJson(f.readAll()).object();
}

inline vantu::crdt::Bytes bytes(const QJsonValue &hex)
{
    auto r = vantu::crdt::fromHex(hex.toString().toStdString());
    if (!r)
        qFatal("bad hex in fixture");
    return *r;
}

inline QString hex(const vantu::crdt::Bytes &b)
{
    return QString::fromStdString(vantu::crdt::toHex(b));
}

inline QString text(const vantu::crdt::Text &t)
{
    return QString::fromStdU16String(t.toU16String());
}

inline std::u16string u16(const QJsonValue &v)
{
    return v.toString().toStdU16String();
}

// Records every update a document emits.
struct UpdateLog
{
    explicit UpdateLog(vantu::crdt::Doc &doc)
    {
        // Updates are appended in the order they are emitted; the origin argument is ignored.
        doc.observeUpdates([this](const vantu::crdt::Bytes &u, const void *) { updates.push_back(u); });
    }
    std::vector<vantu::crdt::Bytes> updates;
};

} // namespace fixtures
