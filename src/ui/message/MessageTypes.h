#pragma once

#include "AttachmentViewerState.h"

#include <QtQml/qqml.h>

// The row's QML-free types as QML types.
namespace vantu::ui {

struct AttachmentViewerStateForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::ui::AttachmentViewerState)
    QML_NAMED_ELEMENT(AttachmentViewerState)
};

} // namespace vantu::ui
