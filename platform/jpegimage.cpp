#include "platform/jpegimage.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg's default handler exits the process; this one jumps back to us.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A warning means corrupt data (a truncated file, a bad marker): treat it as
// the error it is rather than show a half-grey picture.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        onError(cinfo);
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

// The two functions below hold no C++ objects, so longjmp skips no destructor.
bool readHeader(Decoder &d, const unsigned char *data, unsigned long size)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, size);
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

bool readPixels(Decoder &d, unsigned char *bits, qsizetype bytesPerLine)
{
    if (setjmp(d.err.jump))
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = bits + bytesPerLine * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

} // namespace

Result<QImage> decodeJpeg(const QByteArray &data)
{
    Decoder d{};
    d.cinfo.err = jpeg_std_error(&d.err.base);
    d.err.base.error_exit = onError;
    d.err.base.emit_message = onMessage;

    QImage image;
    bool ok = readHeader(d, reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    if (ok) {
        image = QImage(int(d.cinfo.output_width), int(d.cinfo.output_height), QImage::Format_RGB888);
        ok = !image.isNull() && d.cinfo.output_components == 3;
        if (ok)
            ok = readPixels(d, image.bits(), image.bytesPerLine());
        else
            std::snprintf(d.err.message, sizeof d.err.message, "Unsupported JPEG image");
    }
    jpeg_destroy_decompress(&d.cinfo);
    if (!ok)
        return Result<QImage>::failure(QString::fromLocal8Bit(d.err.message));
    return image;
}
