/*
 * A modal list of patient query matches. The constructor builds five columns sized in twips, adds
 * one row per match in the order given and selects the first. A double click copies the matching
 * PatientQueryRow into chosen_ and accepts the dialog. Row positions in the tree equal positions
 * in rows_, and the double click depends on that.
 */
#include "dicomnet/PatientQueryForm.h"

#include "config/Twips.h"
#include "lang/Language.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendril {

PatientQueryForm::PatientQueryForm(Language &language, const QList<PatientQueryRow> &rows,
                                   QWidget *parent)
    : QDialog(parent), rows_(rows) {
  setObjectName(QStringLiteral("PatientQueryForm"));
  setModal(true);
  lvQuery_ = new QTreeWidget(this);
  lvQuery_->setObjectName(QStringLiteral("lvQuery"));
  lvQuery_->setRootIsDecorated(false);
  lvQuery_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvQuery_->setColumnCount(5);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lvQuery_);

  // The language database is opened for the captions and closed again by the guard when the
  // constructor ends, unless it was already open before.
  const bool wasOpen = language.isOpen();
  language.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language.CloseLanguageDb();
  });
  setWindowTitle(language.ComponentText(QStringLiteral("PatientQueryForm.Caption")));
  struct Column {
    int key;
    int twipsWide;
    Qt::Alignment align;
  };
  // Captions reuse the worklist's column keys, in the order patient ID, last name, first name,
  // birth date, sex, which is also the order of each item's texts. Widths are in twips: at 96 dpi,
  // 2500 twips (1/1440 inch each) are about 167 pixels.
  const Column columns[] = {{6, 2500, Qt::AlignLeft},
                            {2, 2500, Qt::AlignLeft},
                            {3, 2500, Qt::AlignLeft},
                            {5, 2000, Qt::AlignHCenter},
                            {7, 800, Qt::AlignHCenter}};
  // Falls back to 96 when the widget reports no usable dpi.
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  QStringList headings;
  for (const Column &c : columns)
    headings << language.TitleText(QStringLiteral("lvWorklist.Column_%1").arg(c.key));
  lvQuery_->setHeaderLabels(headings);
  for (int i = 0; i < 5; ++i) {
    lvQuery_->setColumnWidth(i, twips::toPixels(columns[i].twipsWide, dpi));
    lvQuery_->headerItem()->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
  }
  for (const PatientQueryRow &r : rows_) {
    auto *item =
        new QTreeWidgetItem(QStringList{r.patientId, r.lastName, r.firstName, r.birthDate, r.sex});
    for (int i = 0; i < 5; ++i)
      item->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
    lvQuery_->addTopLevelItem(item);
  }
  // An empty result leaves nothing current, so a double click then chooses nothing.
  if (lvQuery_->topLevelItemCount() > 0)
    lvQuery_->setCurrentItem(lvQuery_->topLevelItem(0));
  connect(lvQuery_, &QTreeWidget::itemDoubleClicked, this, &PatientQueryForm::lvQuery_DblClick);
  resize(twips::toPixels(10800, dpi), twips::toPixels(4000, dpi));
}

void PatientQueryForm::lvQuery_DblClick() {
  // Items were added in rows_ order and are never sorted, so the tree position is the index into
  // rows_. No current item gives -1 and the window stays open.
  const int index = lvQuery_->indexOfTopLevelItem(lvQuery_->currentItem());
  if (index < 0 || index >= rows_.size())
    return;
  chosen_ = rows_.at(index);
  accept();
}

} // namespace quendril
