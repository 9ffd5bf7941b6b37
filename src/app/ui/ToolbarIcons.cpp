/*
 * Turns a toolbar key into an icon, preferring the desktop theme's icon and falling back to a
 * drawn tile. One table gives each key its theme name, tile colour and mark; toolbarIcon looks the
 * key up and draws the tile before it asks the theme. A key that is not in the table gives a null
 * icon.
 */
#include "app/ui/ToolbarIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Both pointers refer to string literals, so copies of a Look share them and nothing frees them.
struct Look
{
    const char* themeName;
    QColor colour;
    const char* mark;
};

const QHash<QString, Look>& looks()
{
    // Built on the first call and kept until the program ends, so references and iterators into it
    // stay valid.
    static const QHash<QString, Look> table = {
        {QStringLiteral("OpenFile"), {"document-open", QColor(0xd9, 0xa4, 0x1e), "O"}},
        {QStringLiteral("ConnectRF"), {"network-wired", QColor(0x2e, 0x8b, 0x57), "C"}},
        {QStringLiteral("DisconnectRF"), {"network-offline", QColor(0xb2, 0x22, 0x22), "D"}},
        {QStringLiteral("Convert"), {"document-import", QColor(0x46, 0x82, 0xb4), "Cv"}},
        {QStringLiteral("DataLink"), {"insert-link", QColor(0x6a, 0x5a, 0xcd), "L"}},
        {QStringLiteral("SaveAs"), {"document-save-as", QColor(0x1e, 0x90, 0xff), "S"}},
        {QStringLiteral("Print"), {"document-print", QColor(0x70, 0x80, 0x90), "P"}},
        {QStringLiteral("Add"), {"list-add", QColor(0x22, 0x8b, 0x22), "+"}},
        {QStringLiteral("Edit"), {"document-edit", QColor(0xda, 0x70, 0x0b), "E"}},
        {QStringLiteral("Delete"), {"edit-delete", QColor(0xc0, 0x39, 0x2b), "-"}},
        {QStringLiteral("Find"), {"edit-find", QColor(0x00, 0x80, 0x80), "F"}},
        {QStringLiteral("Sort"), {"view-sort-ascending", QColor(0x8b, 0x45, 0x13), "Az"}},
        {QStringLiteral("Setting"), {"preferences-system", QColor(0x55, 0x6b, 0x2f), "St"}},
        {QStringLiteral("Start"), {"media-playback-start", QColor(0x2e, 0x8b, 0x57), ">"}},
        {QStringLiteral("Stop"), {"media-playback-stop", QColor(0xb2, 0x22, 0x22), "#"}},
        {QStringLiteral("Exit"), {"application-exit", QColor(0x69, 0x69, 0x69), "X"}},
        {QStringLiteral("Base"), {"network-server", QColor(0x2f, 0x4f, 0x4f), "B"}},
        {QStringLiteral("Terminal"), {"phone", QColor(0x48, 0x3d, 0x8b), "T"}},
    };
    return table;
}

// A rounded tile in the key's colour with a short white mark, at two sizes.
QIcon drawn(const Look& look)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(look.colour.darker(140));
        painter.setBrush(look.colour);
        // The half-pixel inset keeps the one-pixel outline inside the pixmap: at size 16 the
        // rectangle runs from 0.5 to 15.5.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont font = painter.font();
        font.setBold(true);
        // Two-letter marks get a smaller font to fit the tile: at size 16 one letter is 10 pixels
        // and two are 7, at size 32 they are 20 and 14.
        font.setPixelSize(qstrlen(look.mark) > 1 ? size * 9 / 20 : size * 13 / 20);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromLatin1(look.mark));
        // Painting has to end before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon toolbarIcon(const QString& key)
{
    const auto it = looks().constFind(key);
    if (it == looks().constEnd())
        return {};
    return QIcon::fromTheme(QString::fromLatin1(it->themeName), drawn(*it));
}
