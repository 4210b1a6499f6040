#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace vantu::config {

// One applied state change, named slice + "/" + verb ("workspace/setActiveOrg",
// "auth/verifyLoginOtp/fulfilled").
struct Action
{
    QString type;
    QVariant payload;
};

// Every slice reports each action it has applied here; listeners then see it in the order they
// were installed (the cache write-back listener first, then the query cache). A listener may
// apply further actions; those are delivered after the current one has reached every listener.
class ActionBus
{
public:
    using Listener = std::function<void(const Action &)>;
    // The order in which listeners see an action, whenever they were installed.
    enum class Stage { WriteBack = 0, Thunks = 1, QueryCache = 2, Observers = 3 };

    int addListener(Listener listener, Stage stage = Stage::Observers);
    void removeListener(int id);
    void publish(const Action &action);

private:
    struct Entry
    {
        int id;
        Stage stage;
        Listener listener;
    };
    std::vector<Entry> m_listeners;
    std::vector<Action> m_queue;
    bool m_delivering = false;
    int m_nextId = 1;
};

} // namespace vantu::config
