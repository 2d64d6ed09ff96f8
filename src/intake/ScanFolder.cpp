#include "intake/ScanFolder.h"

#include "config/FileOps.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("Mainform Timer1_Timer");

// A name in `folder` that no file has yet: "x.tif", else "x.1.tif", "x.2.tif" ...
// The extension is kept so that a set-aside exposure can be dropped back in as is.
QString freeName(const QString &folder, const QString &fileName, int n) {
  if (n == 0)
    return folder + QLatin1Char('/') + fileName;
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? fileName : fileName.left(dot);
  const QString ext = dot < 0 ? QString() : fileName.mid(dot);
  return folder + QLatin1Char('/') + stem + QLatin1Char('.') + QString::number(n) + ext;
}

} // namespace

ScanFolder::ScanFolder(ProgramFolder folder, const Settings &settings, Language &language,
                       ScanFolderSite &site, QObject *parent)
    : QObject(parent), folder_(std::move(folder)), settings_(settings), language_(language),
      site_(site), timer_(this) {
  timer_.setObjectName(QStringLiteral("Timer1"));
  clock_.start();
  tracker_.setQuietTime(kSettleQuiet.count());
  timer_.setInterval(kInterval);
  connect(&timer_, &QTimer::timeout, this, &ScanFolder::pass);
}

void ScanFolder::start() {
  if (!stopped_ && !running_)
    timer_.start();
}

void ScanFolder::fileComplete(const QString &path) {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!complete_.contains(clean))
    complete_.insert(clean, ++arrivals_);
  // Only a running intake is hastened; one not started yet, or stopped, stays so.
  if (timer_.isActive())
    timer_.start(std::chrono::milliseconds(0));
}

void ScanFolder::stop() {
  stopped_ = true;
  timer_.stop();
}

ScanFolder::Kind ScanFolder::classify(const QString &fileName) {
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString ext = (dot < 0 ? fileName : fileName.mid(dot + 1)).toUpper();
  if (ext == QLatin1String("DONE"))
    return Kind::Done;
  if (ext == QLatin1String("TIFF") || ext == QLatin1String("TIF") || ext == QLatin1String("BMP") ||
      ext == QLatin1String("JPG"))
    return Kind::Raster;
  if (ext == QLatin1String("DCM"))
    return Kind::Dicom;
  return Kind::Other;
}

