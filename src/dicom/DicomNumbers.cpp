// Numbers of a DICOM object: binary values (US, SS, UL, SL, FL, FD), decimal texts (DS,
// IS, numbers kept in LO) and the shortest text that reads back as the same number.
#include "dicom/DicomObjectImpl.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace quendril::dicom {

namespace {

template <typename Number> QString shortestTextOf(Number value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return latin1Text(buffer, static_cast<size_t>(result.ptr - buffer));
}

/// Value `index` of `element` read as `Number` through DCMTK's getter `get`.
template <typename Number, typename Getter>
std::optional<double> binaryNumberAs(DcmElement *element, unsigned long index, Getter get) {
  Number value = 0;
  if ((element->*get)(value, index).bad())
    return std::nullopt;
  return static_cast<double>(value);
}

} // namespace

QString shortestText(double value) {
  return shortestTextOf(value);
}

QString decimalText(double value, int maxLength) {
  if (value == 0)
    value = 0; // no "-0"
  QString text = shortestText(value);
  for (int precision = 15; text.size() > maxLength && precision > 0; --precision) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    text = latin1Text(buffer, static_cast<size_t>(result.ptr - buffer));
  }
  return text;
}

std::optional<double> parseNumber(QString text) {
  text = text.section(QLatin1Char('\\'), 0, 0).trimmed();
  bool ok = false;
  double value = text.toDouble(&ok);
  // Values typed on a workstation with a German locale may carry a decimal comma.
  if (!ok && text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
    value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  if (!ok || !std::isfinite(value))
    return std::nullopt;
  return value;
}

bool isBinaryNumber(DcmEVR vr) {
  return vr == EVR_US || vr == EVR_SS || vr == EVR_UL || vr == EVR_SL || vr == EVR_FL ||
         vr == EVR_FD;
}

std::optional<double> binaryNumber(DcmElement *element, unsigned long index) {
  switch (element->ident()) {
  case EVR_US:
    return binaryNumberAs<Uint16>(element, index, &DcmElement::getUint16);
  case EVR_SS:
    return binaryNumberAs<Sint16>(element, index, &DcmElement::getSint16);
  case EVR_UL:
    return binaryNumberAs<Uint32>(element, index, &DcmElement::getUint32);
  case EVR_SL:
    return binaryNumberAs<Sint32>(element, index, &DcmElement::getSint32);
  case EVR_FL:
    return binaryNumberAs<Float32>(element, index, &DcmElement::getFloat32);
  case EVR_FD:
    return binaryNumberAs<Float64>(element, index, &DcmElement::getFloat64);
  default:
    return std::nullopt;
  }
}

QString binaryNumbersText(DcmElement *element) {
  QStringList values;
  for (unsigned long i = 0; i < element->getVM(); ++i) {
    if (element->ident() == EVR_FL) {
      // A float's own shortest text: "0.1", not the digits of its double.
      Float32 v = 0;
      element->getFloat32(v, i);
      values << shortestTextOf(v);
    } else if (const auto v = binaryNumber(element, i)) {
      values << shortestText(*v);
    }
  }
  return values.join(QLatin1Char('\\'));
}

std::optional<double> DicomObject::Impl::numberOf(DcmElement *element) {
  if (element == nullptr)
    return std::nullopt;
  if (isBinaryNumber(element->ident())) {
    const auto value = binaryNumber(element, 0);
    return value && std::isfinite(*value) ? value : std::nullopt;
  }
  return parseNumber(elementText(element, charset()));
}

} // namespace quendril::dicom
