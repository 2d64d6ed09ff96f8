// Texts of a DICOM object: values decoded by their Specific Character Set, and the move
// of a whole data set to UTF-8 before a value that is not plain ASCII goes in.
#include "dicom/CharacterSet.h"
#include "dicom/DicomObjectImpl.h"

#include <QByteArrayView>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>

namespace quendril::dicom {

bool isAscii(const char *data, size_t length) {
  return std::all_of(data, data + length,
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1b'; });
}

QString latin1Text(const char *data, size_t length) {
  return QString::fromLatin1(data, static_cast<qsizetype>(length));
}

QString characterSetOf(DcmItem *item, const QString &inherited) {
  OFString value;
  if (item->findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).good())
    return QString::fromLatin1(value.c_str());
  return inherited;
}

bool isUtf8Charset(const QString &charset) {
  return charset.trimmed().compare(QLatin1String("ISO_IR 192"), Qt::CaseInsensitive) == 0;
}

namespace {

/// Decodes text bytes of a character-string value by the Specific Character Set in
/// force; what cannot be decoded is reported (and shows as U+FFFD), never guessed.
QString decodeText(const char *data, size_t length, const QString &charset, DcmEVR vr,
                   const DcmTagKey &tag) {
  const DecodedText decoded =
      decodeDicomText(QByteArrayView(data, static_cast<qsizetype>(length)), charset, vr == EVR_PN);
  if (!decoded.problem.isEmpty())
    reportTextProblem(QStringLiteral("Text of %1: %2")
                          .arg(QString::fromLatin1(tag.toString().c_str()), decoded.problem));
  return decoded.text;
}

/// True when `element` is a text the character set applies to and its value is not
/// plain ASCII; `raw` and `length` then hold the value's bytes.
bool hasNonAsciiValue(DcmElement *element, char *&raw, Uint32 &length) {
  raw = nullptr;
  length = 0;
  if (!DcmVR(element->ident()).isAffectedBySpecificCharacterSet())
    return false;
  return element->getString(raw, length).good() && raw != nullptr && !isAscii(raw, length);
}

/// Re-encodes the texts of `item` (and of its sequences) from `charset` to UTF-8.
void convertItemToUtf8(DcmItem *item, QString charset) {
  charset = characterSetOf(item, charset);
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement *element = item->getElement(i);
    if (element->ident() == EVR_SQ) {
      auto *sequence = static_cast<DcmSequenceOfItems *>(element);
      for (unsigned long j = 0; j < sequence->card(); ++j) {
        DcmItem *child = sequence->getItem(j);
        convertItemToUtf8(child, charset);
        if (child->tagExists(DCM_SpecificCharacterSet))
          child->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
      }
      continue;
    }
    char *raw = nullptr;
    Uint32 length = 0;
    if (!hasNonAsciiValue(element, raw, length))
      continue;
    const QByteArray utf8 =
        decodeText(raw, length, charset, element->ident(), element->getTag()).toUtf8();
    element->putString(utf8.constData(), static_cast<Uint32>(utf8.size()));
  }
}

/// A value that came without its VR (an unknown private element read as UN) as text.
QString untypedValueText(DcmElement *element, const QString &charset) {
  Uint8 *bytes = nullptr;
  if (element->getUint8Array(bytes).bad() || bytes == nullptr)
    return {};
  const char *data = reinterpret_cast<const char *>(bytes);
  size_t length = element->getLength();
  while (length > 0 && (data[length - 1] == '\0' || data[length - 1] == ' '))
    --length;
  size_t start = 0;
  while (start < length && data[start] == ' ')
    ++start;
  return decodeText(data + start, length - start, charset, EVR_LO, element->getTag());
}

} // namespace

bool hasNonAsciiText(DcmItem *item) {
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement *element = item->getElement(i);
    if (element->ident() == EVR_SQ) {
      auto *sequence = static_cast<DcmSequenceOfItems *>(element);
      for (unsigned long j = 0; j < sequence->card(); ++j)
        if (hasNonAsciiText(sequence->getItem(j)))
          return true;
      continue;
    }
    char *raw = nullptr;
    Uint32 length = 0;
    if (hasNonAsciiValue(element, raw, length))
      return true;
  }
  return false;
}

QString elementText(DcmElement *element, const QString &charset) {
  const DcmEVR vr = element->ident();
  if (isBinaryNumber(vr))
    return binaryNumbersText(element);
  if (vr == EVR_UN || vr == EVR_OB)
    return untypedValueText(element, charset);
  if (vr == EVR_SQ)
    return {};
  OFString value;
  if (element->getOFStringArray(value, OFTrue).bad())
    return {};
  if (DcmVR(vr).isaString())
    return decodeText(value.c_str(), value.length(), charset, vr, element->getTag());
  return QString::fromLatin1(value.c_str());
}

QString DicomObject::Impl::charset() {
  return characterSetOf(dataset(), QString());
}

void DicomObject::Impl::switchToUtf8() {
  if (isUtf8Charset(charset()))
    return;
  convertItemToUtf8(dataset(), QString());
  dataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}

} // namespace quendril::dicom