void ScanFolder::pass() {
  // The timer is off, but an import may show a dialog whose event loop calls back
  // into the main window; a second pass there would take the same file twice.
  if (running_ || stopped_)
    return;
  running_ = true;
  timer_.stop();

  for (const QString &dir :
       {folder_.scans(), folder_.scansFailed(), folder_.path(QStringLiteral("scans/debug"))}) {
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
      log::LogError(kErrPathAccess, QStringLiteral("Cannot create folder %1").arg(dir), kWhere);
  }

  QList<SettleTracker::Observation> seen;
  const QFileInfoList listing =
      QDir(folder_.scans()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo &info : listing)
    seen.append({info.absoluteFilePath(), info.size(), info.lastModified()});
  QSet<QString> settled = tracker_.pass(seen, clock_.elapsed());
  for (auto it = complete_.begin(); it != complete_.end();) {
    if (tracker_.last(it.key())) {
      settled.insert(it.key());
      ++it;
    } else {
      it = complete_.erase(it);
    }
  }
  // Files by name, then the received ones in the order they arrived.
  std::stable_sort(seen.begin(), seen.end(), [this](const auto &a, const auto &b) {
    return complete_.value(a.path) < complete_.value(b.path);
  });

  // Forget stuck files that are gone; a stuck name holding new content is new.
  for (auto it = stuck_.begin(); it != stuck_.end();) {
    const SettleTracker::Observation *now = tracker_.last(it.key());
    it = (now && *now == *it) ? std::next(it) : stuck_.erase(it);
  }
  // A failed file that changed is being written again: it is tried anew once settled.
  for (auto it = failed_.begin(); it != failed_.end();) {
    const SettleTracker::Observation *now = tracker_.last(it.key());
    it = (now && *now == it->seen) ? std::next(it) : failed_.erase(it);
  }
  for (auto it = waiting_.begin(); it != waiting_.end();)
    it = QFileInfo::exists(it.key()) ? std::next(it) : waiting_.erase(it);
  for (auto it = accepted_.begin(); it != accepted_.end();)
    it = waiting_.contains(it.key()) ? std::next(it) : accepted_.erase(it);

  QElapsedTimer clock;
  bool workLeft = false;
  clock.start();
  imported_ = false;
  for (const SettleTracker::Observation &o : seen) {
    if (stopped_)
      break;
    const QString name = QFileInfo(o.path).fileName();
    if (!SettleTracker::isCandidate(name))
      continue;
    const Kind kind = classify(name);
    if (kind == Kind::Done) {
      // Only a file whose image is already in the store is ever renamed ".done".
      forceRemove(o.path);
      continue;
    }
    if (stuck_.contains(o.path)) {
      forceRemove(o.path);
      continue;
    }
    if (!settled.contains(o.path) || inFlight_.contains(o.path) || !mayTake(o.path, kind))
      continue;
    // With both places taken the next exposure waits for one to finish, which
    // starts a pass of its own.
    if (kind == Kind::Raster && inFlight_.size() - dicomInFlight_ >= kMaxInFlight)
      continue;
    if (kind == Kind::Dicom && site_.takesDicomOffThread() && dicomInFlight_ >= kMaxDicomInFlight)
      continue;
    if (kind != Kind::Other && imported_ && clock.elapsed() >= slice_.count()) {
      workLeft = true;
      break;
    }
    runLoggedAndGoOn(kWhere, [&] { handle(o); });
  }

  if (inFlight_.isEmpty())
    status(idleText());
  reportWaiting();
  running_ = false;
  if (stopped_)
    return;
  // Settled exposures still waiting are taken after one turn of the event loop, so a
  // burst of exposures does not wait a whole interval between images; an idle folder
  // is looked at every 250 ms.
  if (workLeft)
    timer_.start(std::chrono::milliseconds(0));
  else
    timer_.start(kInterval);
}

void ScanFolder::handle(const SettleTracker::Observation &seen) {
  const QString name = QFileInfo(seen.path).fileName();
  if (seen.size == 0) {
    // Deleted only once it stayed empty for a whole pass: a writer that has just
    // created the file would otherwise go on writing into a deleted file.
    debugLine(QStringLiteral("Deleting image ") + name +
              QStringLiteral(" from scan directory (filesize = 0)"));
    forceRemove(seen.path);
    tracker_.forget(seen.path);
    return;
  }
  const Kind kind = classify(name);
  if (kind == Kind::Other || !unchangedSince(seen))
    return;
  if (kind == Kind::Raster)
    importRaster(seen.path, name);
  else if (kind == Kind::Dicom)
    importDicomFile(seen.path, name);
  tracker_.forget(seen.path);
}

bool ScanFolder::unchangedSince(const SettleTracker::Observation &seen) const {
  const QFileInfo now(seen.path);
  return now.exists() && now.size() == seen.size && now.lastModified() == seen.modified;
}

void ScanFolder::importRaster(const QString &path, const QString &name) {
  status(language_.message(MessageId::ConvertingToDicom));
  debugLine(QStringLiteral("Import/Convert ") + name + QStringLiteral(" to DICOM."));
  imported_ = true;
  inFlight_.insert(path);
  const bool started = runLogged(kWhere, [&] {
    site_.startImage(path, name, [this, path](const QString &uid) { imageDone(path, uid); });
  });
  if (!started)
    imageDone(path, QString());
}

void ScanFolder::imageDone(const QString &path, const QString &uid) {
  if (!inFlight_.remove(path))
    return; // reported twice: the source is already dealt with
  if (uid.isEmpty()) {
    log::LogError(kErrCondition, QStringLiteral("Import of image failed!"), QString());
    failed(path);
  } else {
    takeAway(path);
    emit sourceFinished(uid);
  }
  if (inFlight_.isEmpty())
    status(idleText());
  // A place is free: the next settled exposure is started after one turn of the
  // event loop rather than a whole interval later.
  if (!stopped_ && !running_)
    timer_.start(std::chrono::milliseconds(0));
}

