/*
 * Exposes the channel dialog rules to QML. QJsonValue arguments are converted to arrays or
 * objects, and a value of the wrong kind becomes empty. Results go back as JSON values or variant
 * maps. A widget file dialog for the channel icon reports a chosen local file through picked.
 */
#include "ChannelDialogsQml.h"

#include "ChannelDialogRules.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonArray>

namespace vantu::ui {

using namespace channeldialogs;

QString ChannelRules::normaliseName(const QString &typed) const
{
    return normaliseChannelName(typed);
}

bool ChannelRules::isValidName(const QString &name) const
{
    return isValidChannelName(name);
}

QJsonObject ChannelRules::createArgs(const QString &orgId, const QString &name, bool makePrivate, const QString &topic,
                                     const QStringList &selectedIds, const QString &iconEmoji) const
{
    // The brace list follows NewChannel's field order (orgId, name, makePrivate, topic,
    // selectedIds, iconEmoji), so reordering either one silently swaps arguments.
    return createChannelArgs({orgId, name, makePrivate, topic, selectedIds, iconEmoji});
}

bool ChannelRules::managesChannel(const QJsonValue &members, const QString &userId, const QString &channelType) const
{
    return channeldialogs::managesChannel(members.toArray(), userId, channelType);
}

QJsonValue ChannelRules::owner(const QJsonValue &members) const
{
    const QJsonObject found = channelOwner(members.toArray());
    // When no owner is found, QML receives JSON null rather than an empty object.
    return found.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(found);
}

QVariantMap ChannelRules::rowActions(const QJsonValue &member, const QJsonValue &members, const QString &selfId,
                                     const QString &channelType) const
{
    const MemberRowActions actions = memberRowActions(member.toObject(), members.toArray(), selfId, channelType);
    return {{QStringLiteral("roleControl"), actions.roleControl},
            {QStringLiteral("managerBadge"), actions.managerBadge},
            {QStringLiteral("leave"), actions.leave},
            {QStringLiteral("remove"), actions.remove}};
}

QJsonValue ChannelRules::matchingMembers(const QJsonValue &members, const QString &search) const
{
    QJsonArray result;
    // Input order is kept, and an empty search returns every member.
    for (const QJsonValue &member : members.toArray()) {
        if (memberMatches(member.toObject(), search))
            result.append(member);
    }
    return result;
}

QJsonValue ChannelRules::membersToAdd(const QJsonValue &orgMembers, const QJsonValue &channelMembers) const
{
    return channeldialogs::membersToAdd(orgMembers.toArray(), channelMembers.toArray());
}

QJsonValue ChannelRules::otherOrgMembers(const QJsonValue &orgMembers, const QString &selfId) const
{
    return channeldialogs::otherOrgMembers(orgMembers.toArray(), selfId);
}

void ChannelRules::copyToClipboard(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

ChannelIconChooser::~ChannelIconChooser()
{
    // The dialog has no parent, so it would outlive this object. deleteLater is used because the
    // dialog may still be showing. After a close, WA_DeleteOnClose has already deleted it and
    // m_dialog is null here.
    if (m_dialog)
        m_dialog->deleteLater();
}

void ChannelIconChooser::open()
{
    // The chooser is a widget: only a program with a widget application can show it.
    if (m_dialog || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // A second open() while a dialog still exists does nothing, so at most one chooser is shown.
    m_dialog = new QFileDialog(nullptr, tr("Channel icon"));
    m_dialog->setFileMode(QFileDialog::ExistingFile);
    m_dialog->setMimeTypeFilters({QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                  QStringLiteral("image/gif"), QStringLiteral("image/webp")});
    // Closing deletes the dialog, which clears the QPointer and lets a later open() make a new
    // one.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QFileDialog::urlSelected, this, [this](const QUrl &url) {
        // Remote URLs are ignored and emit nothing.
        if (url.isLocalFile())
            emit picked(url.toLocalFile(), url);
    });
    m_dialog->open();
}

} // namespace vantu::ui
