#pragma once

// One replica of ours on a slate's stream: a document and its provider.

#include "realtime/CodeSessionProvider.h"

#include <Crdt.h>
#include <QString>

struct StreamPeer
{
    explicit StreamPeer(const QString &url)
        : provider(url, doc)
    {
    }
    QString text() { return QString::fromStdString(doc.getText("content").toString()); }
    bool synced() const { return provider.status() == QLatin1String("synced"); }
    vantu::crdt::Doc doc;
    vantu::realtime::CodeSessionProvider provider;
};