void ScanFolder::importDicomFile(const QString &path, const QString &name) {
  status(language_.message(MessageId::ImportingDicomImage));
  imported_ = true;
  if (site_.takesDicomOffThread()) {
    inFlight_.insert(path);
    ++dicomInFlight_;
    const bool started = runLogged(kWhere, [&] {
      site_.startDicom(path, name, [this, path, name](const DicomIntake &result) {
        dicomDone(path, name, result);
      });
    });
    if (!started)
      dicomDone(path, name, DicomIntake{});
    return;
  }
  DicomIntake result;
  runLoggedAndGoOn(kWhere, [&] { result = site_.importDicom(path, name); });
  dicomDone(path, name, result);
}

void ScanFolder::dicomDone(const QString &path, const QString &name, const DicomIntake &result) {
  bool wasFull = false;
  const bool offThread = site_.takesDicomOffThread();
  if (offThread) {
    if (!inFlight_.remove(path))
      return; // reported twice: the source is already dealt with
    wasFull = dicomInFlight_-- >= kMaxDicomInFlight;
  }
  // A DICOM file that did not reach the store is the only copy of that image.
  if (!result.notice.isEmpty())
    emit notice(result.notice);
  if (result.outcome == DicomIntake::Outcome::Stored) {
    takeAway(path);
    emit sourceFinished(result.uid);
  } else if (result.outcome == DicomIntake::Outcome::Wait) {
    waiting_.insert(path, QDateTime::currentDateTime());
  } else {
    log::LogError(kErrCondition, QStringLiteral("Import of DICOM file failed: %1").arg(name),
                  kWhere);
    failed(path);
  }
  runLoggedAndGoOn(kWhere, [&] { site_.checkDiskSpace(); });
  if (!offThread || inFlight_.isEmpty())
    status(idleText());
  // A place is free: files still waiting are taken after one turn of the loop.
  if (wasFull && !stopped_ && !running_ && timer_.isActive())
    timer_.start(std::chrono::milliseconds(0));
}

// Called only after the import reported the image in the store. The ".done" name
// marks a file whose image is complete, so a leftover after a crash or a failed
// delete may be removed by any later pass without losing an exposure.
void ScanFolder::takeAway(const QString &path) {
  const QString done = path + QStringLiteral(".done");
  if (QFile::rename(path, done)) {
    debugLine(QStringLiteral("Delete ") + done);
    forceRemove(done);
    return;
  }
  debugLine(QStringLiteral("Delete ") + path);
  if (forceRemove(path))
    return;
  // Neither renamed nor deleted (folder not writable): importing it again on every
  // pass would fill the study with copies of one exposure.
  log::LogError(kErrPathAccess, QStringLiteral("Imported, but cannot remove %1").arg(path), kWhere);
  const QFileInfo now(path);
  stuck_.insert(path, {path, now.size(), now.lastModified()});
}

void ScanFolder::setAside(const QString &path) {
  const QString failed = folder_.scansFailed();
  const QString name = QFileInfo(path).fileName();
  for (int n = 0; n < 1000; ++n) {
    const QString target = freeName(failed, name, n);
    if (QFileInfo::exists(target))
      continue;
    // rename never replaces an existing file, so an earlier rejected exposure of the
    // same name stays as it is.
    if (QFile::rename(path, target))
      return;
    if (!QFileInfo::exists(target))
      break;
  }
  log::LogError(kErrPathAccess, QStringLiteral("Cannot move %1 to %2").arg(path, failed), kWhere);
}

