// Layer images of other forms named by a document (files from outside: RGB, grey, 16-bit PNG and
// TIFF) load, converted to 8-bit RGBA.
#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "media/imagecodec.h"
#include "tarrowind_std_core/data/twarchive.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <vector>

namespace {

std::vector<int> pixel(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(DocumentImages, OtherPixelFormsLoadAsEightBitRgba)
{
    registerImageCodecs();
    TestTempDir tmp;
    // Two pixels each; 16-bit samples are multiples of 257, so every 8-bit reading agrees.
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(10, 10, 10));
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    QImage rgb16(2, 1, QImage::Format_RGBX64);
    rgb16.setPixelColor(0, 0, QColor::fromRgba64(257 * 10, 257 * 20, 257 * 30));
    rgb16.setPixelColor(1, 0, QColor::fromRgba64(257 * 250, 257 * 1, 257 * 128));
    QImage grey16(2, 1, QImage::Format_Grayscale16);
    grey16.setPixelColor(0, 0, QColor::fromRgba64(257 * 77, 257 * 77, 257 * 77));
    grey16.setPixelColor(1, 0, QColor::fromRgba64(0, 0, 0));
    QImage rgb(2, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, qRgb(1, 2, 3));
    rgb.setPixel(1, 0, qRgb(250, 251, 252));
    struct Case {
        const char* file;
        QImage image;
        const char* format;
        std::vector<int> left, right;
    } cases[] = {
        {"grey.png", grey, "PNG", {10, 10, 10, 255}, {200, 200, 200, 255}},
        {"rgb16.png", rgb16, "PNG", {10, 20, 30, 255}, {250, 1, 128, 255}},
        {"grey16.png", grey16, "PNG", {77, 77, 77, 255}, {0, 0, 0, 255}},
        {"rgb.tif", rgb, "TIFF", {1, 2, 3, 255}, {250, 251, 252, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string src = tmp.file(std::string("src_") + c.file);
        std::filesystem::create_directories(src);
        ASSERT_TRUE(c.image.save(QString::fromStdString(src + "/" + c.file), c.format));
        writeFileBytes(src + "/Document.xml",
                       std::string("<document version=\"5\"><dimensions width=\"2\" height=\"1\" pixwidth=\"2\" "
                                   "pixheight=\"1\"/><layer name=\"A\" path=\"0\" type=\"bitmap\" file=\"") +
                           c.file + "\"/></document>");
        const std::string archive = tmp.file(std::string(c.file) + ".tgf");
        ASSERT_TRUE(packFolderArchive(src, archive));
        Document doc(1, 1);
        const std::string unpack = tmp.file(std::string("unpack_") + c.file + "/");
        std::filesystem::create_directories(unpack);
        ASSERT_EQ(loadDocument(doc, unpack, archive), DOCUMENT_LOAD_OK);
        ASSERT_EQ(doc.master.children.count(), 1);
        const auto* bitmap = dynamic_cast<const FrameImageDataBitmap*>((*doc.master.children.at(0))->imageAt(0));
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bitmap->image, nullptr);
        EXPECT_EQ(bitmap->image->getPixelFormat(), IntImage::INT_IMG_RGBA);
        EXPECT_EQ(bitmap->image->getBitDepth(), IntImage::INT_IMG_8);
        EXPECT_EQ(pixel(*bitmap->image, 0, 0), c.left);
        EXPECT_EQ(pixel(*bitmap->image, 1, 0), c.right);
    }
    setImageFileCodec(nullptr, nullptr);
}
