#pragma once
// The local appointment list gdt/worklist.dat, written by the appointment import
// program and only read here, through its view view_termin.
#include "records/Records.h"

#include <QList>

namespace quendril {

class AppointmentDatabase {
public:
  explicit AppointmentDatabase(const QString &path) : path_(path) {}
  /// Every appointment; throws Failure when the file cannot be read.
  QList<AppointmentRow> appointments() const;

private:
  QString path_;
};

} // namespace quendril