// Whether a settled file may be imported now. Exposures wait while no patient is
// current: filed under nobody, no search could ever find them. Once waiting, an
// exposure is taken only after the operator has given it to the current patient.
bool ScanFolder::mayTake(const QString &path, Kind kind) {
  if (kind == Kind::Other || kind == Kind::Done)
    return true;
  if (const auto f = failed_.constFind(path); f != failed_.cend()) {
    if (clock_.elapsed() - f->at < retryQuiet_.count())
      return false;
    failed_[path].lastTry = true;
  }
  const QString patient = currentPatient();
  if (const auto w = waiting_.constFind(path); w != waiting_.cend()) {
    const auto a = accepted_.constFind(path);
    if (a == accepted_.cend() || patient.isEmpty())
      return false;
    if (*a != patient) {
      // Given to a patient who is no longer current: the operator is asked again.
      accepted_.remove(path);
      return false;
    }
    return true;
  }
  if (kind == Kind::Raster && patient.isEmpty()) {
    waiting_.insert(path, QDateTime::currentDateTime());
    return false;
  }
  return true;
}

// Kept for another try: a detector or a network share may have paused mid-file, and
// the rest of the exposure is still to come.
void ScanFolder::failed(const QString &path) {
  const auto f = failed_.constFind(path);
  if (f != failed_.cend() && f->lastTry) {
    failed_.remove(path);
    tracker_.forget(path);
    setAside(path);
    return;
  }
  const QFileInfo now(path);
  if (!now.exists())
    return;
  failed_.insert(path, Failed{{path, now.size(), now.lastModified()}, clock_.elapsed(), false});
}

QStringList ScanFolder::holdLeftovers() {
  QStringList held;
  const QFileInfoList listing =
      QDir(folder_.scans())
          .entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
  for (const QFileInfo &info : listing) {
    if (!SettleTracker::isCandidate(info.fileName()) || classify(info.fileName()) != Kind::Raster)
      continue;
    const QString path = info.absoluteFilePath();
    waiting_.insert(path, info.lastModified());
    held << path;
  }
  reportWaiting();
  return held;
}

bool ScanFolder::isIntakeFile(const QString &fileName) {
  const Kind kind = classify(fileName);
  return kind == Kind::Raster || kind == Kind::Dicom;
}

WaitingExposures ScanFolder::waiting() const {
  WaitingExposures w;
  QList<std::pair<QDateTime, QString>> files;
  for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) {
    if (accepted_.contains(it.key()))
      continue;
    files.append({*it, QFileInfo(it.key()).fileName()});
    ++w.count;
    if (!w.firstArrival.isValid() || *it < w.firstArrival)
      w.firstArrival = *it;
    if (!w.lastArrival.isValid() || *it > w.lastArrival)
      w.lastArrival = *it;
  }
  std::sort(files.begin(), files.end());
  for (const auto &file : files)
    w.files << file.second;
  return w;
}

void ScanFolder::acceptWaiting(const QString &patientId) {
  if (patientId.trimmed().isEmpty())
    return;
  for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it)
    if (!accepted_.contains(it.key()))
      accepted_.insert(it.key(), patientId.trimmed());
  reportWaiting();
  if (!stopped_ && !running_)
    timer_.start(std::chrono::milliseconds(0));
}

void ScanFolder::setAsideWaiting() {
  const QList<QString> paths = waiting_.keys();
  for (const QString &path : paths) {
    if (accepted_.contains(path))
      continue;
    log::LogError(
        kErrCondition,
        QStringLiteral("Exposure %1 taken without a patient: set aside by the operator").arg(path),
        kWhere);
    waiting_.remove(path);
    tracker_.forget(path);
    setAside(path);
  }
  reportWaiting();
}

void ScanFolder::reportWaiting() {
  const WaitingExposures w = waiting();
  if (w.count == reportedWaiting_)
    return;
  reportedWaiting_ = w.count;
  emit waitingChanged(w);
}

// What the status line says while nothing is being taken in.
QString ScanFolder::idleText() const {
  const int count = waiting().count;
  return count > 0 ? language_.message(MessageId::ExposuresWaiting).arg(count) : QString();
}

QString ScanFolder::currentPatient() const {
  return site_.currentPatient().trimmed();
}

void ScanFolder::status(const QString &text) {
  emit statusText(text);
}

void ScanFolder::debugLine(const QString &text) const {
  if (settings_.ScannerDebug == 1)
    log::LogDebug(text);
}

} // namespace quendril
