// The built-in images decoded by Qt, as the windows will show them.
#include "gui/builtin_images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <optional>

namespace tavrin {
namespace {

// A decoding error is recorded without stopping the caller, since gtest's ASSERT macros cannot be
// used in a function that returns a value.
QByteArray decoded(std::string_view base64) {
    const auto result =
        QByteArray::fromBase64Encoding(QByteArray(base64.data(), qsizetype(base64.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(bool(result)) << "not valid Base64";
    return result.decoded;
}

struct Decoded {
    QImage image;
    int imageCount = 0;
    QByteArray format;
};

Decoded readImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader only borrows the buffer, which therefore has to outlive it. With no format or
    // file name given, the format is detected from the bytes themselves.
    QImageReader reader(&buffer);
    Decoded out;
    out.format = reader.format();
    out.imageCount = reader.imageCount();
    out.image = reader.read();
    EXPECT_FALSE(out.image.isNull()) << reader.errorString().toStdString();
    return out;
}

// What the GIF's blocks say: frames, global palette size and the transparent index.
struct GifFacts {
    int frames = 0;
    int globalPaletteEntries = 0;
    bool localPalette = false;
    std::optional<int> transparentIndex;
};

GifFacts gifFacts(const QByteArray& gif) {
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(gif.at(at)); };
    GifFacts facts;
    // The 6-byte signature and the 7-byte screen descriptor end at offset 13. Byte 10 holds the
    // descriptor's flags, whose top bit announces a global palette.
    qsizetype at = 13;
    if (byte(10) & 0x80) {
        // The low three bits n stand for 2^(n+1) colours of three bytes each: n = 7 gives 2 << 7 =
        // 256 entries, so 768 bytes are skipped.
        facts.globalPaletteEntries = 2 << (byte(10) & 7);
        at += 3 * facts.globalPaletteEntries;
    }
    const auto skipSubBlocks = [&] {
        // Each sub-block is a length byte followed by that many data bytes. A zero length ends the
        // chain, and the step after the loop moves past it.
        while (byte(at) != 0) {
            at += byte(at) + 1;
        }
        ++at;
    };
    // 0x3B is the trailer, 0x21 opens an extension and 0x2C an image. Any other byte means the
    // walk has lost its place, so it is reported and the loop ends.
    while (at < gif.size() && byte(at) != 0x3B) {
        if (byte(at) == 0x21) {
            // 0xF9 marks a graphic control extension. Its flags are at + 3, and their lowest bit
            // says that the index at + 6 is a transparent colour.
            if (byte(at + 1) == 0xF9 && (byte(at + 3) & 1)) {
                facts.transparentIndex = byte(at + 6);
            }
            at += 2;
            skipSubBlocks();
        } else if (byte(at) == 0x2C) {
            ++facts.frames;
            const unsigned char packed = byte(at + 9);
            facts.localPalette = facts.localPalette || (packed & 0x80);
            // The image descriptor takes ten bytes including its 0x2C; the last of them, read
            // above, says whether a local palette follows and how large it is.
            at += 10;
            if (packed & 0x80) {
                at += 3 * (2 << (packed & 7));
            }
            ++at;  // LZW minimum code size
            skipSubBlocks();
        } else {
            ADD_FAILURE() << "unexpected GIF block " << int(byte(at)) << " at " << at;
            break;
        }
    }
    EXPECT_LT(at, gif.size()) << "no trailer";
    return facts;
}

bool hasOnlyHardEdges(const QImage& image) {
    // Converting first lets palette images and true-colour images be tested through the same alpha
    // channel.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(argb.pixel(x, y));
            if (alpha != 0 && alpha != 255) {
                return false;
            }
        }
    }
    return true;
}

TEST(BuiltinImagesGuiTest, PngFormsAreNonInterlacedRgbaWithTransparentBackground) {
    for (const BuiltinImage& image : builtinImages()) {
        SCOPED_TRACE(std::string(image.name));
        const QByteArray png = decoded(image.png);
        // Signature (8), chunk length and type (8), header data (13) and checksum (4) make 33
        // bytes, so the fields read below are present.
        ASSERT_GT(png.size(), 33);
        EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
        // The length 5 is given because the literal contains zero bytes, which would otherwise cut
        // it short after the second byte.
        EXPECT_EQ(png.mid(24, 5), QByteArray("\x08\x06\x00\x00\x00", 5))
            << "bit depth 8, RGBA, no interlace";
        const Decoded read = readImage(png);
        EXPECT_EQ(read.format, QByteArray("png"));
        EXPECT_EQ(read.image.size(), QSize(image.width, image.height));
        EXPECT_TRUE(read.image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(read.image.pixel(0, 0)), 0) << "the corner is background";
        EXPECT_FALSE(hasOnlyHardEdges(read.image)) << "edges are smoothed";
    }
}

TEST(BuiltinImagesGuiTest, GifFormsAreOneFrameWithOwnPaletteAndTransparentIndex) {
    for (const BuiltinImage& image : builtinImages()) {
        SCOPED_TRACE(std::string(image.name));
        const QByteArray gif = decoded(image.gif);
        // gifFacts() reads byte 10 and starts its walk at offset 13, so it relies on a file longer
        // than that.
        ASSERT_GT(gif.size(), 13);
        EXPECT_EQ(gif.left(6), QByteArray("GIF89a"));
        const GifFacts facts = gifFacts(gif);
        EXPECT_EQ(facts.frames, 1);
        EXPECT_EQ(facts.globalPaletteEntries, 256);
        EXPECT_FALSE(facts.localPalette);
        EXPECT_TRUE(facts.transparentIndex.has_value());

        const Decoded read = readImage(gif);
        EXPECT_EQ(read.format, QByteArray("gif"));
        EXPECT_EQ(read.imageCount, 1);
        EXPECT_EQ(read.image.size(), QSize(image.width, image.height));
        EXPECT_TRUE(read.image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(read.image.pixel(0, 0)), 0) << "the corner is background";
        // A GIF marks one palette index as transparent and has no partial alpha, so this is the
        // opposite of what the PNG test expects.
        EXPECT_TRUE(hasOnlyHardEdges(read.image));
    }
}

TEST(BuiltinImagesGuiTest, EachPlatformGetsImagesQtCanShow) {
    for (const PlatformKind kind :
         {PlatformKind::Linux, PlatformKind::Windows, PlatformKind::Mac}) {
        const BuiltinImageSet set = builtinImagesFor(kind);
        const QByteArray expected = kind == PlatformKind::Linux ? "gif" : "png";
        for (const std::string_view data : {set.icon, set.logo, set.closeButton}) {
            EXPECT_EQ(readImage(decoded(data)).format, expected);
        }
    }
}

// A picture of all images in both forms, on the main window's black and on the dialogs' grey,
// written into the build folder for a person to look at.
TEST(BuiltinImagesGuiTest, WritesAContactSheet) {
    const int pad = 12;
    int columnWidth = 0;
    int height = pad;
    for (const BuiltinImage& image : builtinImages()) {
        columnWidth = std::max(columnWidth, image.width + 2 * pad);
        // With the eight heights pinned in the table test, which add up to 504, the sheet is 12 +
        // 504 + 8 * 12 = 612 pixels high.
        height += image.height + pad;
    }
    const QColor backgrounds[] = {QColor("#000000"), QColor("#1c1e23")};
    // Two backgrounds times two forms make the four columns.
    QImage sheet(columnWidth * 4, height, QImage::Format_ARGB32);
    sheet.fill(QColor("#5a5a5a"));
    QPainter painter(&sheet);
    int x = 0;
    for (const QColor& background : backgrounds) {
        for (const ImageForm form : {ImageForm::Png, ImageForm::Gif}) {
            // The fill is two pixels narrower than the column, so the sheet's own grey shows as a
            // line between columns.
            painter.fillRect(x, 0, columnWidth - 2, height, background);
            int y = pad;
            for (const BuiltinImage& image : builtinImages()) {
                painter.drawImage(x + pad, y, readImage(decoded(image.data(form))).image);
                y += image.height + pad;
            }
            x += columnWidth;
        }
    }
    // The painter has to be finished with the sheet before the image is saved.
    painter.end();
    const QString file = QStringLiteral(TAVRIN_BUILD_DIR "/builtin_images_contact_sheet.png");
    EXPECT_TRUE(sheet.save(file)) << file.toStdString();
}

}  // namespace
}  // namespace tavrin
