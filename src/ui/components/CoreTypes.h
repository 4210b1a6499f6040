/*
 * Registers the client core's classes with QML as foreign types, each through an empty gadget
 * struct that names the class. QML can then declare typed properties of them and read their enums,
 * but it cannot create any of them.
 */
#pragma once

#include "app/AttachmentDownloads.h"
#include "app/ClientCore.h"
#include "app/RouteGuard.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/DraftStore.h"
#include "data/LocalSearch.h"
#include "data/OutboxSlice.h"
#include "data/WorkspaceSlice.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/PresenceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/SessionGate.h"

#include <QtQml/qqml.h>

// The client core's objects as QML types, so QML reads them typed (and their enums by name, such
// as `RouteGuard.Workspace`); the program creates them all.
namespace vantu::ui {

// QML_FOREIGN registers ClientCore under the given name without touching that class.
// QML_UNCREATABLE lets QML use the type and read its properties but rejects any creation,
// reporting the given message.
struct ClientCoreForeign
{
    // Q_GADGET makes moc process this struct, without which the registration macros would have no
    // effect.
    Q_GADGET
    QML_FOREIGN(vantu::app::ClientCore)
    QML_NAMED_ELEMENT(ClientCore)
    QML_UNCREATABLE("owned by the program")
};

struct UserSessionForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::app::UserSession)
    QML_NAMED_ELEMENT(UserSession)
    QML_UNCREATABLE("owned by the program")
};

// Its creation message names the session as owner, as with DraftStore and LocalSearch; the message
// is only what QML reports when creation is attempted.
struct AttachmentDownloadsForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::app::AttachmentDownloads)
    QML_NAMED_ELEMENT(AttachmentDownloads)
    QML_UNCREATABLE("owned by the session")
};

struct WorkspaceRuntimeForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::app::WorkspaceRuntime)
    QML_NAMED_ELEMENT(WorkspaceRuntime)
    QML_UNCREATABLE("owned by the program")
};

struct RouteGuardForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::app::RouteGuard)
    QML_NAMED_ELEMENT(RouteGuard)
    QML_UNCREATABLE("owned by the program")
};

struct StoreForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::app::Store)
    QML_NAMED_ELEMENT(Store)
    QML_UNCREATABLE("owned by the program")
};

struct SessionGateForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::session::SessionGate)
    QML_NAMED_ELEMENT(SessionGate)
    QML_UNCREATABLE("owned by the program")
};

struct AuthSliceForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::session::AuthSlice)
    QML_NAMED_ELEMENT(AuthSlice)
    QML_UNCREATABLE("owned by the program")
};

struct AuthOperationsForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::session::AuthOperations)
    QML_NAMED_ELEMENT(AuthOperations)
    QML_UNCREATABLE("owned by the program")
};

struct WorkspaceSliceForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::data::WorkspaceSlice)
    QML_NAMED_ELEMENT(WorkspaceSlice)
    QML_UNCREATABLE("owned by the program")
};

struct OutboxSliceForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::data::OutboxSlice)
    QML_NAMED_ELEMENT(OutboxSlice)
    QML_UNCREATABLE("owned by the program")
};

struct SettingsSliceForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::config::SettingsSlice)
    QML_NAMED_ELEMENT(SettingsSlice)
    QML_UNCREATABLE("owned by the program")
};

struct RouterForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::config::Router)
    QML_NAMED_ELEMENT(Router)
    QML_UNCREATABLE("owned by the program")
};

struct DesktopServicesForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::config::DesktopServices)
    QML_NAMED_ELEMENT(DesktopServices)
    QML_UNCREATABLE("owned by the program")
};

struct PresenceSliceForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::realtime::PresenceSlice)
    QML_NAMED_ELEMENT(PresenceSlice)
    QML_UNCREATABLE("owned by the program")
};

struct ChatSocketProviderForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::realtime::ChatSocketProvider)
    QML_NAMED_ELEMENT(ChatSocketProvider)
    QML_UNCREATABLE("owned by the program")
};

struct DraftStoreForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::data::DraftStore)
    QML_NAMED_ELEMENT(DraftStore)
    QML_UNCREATABLE("owned by the session")
};

struct LocalSearchForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::data::LocalSearch)
    QML_NAMED_ELEMENT(LocalSearch)
    QML_UNCREATABLE("owned by the session")
};

} // namespace vantu::ui
