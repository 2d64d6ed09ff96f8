#pragma once
// The workstation as a DICOM film printer's user (Basic Grayscale Print Management):
// one association, one film session, one film box with one image box, one film.
//
// The order of a job: open() (association and film session), the film box settings,
// printImage() (film box and image box), close() (print, delete what was created,
// release). The image goes to the printer as 8-bit MONOCHROME2 pixels, the picture as
// the operator sees it: every Basic Grayscale printer must take 8 bits, and the
// window chosen on screen already maps the image onto 256 grey steps.
//
// Every step waits at most the limits of networkLimits(). A failing step throws
// PrintError and leaves no association behind.
#include "dicom/DicomObject.h"
#include "imaging/DataError.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

namespace quendril::dimse {

/// What went wrong, as the operator needs to know it.
enum class PrintFailure {
  Settings = 9101,       ///< host, port or AE titles unusable (nothing was sent)
  NoConnection = 9102,   ///< no TCP connection to the printer
  Refused = 9103,        ///< the printer refused the association
  NoPrintService = 9104, ///< the peer accepted, but not Basic Grayscale Print Management
  TimedOut = 9105,       ///< the printer did not answer in time
  ConnectionLost = 9106, ///< the printer aborted or closed the connection
  StepFailed = 9107,     ///< a step was answered with a failure status
  Image = 9108,          ///< the picture cannot be sent (empty, too large)
};

class PrintError : public imaging::DataError {
public:
  PrintError(PrintFailure failure, const QString &description, const QString &step = QString(),
             quint16 status = 0);
  PrintFailure failure() const { return failure_; }
  /// The number logged and shown with the failure.
  int number() const { return int(failure_); }
  QString description() const { return QString::fromUtf8(what()); }
  /// The DIMSE step that failed ("N-CREATE Basic Film Box"), empty for the association.
  QString step() const { return step_; }
  /// The printer's status for StepFailed.
  quint16 status() const { return status_; }

private:
  PrintFailure failure_;
  QString step_;
  quint16 status_;
};

class PrintUser {
public:
  /// `port` as the printer settings hold it (text).
  PrintUser(const QString &host, const QString &port, const QString &callingAeTitle,
            const QString &calledAeTitle);
  ~PrintUser(); ///< aborts an association still open
  PrintUser(const PrintUser &) = delete;
  PrintUser &operator=(const PrintUser &) = delete;

  /// Association with the Basic Grayscale Print Management Meta SOP Class and
  /// N-CREATE of the Basic Film Session.
  void open();

  // The film box, sent with the first image.
  void setImageDisplayFormat(const QString &format); ///< default "STANDARD\1,1"
  void setFilmOrientation(const QString &orientation);
  void setFilmSizeId(const QString &filmSizeId);
  /// Any further film box attribute (Magnification Type, ...), as text.
  void addFilmBoxAttribute(dicom::Tag tag, const QString &value);

  /// N-CREATE of the film box (once) and N-SET of its image box with `picture`
  /// (QImage::Format_Grayscale8; other formats are converted to it).
  void printImage(const QImage &picture);

  /// N-ACTION print of the film box, N-DELETE of the film box and the film session,
  /// release. Returns notes for the log: warning statuses the printer answered and
  /// clean-up steps after the film was printed that did not succeed (the film is out;
  /// they are no reason to print it again).
  QStringList close();

  /// Ends the association at once (nothing is printed).
  void abort();

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

} // namespace quendril::dimse
