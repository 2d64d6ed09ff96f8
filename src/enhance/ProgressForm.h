#pragma once
// The processing dialog: shown modally over its owner with a progress bar while the
// enhancement engine works on its requests on worker threads, so that the window keeps
// painting. It closes by itself when every request is done. Failures are logged as
// "Image Processing" and told to the operator once.
#include "enhance/ImageProcessing.h"

#include <QDialog>
#include <QList>
#include <QThreadPool>

class QLabel;
class QProgressBar;

namespace quendril {
class Language;
class MessageService;
} // namespace quendril

namespace quendril::enhance {

class ProgressForm : public QDialog {
  Q_OBJECT
public:
  ProgressForm(Language &language, MessageService &messages, const QString &programTitle,
               QWidget *owner);

  /// Adds one request: source file, destination file, width, height, parameter file.
  void InitalizeSettings(const QString &source, const QString &destination, int width, int height,
                         const QString &parameterFile);
  /// Adds a request with everything set by the caller (pixels in memory, attributes).
  void addRequest(ProcessingRequest request);

  /// The results, in the order the requests were added (after the dialog closed).
  const QList<ProcessingResult> &results() const { return results_; }
  bool allSucceeded() const;

  void reject() override; ///< the dialog cannot be closed while the engine works

protected:
  void showEvent(QShowEvent *event) override;

private:
  void start();
  void finishedOne(int index, const ProcessingResult &result);

  Language &language_;
  MessageService &messages_;
  QString programTitle_;
  QLabel *title_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QList<ProcessingRequest> requests_;
  QList<ProcessingResult> results_;
  int pending_ = 0;
  bool started_ = false;
  /// Its own workers: destroying the dialog waits for them before anything they report to
  /// is gone (declared last, so it goes first).
  QThreadPool pool_;
};

} // namespace quendril::enhance
