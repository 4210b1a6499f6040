#pragma once

#include "compose/AttachmentTray.h"
#include "compose/ConversationComposer.h"
#include "realtime/ActivityStripModel.h"

#include <QtQml/qqml.h>

// The client's composer types as QML sees them: a conversation's composer with its picked files,
// and the realtime layer's activity rows for the strip above it.
namespace vantu::ui {

struct ConversationComposerForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::compose::ConversationComposer)
    QML_NAMED_ELEMENT(ConversationComposer)
};

struct AttachmentTrayForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::compose::AttachmentTray)
    QML_NAMED_ELEMENT(AttachmentTray)
    QML_UNCREATABLE("belongs to a composer")
};

struct ActivityStripModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::realtime::ActivityStripModel)
    QML_NAMED_ELEMENT(ActivityStripModel)
};

} // namespace vantu::ui
