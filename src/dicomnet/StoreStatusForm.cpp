/*
 * Builds the modeless receiver status dialog and wires its buttons to the ReceiverControl it is
 * given. refresh() fills in the captions, the port and a green or red panel, and it runs once from
 * the constructor. Each start or stop click re-reads `listening()` afterwards, so the panel shows
 * what the receiver reports and not what the click asked for.
 */
#include "dicomnet/StoreStatusForm.h"

#include "dicomnet/ImageReceiver.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendril {
namespace {

const QString kWhereStart = QStringLiteral("StoreStatusForm cmdStartListen_Click");
const QString kWhereStop = QStringLiteral("StoreStatusForm cmdStopListen_Click");
// Panel colours as the settings and forms write them: 0xBBGGRR.
constexpr quint32 kGreen = 65280;
constexpr quint32 kRed = 255;

// For example, kGreen 65280 is 0x00FF00, which gives red 0, green 255 and blue 0. kRed 255 gives
// red 255, green 0 and blue 0.
QColor fromBgr(quint32 bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

StoreStatusForm::StoreStatusForm(ReceiverControl &receiver, Language &language,
                                 MessageService &messages, QWidget *owner)
    : QDialog(owner), receiver_(receiver), language_(language), messages_(messages) {
  setObjectName(QStringLiteral("StoreStatusForm"));
  setModal(false);
  // Closing only hides the dialog, so the owner can show it again and call refresh on the same
  // object.
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto *portLabel = new QLabel(this);
  portLabel->setObjectName(QStringLiteral("lblPort"));
  portLabel->setText(language_.TitleText(QStringLiteral("lblPort")));
  lblPortAddress = new QLabel(this);
  lblPortAddress->setObjectName(QStringLiteral("lblPortAddress"));
  Picture1 = new QFrame(this);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  // With auto-fill on, the Window colour that showState sets is what paints the panel's
  // background.
  Picture1->setAutoFillBackground(true);
  Picture1->setFrameShape(QFrame::Panel);
  Picture1->setFrameShadow(QFrame::Sunken);
  Picture1->setMinimumSize(160, 48);
  // The label is a child of the panel and is centred by the panel's own layout, so it stays in the
  // middle when the panel grows.
  lblOnline = new QLabel(Picture1);
  lblOnline->setObjectName(QStringLiteral("lblOnline"));
  lblOnline->setAlignment(Qt::AlignCenter);
  QFont bold = lblOnline->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  lblOnline->setFont(bold);
  auto *centre = new QVBoxLayout(Picture1);
  centre->addWidget(lblOnline, 0, Qt::AlignCenter);

  cmdStartListen = new QPushButton(this);
  cmdStartListen->setObjectName(QStringLiteral("cmdStartListen"));
  cmdStopListen = new QPushButton(this);
  cmdStopListen->setObjectName(QStringLiteral("cmdStopListen"));
  cmdClose = new QPushButton(this);
  cmdClose->setObjectName(QStringLiteral("cmdClose"));

  auto *port = new QHBoxLayout;
  port->addWidget(portLabel);
  port->addWidget(lblPortAddress, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cmdStartListen);
  buttons->addWidget(cmdStopListen);
  buttons->addWidget(cmdClose);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(port);
  layout->addWidget(Picture1);
  layout->addLayout(buttons);

  connect(cmdStartListen, &QPushButton::clicked, this, [this] { cmdStartListen_Click(); });
  connect(cmdStopListen, &QPushButton::clicked, this, [this] { cmdStopListen_Click(); });
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
  refresh();
}

void StoreStatusForm::refresh() {
  // An exception while loading the texts is logged, and the dialog stays usable.
  runLoggedAndGoOn(QStringLiteral("StoreStatusForm Form_Load"), [this] {
    setWindowTitle(language_.ComponentText(QStringLiteral("StoreStatusForm.Caption")));
    cmdStartListen->setText(language_.ComponentText(QStringLiteral("cmdStartListen")));
    cmdStopListen->setText(language_.ComponentText(QStringLiteral("cmdStopListen")));
    cmdClose->setText(language_.ComponentText(QStringLiteral("StoreStatusForm.cmdClose")));
    // The port shown is the configured one, whether or not the receiver is listening.
    lblPortAddress->setText(QString::number(receiver_.configuredPort()));
    showState(receiver_.listening());
  });
}

void StoreStatusForm::showState(bool online) {
  QPalette palette = Picture1->palette();
  palette.setColor(QPalette::Window, fromBgr(online ? kGreen : kRed));
  Picture1->setPalette(palette);
  // Hidden while the text changes, then shown centred in the panel.
  lblOnline->hide();
  lblOnline->setText(language_.ComponentText(online ? QStringLiteral("StoreStatusForm.Online")
                                                    : QStringLiteral("StoreStatusForm.Offline")));
  lblOnline->show();
}

void StoreStatusForm::cmdStartListen_Click() {
  // A second start while listening does nothing, and neither does a start with no usable port.
  if (receiver_.listening() || receiver_.configuredPort() < 1)
    return;
  QString why;
  if (!receiver_.startListening(&why)) {
    log::LogError(kErrGeneral, why, kWhereStart);
    QString text = language_.message(MessageId::ReceiverCannotListen);
    // When the message has a %1 marker, the port fills it and the reason fills the next marker.
    // Otherwise the bare reason is shown.
    text = text.contains(QLatin1String("%1")) ? text.arg(receiver_.configuredPort()).arg(why) : why;
    messages_.show(MessageIcon::Critical, text);
    showState(false);
    return;
  }
  lblPortAddress->setText(QString::number(receiver_.configuredPort()));
  // After a successful start the panel follows `listening()` as reported, rather than being set to
  // green outright.
  showState(receiver_.listening());
}

void StoreStatusForm::cmdStopListen_Click() {
  if (!receiver_.listening())
    return;
  // A failed stop is logged, and the panel then shows whatever state the receiver still reports.
  runLoggedAndGoOn(kWhereStop, [this] { receiver_.stopListening(); });
  showState(receiver_.listening());
}

} // namespace quendril
