#pragma once
// A quick look at a DICOM file's element structure before the DICOM library parses
// it. The library reads sequences recursively and trusts declared lengths; a file
// nested thousands of levels deep would overflow the stack, and a length of nearly
// 4 GB on a small file would be allocated. The scan walks the elements without
// recursion and without keeping their values, and refuses such files.
#include "imaging/DataError.h"

#include <QString>

namespace quendril::dicom {

struct ElementScanLimits {
  int maxSequenceDepth = 64;      ///< far beyond any real object (a few levels)
  qint64 maxElements = 2'000'000; ///< radiographs carry a few hundred
  qint64 maxInflated = 1LL << 30; ///< a deflated data set inflates to at most 1 GiB
};

/// What the scan found out about a file that passed it.
struct ElementScanResult {
  bool hasPreamble = false; ///< 128 bytes and "DICM"
  QString transferSyntax;   ///< (0002,0010); empty for a bare data set
  qint64 elements = 0;
  int deepestSequence = 0;
};

/// A file refused by the scan; `elementsRead` tells a damaged DICOM file (elements read
/// before the fault) from bytes that never were one.
class ElementStructureError : public imaging::DataError {
public:
  ElementStructureError(const std::string &what, qint64 elementsRead)
      : imaging::DataError(what), elementsRead(elementsRead) {}
  qint64 elementsRead;
};

/// Throws ElementStructureError naming the file and what is wrong with its structure: a
/// sequence nested deeper than the limit, a declared length beyond the end of the
/// file or of its item, an undefined length never closed, an item outside a
/// sequence, or a file cut inside an element header.
ElementScanResult scanElementStructure(const QString &path, const ElementScanLimits &limits = {});

} // namespace quendril::dicom
