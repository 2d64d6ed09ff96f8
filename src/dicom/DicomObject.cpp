// DICOM objects on top of DCMTK, which stays inside the DICOM folders: reading, writing
// and the attributes of the data set.
#include "dicom/DicomObject.h"

#include "files/DurableFile.h"

#include "dicom/DicomAccess.h"
#include "dicom/DicomObjectImpl.h"
#include "dicom/ElementScan.h"
#include "imaging/DataError.h"

#include <QFile>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/oflog/oflog.h>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace quendril::dicom {

void initialiseDcmtk() {
  static std::once_flag once;
  std::call_once(once, [] {
    // DCMTK writes its warnings to the console; failures reach the caller as
    // DataError instead.
    for (const char *name :
         {"dcmtk.dcmdata", "dcmtk.dcmjpeg", "dcmtk.dcmjpls", "dcmtk.dcmimgle", "dcmtk.dcmimage"})
      OFLog::getLogger(name).setLogLevel(OFLogger::FATAL_LOG_LEVEL);
    DJDecoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    // Raw encoding: the stored cells are compressed as they are, with no detour
    // through a rendered image.
    DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFFalse);
    DcmRLEDecoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
  });
}

DcmTagKey dcmKey(Tag tag) {
  return DcmTagKey(tag.group, tag.element);
}

QString tagNumberText(Tag tag) {
  return QStringLiteral("(%1,%2)")
      .arg(tag.group, 4, 16, QLatin1Char('0'))
      .arg(tag.element, 4, 16, QLatin1Char('0'))
      .toUpper();
}

void fail(const QString &message) {
  throw imaging::DataError(message.toStdString());
}

QString conditionText(const OFCondition &condition) {
  return QString::fromLatin1(condition.text());
}

bool isCreatorSlot(Tag tag) {
  return (tag.group & 1) != 0 && tag.element >= 0x0010 && tag.element <= 0x00FF;
}

void insertReplacing(DcmDataset *dataset, DcmElement *element, Tag tag) {
  const OFCondition inserted = dataset->insert(element, OFTrue);
  if (inserted.bad()) {
    delete element;
    fail(QStringLiteral("Cannot set %1: %2").arg(tagNumberText(tag), conditionText(inserted)));
  }
}

DcmElement *makeElement(Tag tag, DcmEVR vr) {
  DcmElement *element = nullptr;
  const OFCondition made = DcmItem::newDicomElementWithVR(element, DcmTag(dcmKey(tag), vr));
  if (made.bad() || element == nullptr)
    fail(QStringLiteral("Cannot create %1: %2").arg(tagNumberText(tag), conditionText(made)));
  return element;
}

