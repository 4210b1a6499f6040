// Every QML module of the interface, for the program and for tests that load the shell.
#pragma once

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_MessagePlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_SlatesPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ChannelPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ChannelDialogsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_AuthPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ShellPlugin)
