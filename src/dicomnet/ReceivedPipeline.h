#pragma once
// Received DICOM files taken in while the window goes on. The scan folder hands each
// file here: the patient and open study of that moment are noted on the interface
// thread; on one worker thread, in arrival order, the file is checked, read, linked
// into the image store under a journal entry, registered on the worker's own database
// connection and its viewer image and tile picture are made; back on the interface
// thread its tile joins the strip.
//
// When files arrive in a burst, every tile joins the strip as it comes, but the viewer
// shows only the newest image once the worker has nothing left to store: decoding and
// showing each image of a burst would hold up the window for pictures the operator
// never sees.
//
// The caller learns each outcome through `done` on the interface thread, in arrival
// order; Stored means the image is on disk and its row committed, so that its source
// may go.
#include "dicomnet/DicomImport.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <map>

namespace quendril {

class ReceivedPipeline : public QObject {
  Q_OBJECT
public:
  using Done = std::function<void(const DicomIntake &)>;

  /// `databasePath`: the local database, opened by the worker on a connection of its own.
  ReceivedPipeline(DicomImport &import, const StoreJournal &journal, QString databasePath,
                   QObject *parent = nullptr);
  /// Waits for the worker; files not finished by `finishAll` keep their source.
  ~ReceivedPipeline() override;

  /// Takes the file in now and stores it on the worker.
  void start(const QString &path, Done done);
  /// Finishes every file in flight before returning (exit).
  void finishAll();
  int inFlight() const { return int(jobs_.size()); }

  /// A stored image of the current patient joins the strip, not yet the viewer.
  std::function<void(const ImportedImage &)> addTile;
  /// The newest image of the current patient once a burst is over (the viewer).
  std::function<void(const ImportedImage &)> showLatest;
  /// Whether images are still coming in over the network (asked on the worker): the
  /// worker then lets what arrives gather for a moment and stores it as one burst, so
  /// that its own flushes to disk do not hold up the receiver's, image after image.
  std::function<bool()> receiving;

private:
  struct Queued {
    quint64 id = 0;
    DicomOrder order;
  };
  struct Finished {
    quint64 id = 0;
    DicomStored result;
    bool lastOfBurst = false;
  };
  void drain();
  void letBurstGather();
  void deliver();
  bool deliverOne();
  void stored(quint64 id, const DicomStored &result, bool lastOfBurst);

  DicomImport &import_;
  const StoreJournal &journal_;
  QString databasePath_;
  QThreadPool worker_;
  QMutex lock_;
  std::deque<Queued> queue_;      ///< under lock_
  bool draining_ = false;         ///< under lock_
  std::deque<Finished> finished_; ///< stored on the worker, not yet told; under lock_
  bool deliveryPosted_ = false;   ///< a delivery is on its way; under lock_
  std::map<quint64, Done> jobs_;
  quint64 nextId_ = 0;
  /// The newest tile of this burst not yet shown in the viewer.
  std::optional<ImportedImage> unshown_;
};

} // namespace quendril
