/*
 * Registers the messaging endpoints on a QueryCache: channel, member, message, thread, pin and
 * code-session queries and mutations, each with a request builder. Queries attach tags built from
 * their arguments and results, and mutations list tags of the same kinds and ids (Channel,
 * Message, ChannelMember, Thread, CodeSession, Notification). Several queries replace fetch with
 * withFallback over their request and a reader on the cache's offlineFallback. Mutations that
 * change a shown message get an onStart hook. The hook may patch cached records at once and
 * returns a settle callback, which undoes those patches on failure or writes the server's copy on
 * success.
 */
#include "api/ChatEndpoints.h"
#include "api/EndpointBuilders_p.h"
#include "api/MessageListRules.h"
#include "api/OfflineFallback.h"
#include "api/OrganisationRules.h"

#include <utility>

namespace vantu::api {

using namespace endpoints;

namespace {

// Only orgId and channelId are kept, the same fields LIST_MESSAGES builds its entry key from, so
// patches reach the one merged list whatever cursor loaded it.
QJsonObject channelArgs(const QJsonObject &a)
{
    return pick(a, {"orgId", "channelId"});
}

// GET_THREAD is addressed by the thread's first message, so parentId is passed as messageId.
QJsonObject threadArgs(const QJsonObject &a, const QString &parentId)
{
    return {{QStringLiteral("orgId"), a.value(QLatin1String("orgId"))},
            {QStringLiteral("channelId"), a.value(QLatin1String("channelId"))},
            {QStringLiteral("messageId"), parentId}};
}

QString messagePath(const QJsonObject &a)
{
    return channelPath(a) + QStringLiteral("/messages/") + seg(a, "messageId");
}

// Patches a message in the channel's list and, when the thread's first message is given, in
// that thread; returns the undo handles in the order taken.
QList<PatchUndo> patchMessageEverywhere(QueryCache &cache, const QJsonObject &a, const QString &messageId,
                                        const QString &parentId, const std::function<void(QJsonObject &)> &change)
{
    // The list patch is always attempted and the thread patch only when parentId is non-empty, so
    // undos holds one or two handles.
    QList<PatchUndo> undos{cache.patchQueryRecord(LIST_MESSAGES, channelArgs(a), messageId, change)};
    if (!parentId.isEmpty())
        undos.append(cache.patchQueryRecord(GET_THREAD, threadArgs(a, parentId), messageId, change));
    return undos;
}

EndpointDefinition::Settle undoOnFailure(QueryCache &cache, QList<PatchUndo> undos)
{
    // The settle captures the cache by reference, so the cache must outlive every request it
    // settles. On success it does nothing; on failure it undoes each patch in the order taken.
    return [&cache, undos = std::move(undos)](const ApiResult &result) {
        if (result.ok())
            return;
        for (const PatchUndo &undo : undos)
            cache.undoPatch(undo);
    };
}

// Confirmed replacement: the returned message replaces its copy in the list and in its thread.
EndpointDefinition::Settle replaceOnSuccess(QueryCache &cache, const QJsonObject &a)
{
    return [&cache, a](const ApiResult &result) {
        if (!result.ok())
            return;
        // The reply body is the message itself. Its id picks the list row, and its own
        // parent_message_id, not the request's args, picks the thread.
        const QJsonObject message = result.data.toObject();
        const QString id = message.value(QLatin1String("id")).toString();
        const auto replace = [&message](QJsonObject &item) {
            item = message;
        };
        // The returned undo handles are not kept; nothing here undoes the replacement.
        cache.patchQueryRecord(LIST_MESSAGES, channelArgs(a), id, replace);
        const QString parentId = message.value(QLatin1String("parent_message_id")).toString();
        if (!parentId.isEmpty())
            cache.patchQueryRecord(GET_THREAD, threadArgs(a, parentId), id, replace);
    };
}

Tags messageListTags(const QJsonValue &result, const QJsonObject &a)
{
    Tags tags;
    // The list gets one Message tag per loaded item id plus a LIST-<channelId> tag for the list as
    // a whole. A result without items gets only the list tag.
    const QJsonArray items = result.toObject().value(QLatin1String(messagelist::ITEMS)).toArray();
    tags.reserve(items.size() + 1);
    for (const QJsonValue &item : items)
        tags.append(tag("Message", item.toObject().value(QLatin1String("id")).toString()));
    tags.append(tag("Message", QStringLiteral("LIST-") + text(a, "channelId")));
    return tags;
}

void addChannelEndpoints(QueryCache &cache)
{
    auto channels = query(
        LIST_MY_CHANNELS, [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/channels")); },
        [](const QJsonValue &result, const QJsonObject &) {
            return listTags(result, "Channel", QStringLiteral("LIST"));
        },
        isArray);
    // The offline reader's channel list is sorted by activity before it is answered.
    channels.fetch = withFallback(channels.request, [](QueryCache &c, const QJsonObject &a, auto answer) {
        c.offlineFallback()->readOrgChannels(
            text(a, "orgId"), [answer](const QJsonArray &list) { answer(sortChannelsByActivity(list)); });
    });
    cache.addEndpoint(channels);
    cache.addEndpoint(query(
        BROWSE_PUBLIC_CHANNELS,
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/channels/browse")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("Channel", QStringLiteral("BROWSE"))}; },
        isArray));
    auto channel = query(
        GET_CHANNEL, [](const QJsonObject &a) { return call("GET", channelPath(a)); },
        [](const QJsonValue &, const QJsonObject &a) { return Tags{tag("Channel", text(a, "channelId"))}; }, isObject);
    channel.fetch = withFallback(channel.request, [](QueryCache &c, const QJsonObject &a, auto answer) {
        c.offlineFallback()->readChannel(text(a, "channelId"), [answer](const std::optional<QJsonObject> &record) {
            // A channel missing from the offline store is answered as Undefined, not as an empty
            // object.
            answer(record ? QJsonValue(*record) : QJsonValue(QJsonValue::Undefined));
        });
    });
    cache.addEndpoint(channel);

    // Builds a tag function from fixed ids. The placeholder {channelId} becomes the channelId
    // argument and every other id is used literally: {"{channelId}", "LIST"} with channelId c1
    // gives Channel c1 and Channel LIST.
    const auto channelTags = [](std::initializer_list<const char *> ids) {
        // The initializer_list is copied into a QList because its backing array ends with the
        // call, while the returned lambda lives on.
        return [ids = QList<const char *>(ids)](const QJsonObject &a) {
            Tags tags;
            for (const char *id : ids)
                tags.append(tag("Channel", qstrcmp(id, "{channelId}") == 0 ? text(a, "channelId") : QLatin1String(id)));
            return tags;
        };
    };
    cache.addEndpoint(mutation(
        CREATE_CHANNEL,
        [](const QJsonObject &a) {
            // topic and icon_emoji are sent only when non-empty. member_ids is always sent, as an
            // empty array when the argument is absent.
            QJsonObject body = pick(a, {"name", "type"});
            if (!text(a, "topic").isEmpty())
                body.insert(QStringLiteral("topic"), text(a, "topic"));
            body.insert(QStringLiteral("member_ids"), a.value(QLatin1String("member_ids")).toArray());
            if (!text(a, "icon_emoji").isEmpty())
                body.insert(QStringLiteral("icon_emoji"), text(a, "icon_emoji"));
            return call("POST", orgPath(a) + QStringLiteral("/channels"), body);
        },
        channelTags({"LIST", "BROWSE"})));
    cache.addEndpoint(mutation(
        UPLOAD_CHANNEL_ICON,
        [](const QJsonObject &a) {
            RequestDescription request(QStringLiteral("POST"), channelPath(a) + QStringLiteral("/icon"));
            // The body is the file produced by uploadFileArg, not a JSON object built with pick.
            request.body = uploadFileArg(a);
            return request;
        },
        channelTags({"{channelId}", "LIST", "BROWSE"})));
    cache.addEndpoint(mutation(
        UPDATE_CHANNEL,
        [](const QJsonObject &a) {
            return call("PATCH", channelPath(a), pick(a, {"name", "topic", "description"}));
        },
        channelTags({"{channelId}"})));
    cache.addEndpoint(mutation(
        ARCHIVE_CHANNEL, [](const QJsonObject &a) { return call("POST", channelPath(a) + QStringLiteral("/archive")); },
        channelTags({"{channelId}", "LIST"})));
    cache.addEndpoint(mutation(
        UNARCHIVE_CHANNEL,
        [](const QJsonObject &a) { return call("POST", channelPath(a) + QStringLiteral("/unarchive")); },
        channelTags({"{channelId}", "LIST"})));
    cache.addEndpoint(mutation(
        DELETE_CHANNEL, [](const QJsonObject &a) { return call("DELETE", channelPath(a)); }, channelTags({"LIST"})));
    cache.addEndpoint(mutation(
        CREATE_DM,
        [](const QJsonObject &a) {
            const QJsonObject body{{QStringLiteral("member_ids"), a.value(QLatin1String("member_ids")).toArray()}};
            return call("POST", orgPath(a) + QStringLiteral("/dms"), body);
        },
        channelTags({"LIST"})));
    cache.addEndpoint(mutation(
        MARK_CHANNEL_READ,
        [](const QJsonObject &a) {
            return call("POST", channelPath(a) + QStringLiteral("/read"), pick(a, {"message_id"}));
        },
        [](const QJsonObject &a) {
            // Marking a channel read also names the Notification LIST tag, beside the channel and
            // the channel list.
            return Tags{tag("Channel", text(a, "channelId")), tag("Channel", QStringLiteral("LIST")),
                        tag("Notification", QStringLiteral("LIST"))};
        }));
}

void addMemberEndpoints(QueryCache &cache, const MyUserId &myUserId)
{
    auto members = query(
        LIST_CHANNEL_MEMBERS,
        [](const QJsonObject &a) { return call("GET", channelPath(a) + QStringLiteral("/members")); },
        [](const QJsonValue &, const QJsonObject &a) { return Tags{tag("ChannelMember", text(a, "channelId"))}; },
        isArray);
    // The offline member list is read by channelId alone.
    members.fetch = withFallback(members.request, [](QueryCache &c, const QJsonObject &a, auto answer) {
        c.offlineFallback()->readChannelMembers(text(a, "channelId"),
                                                [answer](const QJsonArray &list) { answer(list); });
    });
    cache.addEndpoint(members);
    cache.addEndpoint(mutation(
        ADD_CHANNEL_MEMBER,
        [](const QJsonObject &a) {
            return call("POST", channelPath(a) + QStringLiteral("/members"), pick(a, {"user_id", "role"}));
        },
        [](const QJsonObject &a) {
            return Tags{tag("ChannelMember", text(a, "channelId")), tag("Channel", text(a, "channelId"))};
        }));
    const auto memberAndList = [](const QJsonObject &a) {
        return Tags{tag("ChannelMember", text(a, "channelId")), tag("Channel", QStringLiteral("LIST"))};
    };
    auto update = mutation(
        UPDATE_CHANNEL_MEMBER,
        [](const QJsonObject &a) {
            return call("PATCH", channelPath(a) + QStringLiteral("/members/") + seg(a, "userId"),
                        pick(a, {"role", "is_starred", "is_muted"}));
        },
        memberAndList);
    // Star and mute show at once in the user's own channel list; another member's change does not.
    update.onStart = [myUserId](QueryCache &c, const QJsonObject &a) -> EndpointDefinition::Settle {
        // There is no local patch unless the change is to the user's own membership. An empty
        // myUserId, an empty userId, or a different user returns an empty settle.
        if (!myUserId || text(a, "userId").isEmpty() || text(a, "userId") != myUserId())
            return {};
        const QJsonObject flags = pick(a, {"is_starred", "is_muted"});
        // A role-only change has neither flag, so nothing is patched locally.
        if (flags.isEmpty())
            return {};
        const QString channelId = text(a, "channelId");
        PatchUndo undo =
            c.patchQueryRecord(LIST_MY_CHANNELS, pick(a, {"orgId"}), channelId, [&flags](QJsonObject &channel) {
                for (auto it = flags.begin(); it != flags.end(); ++it)
                    channel.insert(it.key(), it.value());
            });
        return undoOnFailure(c, {undo});
    };
    cache.addEndpoint(update);
    cache.addEndpoint(mutation(
        REMOVE_CHANNEL_MEMBER,
        [](const QJsonObject &a) {
            return call("DELETE", channelPath(a) + QStringLiteral("/members/") + seg(a, "userId"));
        },
        memberAndList));
}

void addMessageQueries(QueryCache &cache)
{
    auto messages = query(
        LIST_MESSAGES,
        [](const QJsonObject &a) {
            RequestDescription request = call("GET", channelPath(a) + QStringLiteral("/messages"));
            // cleanParams receives before, before_id and limit; the client argument beforeId goes
            // out under the name before_id.
            request.params = cleanParams(QJsonObject{{QStringLiteral("before"), a.value(QLatin1String("before"))},
                                                     {QStringLiteral("before_id"), a.value(QLatin1String("beforeId"))},
                                                     {QStringLiteral("limit"), a.value(QLatin1String("limit"))}});
            return request;
        },
        messageListTags, isArray);
    messages.lifetimeSeconds = LONG_LIFETIME_SECONDS;
    // One entry per channel whatever the cursor: every page is merged into it.
    messages.keyArgs = [](const QJsonObject &a) {
        // Example: orgId o1 and channelId c1 give the key o1:c1, both for the first page and for
        // every older page.
        return text(a, "orgId") + QLatin1Char(':') + text(a, "channelId");
    };
    // Each raw reply array is wrapped by pageResult into {items, hasReachedStart, fromCache false}
    // before merge sees it.
    messages.transformResponse = [](const QJsonValue &reply, const QJsonObject &a) {
        return QJsonValue(messagelist::pageResult(reply.toArray(), a));
    };
    messages.merge = messagelist::merge;
    // Compares both cursor fields with the previous call's args. The same channel with a different
    // before or beforeId gives true.
    messages.forceRefetch = [](const QJsonObject &a, const QJsonObject &previous) {
        return a.value(QLatin1String("before")) != previous.value(QLatin1String("before")) ||
               a.value(QLatin1String("beforeId")) != previous.value(QLatin1String("beforeId"));
    };
    messages.fetch = withFallback(messages.request, [](QueryCache &c, const QJsonObject &a, auto answer) {
        const QJsonValue limit = a.value(QLatin1String("limit"));
        // The offline page uses the same limit default, but only the before cursor and not
        // beforeId.
        c.offlineFallback()->readMessagePage(
            text(a, "channelId"), limit.isDouble() ? limit.toInt() : MESSAGE_PAGE_SIZE, text(a, "before"),
            [answer](const OfflineFallback::MessagePage &page) {
                // An empty offline page is answered as Undefined. A non-empty one is marked
                // fromCache, so merge keeps the merged list fromCache only while both parts came
                // from the cache.
                answer(page.items.isEmpty()
                           ? QJsonValue(QJsonValue::Undefined)
                           : QJsonValue(messagelist::makeResult(page.items, page.hasReachedStart, true)));
            });
    });
    cache.addEndpoint(messages);

    auto thread = query(
        GET_THREAD, [](const QJsonObject &a) { return call("GET", messagePath(a) + QStringLiteral("/thread")); },
        [](const QJsonValue &, const QJsonObject &a) { return Tags{tag("Thread", text(a, "messageId"))}; }, isArray);
    thread.lifetimeSeconds = LONG_LIFETIME_SECONDS;
    // Offline thread replies are read by the first message's id alone.
    thread.fetch = withFallback(thread.request, [](QueryCache &c, const QJsonObject &a, auto answer) {
        c.offlineFallback()->readThreadReplies(text(a, "messageId"),
                                               [answer](const QJsonArray &list) { answer(list); });
    });
    cache.addEndpoint(thread);

    cache.addEndpoint(query(
        LIST_PINNED_MESSAGES,
        [](const QJsonObject &a) { return call("GET", channelPath(a) + QStringLiteral("/messages/pinned")); },
        [](const QJsonValue &, const QJsonObject &a) {
            return Tags{tag("Message", QStringLiteral("PINNED-") + text(a, "channelId"))};
        },
        isArray));
    cache.addEndpoint(query(
        LIST_ALL_PINNED_MESSAGES,
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/channels/pinned")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("Message", QStringLiteral("PINNED-ALL"))}; },
        isArray));
    cache.addEndpoint(query(
        LIST_SENT_MESSAGES,
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/channels/sent")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("Message", QStringLiteral("SENT-ALL"))}; },
        isArray));
    // Search sends q as its only parameter and has no tag function.
    cache.addEndpoint(query(
        SEARCH_MESSAGES,
        [](const QJsonObject &a) {
            RequestDescription request = call("GET", orgPath(a) + QStringLiteral("/channels/messages/search"));
            request.params = QJsonObject{{QStringLiteral("q"), text(a, "q")}};
            return request;
        },
        {}, isArray));
}

void addMessageMutations(QueryCache &cache)
{
    auto send = mutation(
        SEND_MESSAGE,
        [](const QJsonObject &a) {
            const QString parent = text(a, "parent_message_id");
            // An empty parent becomes JSON null rather than an empty string; client_msg_id is
            // passed through as given.
            const QJsonObject body{{QStringLiteral("body"), text(a, "body")},
                                   {QStringLiteral("parent_message_id"),
                                    parent.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parent)},
                                   {QStringLiteral("client_msg_id"), a.value(QLatin1String("client_msg_id"))}};
            return call("POST", channelPath(a) + QStringLiteral("/messages"), body);
        },
        [](const QJsonObject &a) {
            return Tags{tag("Channel", QStringLiteral("LIST")), tag("Channel", text(a, "channelId"))};
        });
    // Only a message that names itself may become a row; the outbox still counts any 2xx as stored.
    send.acceptsReply = [](const QJsonValue &reply) {
        const QJsonValue id = reply.toObject().value(QLatin1String("id"));
        return id.isString() && !id.toString().isEmpty();
    };
    // Confirmed patch: the outbox's reconciliation relies on finding the message in the list.
    send.onStart = [](QueryCache &c, const QJsonObject &a) -> EndpointDefinition::Settle {
        // Nothing is patched before the reply. The settle acts only on success and uses the
        // server's message.
        return [&c, a](const ApiResult &result) {
            if (!result.ok())
                return;
            const QJsonObject message = result.data.toObject();
            const QString parentId = text(a, "parent_message_id");
            if (parentId.isEmpty()) {
                // A top-level message goes into the channel list at its place by time, and is
                // skipped if its id is already there.
                c.patchQueryResult(LIST_MESSAGES, channelArgs(a),
                                   [&message](QJsonValue &list) { messagelist::insertMessage(list, message); });
                return;
            }
            // For a reply, only the parent's row in the channel list changes: its reply_count
            // rises by one and its thread_last_reply_at takes the reply's created_at. The reply is
            // then appended to the parent's thread.
            c.patchQueryRecord(LIST_MESSAGES, channelArgs(a), parentId, [&message](QJsonObject &parent) {
                parent.insert(QStringLiteral("reply_count"), parent.value(QLatin1String("reply_count")).toInt() + 1);
                parent.insert(QStringLiteral("thread_last_reply_at"), message.value(QLatin1String("created_at")));
            });
            c.patchQueryResult(GET_THREAD, threadArgs(a, parentId),
                               [&message](QJsonValue &thread) { messagelist::appendToThread(thread, message); });
        };
    };
    cache.addEndpoint(send);

    auto edit = mutation(EDIT_MESSAGE, [](const QJsonObject &a) {
        // The body is trimmed before sending. There is no tag function, so the cached copies
        // change only through replaceOnSuccess.
        return call("PATCH", messagePath(a), QJsonObject{{QStringLiteral("body"), text(a, "body").trimmed()}});
    });
    edit.acceptsReply = isObject;
    edit.onStart = [](QueryCache &c, const QJsonObject &a) {
        return replaceOnSuccess(c, a);
    };
    cache.addEndpoint(edit);

    // Delete has no onStart hook. Its tags name the channel's message list (LIST-channelId) and
    // the message id.
    cache.addEndpoint(mutation(
        DELETE_MESSAGE, [](const QJsonObject &a) { return call("DELETE", messagePath(a)); },
        [](const QJsonObject &a) {
            return Tags{tag("Message", QStringLiteral("LIST-") + text(a, "channelId")),
                        tag("Message", text(a, "messageId"))};
        }));

    const auto pinnedTags = [](const QJsonObject &a) {
        return Tags{tag("Message", QStringLiteral("PINNED-") + text(a, "channelId")),
                    tag("Message", QStringLiteral("PINNED-ALL"))};
    };
    // Registers pin and unpin with the same shape. The action is the path's last segment, as in
    // .../messages/m1/pin.
    for (const auto &[name, action] : {std::pair{PIN_MESSAGE, "pin"}, std::pair{UNPIN_MESSAGE, "unpin"}}) {
        auto pin = mutation(
            name,
            [action](const QJsonObject &a) {
                return call("POST", messagePath(a) + QLatin1Char('/') + QLatin1String(action));
            },
            pinnedTags);
        pin.acceptsReply = isObject;
        pin.onStart = [](QueryCache &c, const QJsonObject &a) {
            return replaceOnSuccess(c, a);
        };
        cache.addEndpoint(pin);
    }

    // Returns one hook per direction. The message is changed at once in the list, and in its
    // thread when parentMessageId is given, with myId as the reacting user; it is put back if the
    // request fails.
    const auto reactionHook = [](ReactionChange change) {
        return [change](QueryCache &c, const QJsonObject &a) {
            const QString emoji = text(a, "emoji");
            const QString me = text(a, "myId");
            return undoOnFailure(c, patchMessageEverywhere(c, a, text(a, "messageId"), text(a, "parentMessageId"),
                                                           [&](QJsonObject &message) {
                                                               applyReactionChange(message, emoji, me, change);
                                                           }));
        };
    };
    auto add = mutation(ADD_REACTION, [](const QJsonObject &a) {
        return call("POST", messagePath(a) + QStringLiteral("/reactions"), pick(a, {"emoji"}));
    });
    add.onStart = reactionHook(ReactionChange::Add);
    cache.addEndpoint(add);
    auto remove = mutation(REMOVE_REACTION, [](const QJsonObject &a) {
        return call("DELETE", messagePath(a) + QStringLiteral("/reactions/") + seg(a, "emoji"));
    });
    remove.onStart = reactionHook(ReactionChange::Remove);
    cache.addEndpoint(remove);

    auto deleteAttachment = mutation(DELETE_ATTACHMENT, [](const QJsonObject &a) {
        return call("DELETE", messagePath(a) + QStringLiteral("/attachments/") + seg(a, "attachmentId"));
    });
    deleteAttachment.onStart = [](QueryCache &c, const QJsonObject &a) {
        const QString attachmentId = text(a, "attachmentId");
        // The attachment is removed from the cached message at once, in the list and in the
        // thread; on failure the undo handles restore it.
        return undoOnFailure(
            c, patchMessageEverywhere(
                   c, a, text(a, "messageId"), text(a, "parentMessageId"), [&attachmentId](QJsonObject &message) {
                       QJsonArray kept;
                       const QJsonArray all = message.value(QLatin1String("attachments")).toArray();
                       for (const QJsonValue &attachment : all) {
                           if (attachment.toObject().value(QLatin1String("id")).toString() != attachmentId)
                               kept.append(attachment);
                       }
                       // The message is rewritten only when an attachment was actually removed, so
                       // an unknown attachmentId leaves it unchanged.
                       if (kept.size() != all.size())
                           message.insert(QStringLiteral("attachments"), kept);
                   }));
    };
    cache.addEndpoint(deleteAttachment);
}

void addCodeSessionEndpoints(QueryCache &cache)
{
    const auto sessionsPath = [](const QJsonObject &a) {
        return channelPath(a) + QStringLiteral("/code-sessions");
    };
    // Creating a session names the channel list, the channel's message list and the session list
    // tags.
    cache.addEndpoint(mutation(
        CREATE_CODE_SESSION,
        [sessionsPath](const QJsonObject &a) {
            return call("POST", sessionsPath(a), pick(a, {"title", "language"}));
        },
        [](const QJsonObject &a) {
            return Tags{tag("Channel", QStringLiteral("LIST")),
                        tag("Message", QStringLiteral("LIST-") + text(a, "channelId")),
                        tag("CodeSession", QStringLiteral("LIST"))};
        }));
    cache.addEndpoint(query(
        LIST_CODE_SESSIONS, [sessionsPath](const QJsonObject &a) { return call("GET", sessionsPath(a)); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("CodeSession", QStringLiteral("LIST"))}; },
        isArray));
    cache.addEndpoint(query(
        GET_CODE_SESSION,
        [sessionsPath](const QJsonObject &a) {
            return call("GET", sessionsPath(a) + QLatin1Char('/') + seg(a, "sessionId"));
        },
        [](const QJsonValue &, const QJsonObject &a) { return Tags{tag("CodeSession", text(a, "sessionId"))}; },
        isObject));
    cache.addEndpoint(mutation(
        UPDATE_CODE_SESSION,
        [sessionsPath](const QJsonObject &a) {
            return call("PATCH", sessionsPath(a) + QLatin1Char('/') + seg(a, "sessionId"), pick(a, {"title"}));
        },
        [](const QJsonObject &a) {
            return Tags{tag("CodeSession", text(a, "sessionId")), tag("CodeSession", QStringLiteral("LIST"))};
        }));
    cache.addEndpoint(mutation(
        DELETE_CODE_SESSION,
        [sessionsPath](const QJsonObject &a) {
            return call("DELETE", sessionsPath(a) + QLatin1Char('/') + seg(a, "sessionId"));
        },
        [](const QJsonObject &a) {
            return Tags{tag("CodeSession", text(a, "sessionId")), tag("CodeSession", QStringLiteral("LIST")),
                        tag("Message", QStringLiteral("LIST-") + text(a, "channelId"))};
        }));
}

} // namespace

// Each group registers its own endpoints; only the member endpoints use myUserId.
void addMessagingEndpoints(QueryCache &cache, MyUserId myUserId)
{
    addChannelEndpoints(cache);
    addMemberEndpoints(cache, myUserId);
    addMessageQueries(cache);
    addMessageMutations(cache);
    addCodeSessionEndpoints(cache);
}

} // namespace vantu::api
