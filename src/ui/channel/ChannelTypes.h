#pragma once

#include "channel/ChannelConversation.h"
#include "channel/MessageListModel.h"

#include <QtQml/qqml.h>

// The channel screen's core objects as QML types: `ChannelConversation { session; orgId; channelId }`
// and the rows it hands out.
namespace vantu::ui {

struct ChannelConversationForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::channel::ChannelConversation)
    QML_NAMED_ELEMENT(ChannelConversation)
};

struct MessageListModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::channel::MessageListModel)
    QML_NAMED_ELEMENT(MessageListModel)
    QML_UNCREATABLE("handed out by a conversation")
};

} // namespace vantu::ui