namespace {

/// The meta information for group 0002, else the data set.
DcmItem *itemHolding(DcmFileFormat &file, Tag tag) {
  return tag.group == 0x0002 ? static_cast<DcmItem *>(file.getMetaInfo())
                             : static_cast<DcmItem *>(file.getDataset());
}

/// The VR a new value of `tag` gets. Multi-VR dictionary entries are resolved the way
/// image attributes use them.
DcmEVR vrForWriting(DcmDataset *dataset, Tag tag) {
  if (isCreatorSlot(tag))
    return EVR_LO;
  const DcmEVR vr = DcmTag(dcmKey(tag)).getEVR();
  switch (vr) {
  case EVR_xs:
  case EVR_lt: {
    Uint16 representation = 0;
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    return representation == 1 ? EVR_SS : EVR_US;
  }
  case EVR_ox:
  case EVR_px:
    return EVR_OB;
  case EVR_up:
    return EVR_UL;
  case EVR_UNKNOWN:
  case EVR_UNKNOWN2B:
  case EVR_UN:
    return EVR_LO; // an attribute the dictionary does not know keeps its value readable
  default:
    return vr;
  }
}

/// The value bytes of a creator slot as LO text: binary numbers as decimal text, texts
/// and untyped bytes as they are, without trailing padding.
QByteArray creatorSlotText(DcmElement *element) {
  const DcmEVR vr = element->ident();
  QByteArray bytes;
  if (isBinaryNumber(vr)) {
    bytes = binaryNumbersText(element).toLatin1();
  } else if (DcmVR(vr).isaString()) {
    char *raw = nullptr;
    Uint32 length = 0;
    if (element->getString(raw, length).good() && raw != nullptr)
      bytes = QByteArray(raw, length);
  } else {
    Uint8 *raw = nullptr;
    if (element->getUint8Array(raw).good() && raw != nullptr)
      bytes = QByteArray(reinterpret_cast<const char *>(raw), element->getLength());
  }
  while (bytes.endsWith('\0') || bytes.endsWith(' '))
    bytes.chop(1);
  return bytes;
}

/// Without the file meta information the data set was guessed at; a file that is not
/// DICOM can parse into a few nonsense elements, none of which a dictionary knows.
bool holdsKnownAttribute(DcmDataset *dataset) {
  for (unsigned long i = 0; i < dataset->card(); ++i) {
    const DcmTag &tag = dataset->getElement(i)->getTag();
    if (!tag.isPrivate() && DcmTag(tag.getXTag()).getEVR() != EVR_UNKNOWN)
      return true;
  }
  return false;
}

/// An integer number for `tag` within `lowest`..`highest`, rounded to the nearest.
double integerWithin(Tag tag, double value, double lowest, double highest) {
  const double rounded = std::nearbyint(value);
  if (rounded < lowest || rounded > highest)
    fail(QStringLiteral("%1 cannot hold %2").arg(tagNumberText(tag), shortestText(value)));
  return rounded;
}

/// The integer VRs and the values they hold.
struct IntegerRange {
  DcmEVR vr;
  double lowest;
  double highest;
};
constexpr IntegerRange kIntegerRanges[] = {{EVR_US, 0, 65535},
                                           {EVR_SS, -32768, 32767},
                                           {EVR_UL, 0, 4294967295.0},
                                           {EVR_SL, -2147483648.0, 2147483647.0}};

OFCondition putBinaryNumber(DcmElement *element, DcmEVR vr, double value) {
  switch (vr) {
  case EVR_US:
    return element->putUint16(static_cast<Uint16>(value));
  case EVR_SS:
    return element->putSint16(static_cast<Sint16>(value));
  case EVR_UL:
    return element->putUint32(static_cast<Uint32>(value));
  case EVR_SL:
    return element->putSint32(static_cast<Sint32>(value));
  case EVR_FL:
    return element->putFloat32(static_cast<Float32>(value));
  default:
    return element->putFloat64(value);
  }
}

/// A new element of a binary numeric VR holding `value`; integers are rounded and must
/// fit their VR.
DcmElement *binaryNumberElement(Tag tag, DcmEVR vr, double value) {
  for (const IntegerRange &range : kIntegerRanges)
    if (range.vr == vr)
      value = integerWithin(tag, value, range.lowest, range.highest);
  DcmElement *element = makeElement(tag, vr);
  const OFCondition put = putBinaryNumber(element, vr, value);
  if (put.bad()) {
    delete element;
    fail(QStringLiteral("Cannot set %1: %2").arg(tagNumberText(tag), conditionText(put)));
  }
  return element;
}

} // namespace

DcmElement *DicomObject::Impl::find(Tag tag) {
  DcmElement *element = nullptr;
  if (itemHolding(file, tag)->findAndGetElement(dcmKey(tag), element, OFFalse).bad())
    return nullptr;
  return element;
}

/// A file may carry a binary number in a creator slot (written with an explicit VR) or a
/// value whose VR was lost (read as UN): both become LO text now, so that any later
/// write, Implicit VR included, keeps them readable.
void DicomObject::Impl::normaliseCreatorSlots() {
  DcmDataset *ds = dataset();
  std::vector<Tag> found;
  for (unsigned long i = 0; i < ds->card(); ++i) {
    DcmElement *element = ds->getElement(i);
    const Tag tag{element->getTag().getGroup(), element->getTag().getElement()};
    if (isCreatorSlot(tag) && element->ident() != EVR_LO && element->ident() != EVR_SQ)
      found.push_back(tag);
  }
  for (const Tag tag : found) {
    const QByteArray bytes = creatorSlotText(find(tag));
    DcmElement *text = makeElement(tag, EVR_LO);
    text->putString(bytes.constData(), static_cast<Uint32>(bytes.size()));
    insertReplacing(ds, text, tag);
  }
}

