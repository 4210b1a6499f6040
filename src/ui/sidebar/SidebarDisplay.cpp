#include "SidebarDisplay.h"

#include "config/Config.h"

namespace vantu::ui {

QString SidebarDisplay::workspaceUrl(app::ClientCore *core) const
{
    return core ? core->config().workspaceUrl : config::workspaceUrl();
}

QString SidebarDisplay::peopleUrl(app::ClientCore *core) const
{
    return core ? core->config().peopleUrl : config::peopleUrl();
}

} // namespace vantu::ui
