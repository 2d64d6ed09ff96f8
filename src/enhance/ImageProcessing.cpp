/*
 * Reads detector raw files into grey images and runs one enhancement request from start to finish.
 * processImage reads the parameter file, then takes the source pixels from the request, a raw file
 * or a DICOM file, and enhances them. When a destination is given, it writes the result as DICOM
 * under the request's header or the DICOM source's own. Every Failure or std::exception becomes a
 * result holding the error text, so a caller on a worker thread only checks ok.
 */
#include "enhance/ImageProcessing.h"

#include "enhance/EnhanceEngine.h"
#include "enhance/EnhanceParameters.h"
#include "log/Failure.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace quendril::enhance {

using dicom::DicomObject;
using imaging::PixelImage;

PixelImage readRawFile(const QString &path, int width, int height, int bitsStored) {
  // The 65535 limit keeps each side within 16 bits; zero or negative sizes are refused before the
  // file is opened.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
    throw Failure(kErrGeneral, QStringLiteral("The size %1 x %2 given for %3 is not an image size")
                                   .arg(width)
                                   .arg(height)
                                   .arg(path));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Failure(kErrFileSystem,
                  QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  // The count is computed in 64 bits because 65535 x 65535 x 2 is about 8.6e9, which would
  // overflow an int; for example, 2048 x 1536 needs 6,291,456 bytes.
  const qint64 expected = qint64(width) * height * 2;
  if (file.size() != expected)
    throw Failure(kErrGeneral, QStringLiteral("%1 holds %2 bytes; %3 x %4 16-bit values are %5")
                                   .arg(path)
                                   .arg(file.size())
                                   .arg(width)
                                   .arg(height)
                                   .arg(expected));
  PixelImage image;
  image.width = width;
  image.height = height;
  // The clamp keeps the shift on the highest-value line within 1..16 bits whatever the caller
  // passes.
  image.bitsStored = qBound(1, bitsStored, 16);
  image.grey.resize(std::size_t(width) * height);
  const QByteArray bytes = file.readAll();
  // The file size was checked, but readAll can still return fewer bytes than that.
  if (bytes.size() != expected)
    throw Failure(kErrFileSystem, QStringLiteral("Cannot read all of %1").arg(path));
  const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
  const uint16_t highest = uint16_t((1u << image.bitsStored) - 1);
  for (std::size_t i = 0; i < image.grey.size(); ++i) {
    // Values are little-endian: the bytes 0x34, 0x12 give 0x1234 = 4660; with bitsStored 12 the
    // limit is 4095, so this value is stored as 4095.
    const uint16_t v = uint16_t(p[2 * i] | (p[2 * i + 1] << 8));
    image.grey[i] = std::min(v, highest);
  }
  return image;
}

ProcessingResult processImage(const ProcessingRequest &request) {
  ProcessingResult result;
  try {
    const ParameterFile parameters = readParameterFile(request.parameterFile);
    // An empty optional means the file could not be used; its error text becomes the result's
    // error.
    if (!parameters.parameters)
      throw Failure(kErrGeneral, parameters.error);

    std::shared_ptr<DicomObject> header = request.header;
    std::shared_ptr<const PixelImage> input = request.pixels;
    // Pixels given in memory take precedence, so source is not read at all then.
    if (!input) {
      if (request.source.endsWith(QLatin1String(".raw"), Qt::CaseInsensitive)) {
        input = std::make_shared<PixelImage>(
            readRawFile(request.source, request.width, request.height, request.bitsStored));
      } else {
        auto object = std::make_shared<DicomObject>(DicomObject::read(request.source));
        input = std::make_shared<PixelImage>(object->pixels());
        // The DICOM source supplies the attributes only when the request did not bring its own.
        if (!header)
          header = object;
      }
    }
    if (!input->isGrey())
      throw Failure(kErrGeneral,
                    QStringLiteral("%1 is a colour image; only grey radiographs are enhanced")
                        .arg(request.source));
    auto output = std::make_shared<PixelImage>(enhanceImage(*input, *parameters.parameters));

    if (!request.destination.isEmpty()) {
      // A raw source has no attributes, so writing it needs request.header.
      if (!header)
        throw Failure(kErrGeneral,
                      QStringLiteral("No attributes are known for %1").arg(request.destination));
      DicomObject out = header->clone(false);
      out.setPixels(*output);
      const QString partial = request.destination + QStringLiteral(".part");
      // A stale partial file from an earlier run is removed first.
      QFile::remove(partial);
      out.write(partial);
      // The old destination is removed first because QFile::rename does not replace an existing
      // file.
      QFile::remove(request.destination);
      if (!QFile::rename(partial, request.destination)) {
        QFile::remove(partial);
        throw Failure(kErrFileSystem, QStringLiteral("Cannot write %1").arg(request.destination));
      }
    }
    // Pixels and ok are set only after every step above succeeded; on failure the result carries
    // just the error.
    result.pixels = std::move(output);
    result.ok = true;
  } catch (const Failure &f) {
    result.error = f.description();
  } catch (const std::exception &e) {
    result.error = QString::fromUtf8(e.what());
  }
  return result;
}

} // namespace quendril::enhance
