#pragma once

#include "realtime/ActivityStripModel.h"

#include <QtQml/qqml.h>

// The realtime layer's activity rows for the strip above a composer, as a QML type.
namespace vantu::ui {

struct ActivityStripModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::realtime::ActivityStripModel)
    QML_NAMED_ELEMENT(ActivityStripModel)
};

} // namespace vantu::ui