DicomObject::DicomObject() : d(std::make_unique<Impl>()) {
  initialiseDcmtk();
}
DicomObject::~DicomObject() = default;
DicomObject::DicomObject(DicomObject &&) noexcept = default;
DicomObject &DicomObject::operator=(DicomObject &&) noexcept = default;

// --- reading and writing ---

DicomObject DicomObject::read(const QString &path) {
  return DicomAccess::load(path, true);
}

void DicomObject::loadAll() {
  const OFCondition loaded = d->file.loadAllDataIntoMemory();
  if (loaded.bad())
    fail(QStringLiteral("Cannot read the rest of the image: %1").arg(conditionText(loaded)));
}

DicomObject DicomAccess::load(const QString &path, bool allValues) {
  initialiseDcmtk();
  const QFileInfo info(path);
  if (!info.isFile())
    fail(QStringLiteral("Cannot read %1: no such file").arg(path));
  if (info.size() == 0)
    fail(QStringLiteral("Cannot read %1: the file is empty").arg(path));
  // Nesting and declared lengths are checked before the DICOM library reads the file:
  // its reader recurses into sequences and allocates what a length declares.
  scanElementStructure(path);
  DicomObject object;
  DcmFileFormat &file = object.d->file;
  const QByteArray local = QFile::encodeName(path);
  // Without all values, large ones (pixel data) stay in the file until asked for.
  OFCondition loaded = file.loadFile(OFFilename(local.constData()), EXS_Unknown, EGL_noChange,
                                     allValues ? DCM_MaxReadLength : 4096, ERM_autoDetect);
  if (loaded.good() && allValues)
    loaded = file.loadAllDataIntoMemory();
  if (loaded.bad())
    fail(QStringLiteral("Cannot read %1: %2").arg(path, conditionText(loaded)));
  if (!file.getMetaInfo()->tagExists(DCM_TransferSyntaxUID) &&
      !holdsKnownAttribute(object.d->dataset()))
    fail(QStringLiteral("Cannot read %1: not a DICOM file").arg(path));
  object.d->normaliseCreatorSlots();
  object.d->source = path;
  return object;
}

void DicomObject::write(const QString &path, TransferSyntax syntax) const {
  const E_TransferSyntax xfer = transferSyntaxForWriting(d->dataset(), dcmtkTransferSyntax(syntax));
  // Encoding works on a copy: the object keeps its native pixels for viewing.
  const std::unique_ptr<DcmFileFormat> encoded = encodedForWriting(d->file, xfer, path);
  DcmFileFormat *target = encoded ? encoded.get() : &d->file;

  const QByteArray partPath = QFile::encodeName(path + QStringLiteral(".part"));
  try {
    const OFCondition saved =
        target->saveFile(OFFilename(partPath.constData()), xfer, EET_ExplicitLength, EGL_recalcGL,
                         EPD_noChange, 0, 0, EWM_createNewMeta);
    if (saved.bad())
      fail(QStringLiteral("Cannot write %1: %2").arg(path, conditionText(saved)));
    // The image store must never hold half a file: on disk first, then renamed.
    QString why;
    if (!files::placeDurably(QFile::decodeName(partPath), path, &why))
      fail(QStringLiteral("Cannot write %1: %2").arg(path, why));
  } catch (...) {
    std::remove(partPath.constData());
    throw;
  }
}

DicomObject DicomObject::clone(bool withPixels) const {
  DicomObject copy;
  copy.d->source = d->source;
  DcmDataset *ds = d->dataset();
  DcmElement *pixels = withPixels ? nullptr : ds->remove(DCM_PixelData);
  try {
    copy.d->file = d->file;
  } catch (...) {
    if (pixels)
      ds->insert(pixels, OFTrue);
    throw;
  }
  if (pixels)
    ds->insert(pixels, OFTrue);
  return copy;
}

