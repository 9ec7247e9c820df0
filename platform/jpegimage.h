#pragma once

#include "files/result.h"

#include <QByteArray>
#include <QImage>

// Decodes a JPEG held in memory with libjpeg. A damaged image is an error,
// never the end of the process.
Result<QImage> decodeJpeg(const QByteArray &data);
