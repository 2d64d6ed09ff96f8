#pragma once
// Exposures built while the window goes on. The scan folder hands each settled raster
// file here: it is taken in at once on the user-interface thread (patient, study and
// number of that moment, see ImageBuilder::takeExposure), its pixels are read and its
// DICOM file written and flushed on one worker thread, and it is shown and registered
// back on the user-interface thread. One worker keeps the exposures in the order they
// arrived; while it writes one image, the window paints and registers the one before.
//
// The caller learns the outcome through `done` on the user-interface thread: the SOP
// Instance UID once the image is stored and its row committed, or empty. Only then may
// the source file go.
#include "intake/ImageBuilder.h"
#include "records/StoreJournal.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <map>

namespace quendril {

class ExposurePipeline : public QObject {
  Q_OBJECT
public:
  using Done = std::function<void(const QString &uid)>;

  explicit ExposurePipeline(ImageBuilder &builder, QObject *parent = nullptr);
  /// Waits for the worker; exposures not finished by `finishAll` keep their source.
  ~ExposurePipeline() override;

  /// Takes the exposure in now and builds its image on the worker. `done` may run
  /// before this returns when the exposure cannot be taken in.
  void start(const QString &path, const QString &fileName, Done done);

  /// Finishes every exposure in flight before returning (exit).
  void finishAll();

  int inFlight() const { return int(jobs_.size()); }

  /// The journal of the image store; exposures are not written without it once set.
  void setJournal(const StoreJournal *journal) { journal_ = journal; }

private:
  struct Job {
    ExposureOrder order;
    Done done;
  };
  void stored(quint64 id, const std::optional<BuiltExposure> &built);

  ImageBuilder &builder_;
  const StoreJournal *journal_ = nullptr;
  QThreadPool worker_;
  std::map<quint64, Job> jobs_;
  quint64 nextId_ = 0;
};

} // namespace quendril