// --- attributes ---

bool DicomObject::has(Tag tag) const {
  return d->find(tag) != nullptr;
}

bool DicomObject::hasValue(Tag tag) const {
  DcmElement *element = d->find(tag);
  if (element == nullptr)
    return false;
  if (element->ident() == EVR_SQ)
    return static_cast<DcmSequenceOfItems *>(element)->card() > 0;
  if (DcmVR(element->ident()).isaString() || element->ident() == EVR_UN)
    return !text(tag).trimmed().isEmpty();
  return element->getLength() > 0;
}

QString DicomObject::text(Tag tag) const {
  DcmElement *element = d->find(tag);
  return element ? elementText(element, d->charset()) : QString();
}

std::optional<double> DicomObject::number(Tag tag) const {
  return d->numberOf(d->find(tag));
}

void DicomObject::setText(Tag tag, const QString &value) {
  if (tag.group == 0x0002)
    fail(QStringLiteral("%1 belongs to the file meta information, made on writing")
             .arg(tagNumberText(tag)));
  DcmDataset *ds = d->dataset();
  const DcmEVR vr = vrForWriting(ds, tag);
  if (vr == EVR_SQ) {
    // A sequence holds items, not text: only "present, without items" can be set.
    if (!value.isEmpty())
      fail(QStringLiteral("%1 is a sequence and holds no text").arg(tagNumberText(tag)));
    insertReplacing(ds, new DcmSequenceOfItems(DcmTag(dcmKey(tag), EVR_SQ)), tag);
    return;
  }
  QByteArray bytes = value.toUtf8();
  const bool isCharset = tag.group == 0x0008 && tag.element == 0x0005;
  if (!isCharset && !isAscii(bytes.constData(), static_cast<size_t>(bytes.size())))
    d->switchToUtf8();
  DcmElement *element = makeElement(tag, vr);
  const OFCondition put = element->putString(bytes.constData(), static_cast<Uint32>(bytes.size()));
  if (put.bad()) {
    delete element;
    fail(QStringLiteral("Cannot set %1 to \"%2\": %3")
             .arg(tagNumberText(tag), value, conditionText(put)));
  }
  insertReplacing(ds, element, tag);
}

void DicomObject::setNumber(Tag tag, double value) {
  if (!std::isfinite(value))
    fail(QStringLiteral("Cannot set %1 to a value that is not a number").arg(tagNumberText(tag)));
  const DcmEVR vr = vrForWriting(d->dataset(), tag);
  if (isBinaryNumber(vr))
    insertReplacing(d->dataset(), binaryNumberElement(tag, vr, value), tag);
  else if (vr == EVR_IS)
    setText(tag, QString::number(
                     static_cast<qint64>(integerWithin(tag, value, -2147483648.0, 2147483647.0))));
  else if (vr == EVR_DS)
    setText(tag, decimalText(value, 16));
  else
    setText(tag, decimalText(value, 64));
}

void DicomObject::remove(Tag tag) {
  itemHolding(d->file, tag)->findAndDeleteElement(dcmKey(tag), OFFalse, OFFalse);
}

QString DicomObject::sopClassUid() const {
  return text({0x0008, 0x0016});
}
QString DicomObject::sopInstanceUid() const {
  return text({0x0008, 0x0018});
}
QString DicomObject::studyUid() const {
  return text({0x0020, 0x000D});
}
QString DicomObject::seriesUid() const {
  return text({0x0020, 0x000E});
}
QString DicomObject::patientId() const {
  return text({0x0010, 0x0020});
}
QString DicomObject::patientName() const {
  return text({0x0010, 0x0010});
}

DcmDataset *DicomAccess::dataset(const DicomObject &object) {
  return object.d->dataset();
}

QString DicomAccess::uidName(const QString &uid) {
  const QByteArray latin = uid.toLatin1();
  const char *name = dcmFindNameOfUID(latin.constData(), nullptr);
  return name ? QString::fromLatin1(name) : uid;
}

} // namespace quendril::dicom
