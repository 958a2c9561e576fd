// Build tool: writes the program icon as a 64 x 64 PNG for the desktop entry (the monogram of
// the built-in images on a transparent square).
//   tavrin_make_icon_png <output.png>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "gui/builtin_images.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    const std::string_view base64 = tavrin::builtinImagesIn(tavrin::ImageForm::Png).icon;
    QImage icon;
    if (!icon.loadFromData(
            QByteArray::fromBase64(QByteArray(base64.data(), qsizetype(base64.size()))))) {
        std::fprintf(stderr, "the built-in icon does not decode\n");
        return 1;
    }
    QImage square(64, 64, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((64 - icon.width()) / 2, (64 - icon.height()) / 2, icon);
    painter.end();
    return square.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
