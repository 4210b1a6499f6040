/*
 * Registers two QML-free classes with QML under their own names through foreign gadget wrappers;
 * ChannelMentions is exposed only as a type QML cannot create.
 */
#pragma once

#include "AttachmentViewerState.h"
#include "channel/ChannelMentions.h"

#include <QtQml/qqml.h>

// The row's QML-free types as QML types.
namespace vantu::ui {

struct AttachmentViewerStateForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::ui::AttachmentViewerState)
    QML_NAMED_ELEMENT(AttachmentViewerState)
};

struct ChannelMentionsForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::channel::ChannelMentions)
    QML_NAMED_ELEMENT(ChannelMentions)
    QML_UNCREATABLE("handed out by a conversation")
};

} // namespace vantu::ui
