#pragma once
// Texts of DICOM attributes decoded by their Specific Character Set (0008,0005), code
// extensions included. Japanese, Korean and Chinese names switch character sets by
// ISO 2022 escape sequences (ISO 2022 IR 87, IR 159, IR 149, IR 58 with IR 6, IR 13 or
// IR 100), and every "^", "=", "\" and line end returns to the first set; GB18030 and
// GBK, UTF-8 and the ISO 8859 sets need no escapes. Decoded with glibc's iconv.
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace quendril::dicom {

struct DecodedText {
  QString text;
  /// Empty when every byte was decoded; otherwise what went wrong (an unknown character
  /// set or escape sequence, bytes that are not text in their set). Bytes that could
  /// not be decoded appear as U+FFFD in `text`, never as some other character.
  QString problem;
};

/// Decodes `bytes`, one whole attribute value (all its values with their "\"), under
/// `specificCharacterSet` (the attribute's text, terms separated by "\"). A person
/// name (`personName`) also returns to the first set at each "^" and "=".
DecodedText decodeDicomText(QByteArrayView bytes, const QString &specificCharacterSet,
                            bool personName);

/// Where problems of decoding go: the program logs them (the DICOM reader has no log of its
/// own). Without a handler they go to Qt's warning output. Any thread may report.
using TextProblemHandler = std::function<void(const QString &problem)>;
void setTextProblemHandler(TextProblemHandler handler);
/// Hands `problem` to the handler.
void reportTextProblem(const QString &problem);

} // namespace quendril::dicom
