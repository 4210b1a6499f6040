/*
 * Renders the unread-count badge image. textFor caps the count, fontPixelSizeFor picks the size
 * from the text's length, and draw paints both onto a transparent square.
 */
#include "BadgeOverlay.h"

#include <QFont>
#include <QPainter>

namespace vantu::ui {

QString BadgeOverlay::textFor(int total)
{
    // For example, 150 gives "99+" (three characters, 14 px) and 7 gives "7" (19 px); zero and
    // negative totals are printed as given.
    return total > 99 ? QStringLiteral("99+") : QString::number(total);
}

int BadgeOverlay::fontPixelSizeFor(const QString &text)
{
    return text.size() > 2 ? 14 : 19;
}

QImage BadgeOverlay::draw(int total)
{
    QImage image(SIZE, SIZE, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#e5484d")));
    painter.drawEllipse(QRectF(0, 0, SIZE, SIZE));

    const QString text = textFor(total);
    QFont font;
    font.setBold(true);
    font.setPixelSize(fontPixelSizeFor(text));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // One pixel below the centre line.
    painter.drawText(QRectF(0, 1, SIZE, SIZE), Qt::AlignCenter, text);
    return image;
}

} // namespace vantu::ui
