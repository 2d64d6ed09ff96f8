// Sequences of a DICOM object: items read out as data sets of their own and appended
// as copies, with the character set of their texts kept right.
#include "dicom/DicomObject.h"

#include "dicom/DicomObjectImpl.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

namespace quendril::dicom {

namespace {

DcmSequenceOfItems *asSequence(DcmElement *element) {
  return element != nullptr && element->ident() == EVR_SQ
             ? static_cast<DcmSequenceOfItems *>(element)
             : nullptr;
}

/// Copies every element of `from` into `to`, replacing what `to` holds under the same tags.
void copyElements(DcmItem *from, DcmItem *to) {
  for (unsigned long i = 0; i < from->card(); ++i) {
    auto *copy = static_cast<DcmElement *>(from->getElement(i)->clone());
    if (to->insert(copy, OFTrue).bad()) {
      delete copy;
      fail(QStringLiteral("Cannot copy %1 into a sequence item")
               .arg(QString::fromLatin1(from->getElement(i)->getTag().toString().c_str())));
    }
  }
}

/// Throws unless `tag` may take items: a sequence present, or one the dictionary knows.
void checkSequenceTag(Tag tag, DcmElement *existing) {
  if (tag.group == 0x0002)
    fail(QStringLiteral("%1 belongs to the file meta information").arg(tagNumberText(tag)));
  if (existing != nullptr && existing->ident() != EVR_SQ)
    fail(QStringLiteral("%1 is not a sequence").arg(tagNumberText(tag)));
  if (existing == nullptr && DcmTag(dcmKey(tag)).getEVR() != EVR_SQ)
    fail(QStringLiteral("%1 is not a sequence").arg(tagNumberText(tag)));
}

} // namespace

int DicomObject::itemCount(Tag tag) const {
  DcmSequenceOfItems *sequence = asSequence(d->find(tag));
  return sequence ? static_cast<int>(sequence->card()) : 0;
}

DicomObject DicomObject::item(Tag tag, int index) const {
  DcmSequenceOfItems *sequence = asSequence(d->find(tag));
  if (sequence == nullptr || index < 0 || static_cast<unsigned long>(index) >= sequence->card())
    fail(QStringLiteral("%1 has no item %2").arg(tagNumberText(tag)).arg(index + 1));
  DcmItem *source = sequence->getItem(static_cast<unsigned long>(index));
  DicomObject copy;
  copyElements(source, copy.d->dataset());
  // An item without a character set of its own is read in the one of the data set.
  const QString inherited = d->charset();
  if (!source->tagExists(DCM_SpecificCharacterSet) && !inherited.isEmpty())
    copy.d->dataset()->putAndInsertString(DCM_SpecificCharacterSet,
                                          inherited.toLatin1().constData());
  return copy;
}

void DicomObject::appendItem(Tag tag, const DicomObject &item) {
  DcmElement *existing = d->find(tag);
  checkSequenceTag(tag, existing);
  DcmDataset *source = item.d->dataset();
  const bool wide = hasNonAsciiText(source);
  if (wide && !isUtf8Charset(item.d->charset()))
    fail(QStringLiteral("The item for %1 holds text in a character set other than UTF-8")
             .arg(tagNumberText(tag)));
  if (wide)
    d->switchToUtf8();
  auto newItem = std::make_unique<DcmItem>();
  copyElements(source, newItem.get());
  // The item's texts are now in the data set's character set.
  delete newItem->remove(DCM_SpecificCharacterSet);
  if (existing == nullptr) {
    insertReplacing(d->dataset(), new DcmSequenceOfItems(DcmTag(dcmKey(tag), EVR_SQ)), tag);
    existing = d->find(tag);
  }
  if (static_cast<DcmSequenceOfItems *>(existing)->append(newItem.get()).bad())
    fail(QStringLiteral("Cannot add an item to %1").arg(tagNumberText(tag)));
  static_cast<void>(newItem.release()); // the sequence owns the item now
}

} // namespace quendril::dicom
