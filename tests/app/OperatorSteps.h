#pragma once
// Steps an operator takes in the whole-station tests: entering a new patient through
// the patient dialog, and letting the scan folder's intake take in what waits there.
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/Workspace.h"
#include "config/DateText.h"
#include "dicomnet/ReceivedPipeline.h"
#include "intake/ExposurePipeline.h"
#include "intake/ScanFolder.h"
#include "patient/PatientDialogSite.h"
#include "records/PatientEntry.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace quendril::test {

/// The operator enters patient `id` ("Name-<id>", "Eva", born 6 May 1970) as a new
/// patient and applies the dialog.
inline void applyNewPatient(MainWindow &window, const Station &station, const QString &id) {
  auto entry = window.patientSite().makeEntry(PatientEntryMode::New, {});
  PatientEntryFields f = entry->load();
  f[EntryBox::LastName] = QStringLiteral("Name-") + id;
  f[EntryBox::FirstName] = QStringLiteral("Eva");
  f[EntryBox::PatientId] = id;
  f[EntryBox::Birthdate] = toShortDate(QDate(1970, 5, 6), station.settings.Language);
  ASSERT_EQ(entry->apply(f), ApplyResult::Applied);
  QCoreApplication::processEvents();
}

/// Runs intake passes until the scan folder holds no image file any more, for at most
/// `boundMs` (scaled).
inline void takeInScans(MainWindow &window, const Station &station, int boundMs) {
  Workspace &ws = window.workspace();
  ScanFolder &f = ws.scanFolder();
  QElapsedTimer clock;
  clock.start();
  do {
    f.pass();
    ws.exposures().finishAll();
    ws.received().finishAll();
    QCoreApplication::processEvents();
  } while (!QDir(station.folder.scans())
                .entryList({QStringLiteral("*.dcm"), QStringLiteral("*.tif")}, QDir::Files)
                .isEmpty() &&
           clock.elapsed() < scaledMs(boundMs));
}

} // namespace quendril::test
