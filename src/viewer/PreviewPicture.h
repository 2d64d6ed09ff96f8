#pragma once
// The small picture of an image that the study strip shows as its tile: the longer side
// 125 pixels, windowed, turned and mirrored as the image will be shown.
#include <QImage>
#include <QSize>
#include <QString>

namespace quendril::viewer {

class ViewerImage;

/// The longer side of a preview picture, in pixels.
inline constexpr int kPreviewSide = 125;

/// The preview's size: the longer side kPreviewSide, the other in proportion (nearest,
/// halves to even). Empty for an image without pixels.
QSize previewSize(int columns, int rows);

/// The preview picture of `image`, with its window and the rotation and flip stored
/// in its attributes (else those it is shown with). A picture smaller than a tile is
/// enlarged to it. Throws DataError for an image without usable pixels.
QImage previewPicture(const ViewerImage &image);

/// The tile picture of an image whose pixels cannot be shown (a compression without a
/// decoder here, damaged pixel data): a grey square of kPreviewSide with `text` (the
/// caller's, from the language tables; ";;;" breaks a line) in its middle, so the
/// tile says why it shows no picture instead of staying blank.
QImage noPicturePreview(const QString &text);

} // namespace quendril::viewer
