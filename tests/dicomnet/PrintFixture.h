#pragma once
// A station folder with its settings store, language tables (English) and scripted
// message boxes, for the printer list, the printer editor and the print dialog.
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "dicomnet/PrinterList.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>
#include <memory>

namespace quendril::test {

struct PrintFixture : ::testing::Test {
  TempStation st;
  std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(st.root());
  std::unique_ptr<Language> language =
      std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
  ScriptedMessageService messages;
  PrinterSettings printers{*store};

  PrintFixture() {
    language->LoadMessages();
    // A message compared with an empty table would compare nothing.
    for (MessageId id : {MessageId::NodeTimedOut, MessageId::NoConnectionToNode,
                         MessageId::NodeRefusedAssociation, MessageId::PrinterFieldsEmpty,
                         MessageId::PrinterNameHasSemicolon, MessageId::PrinterNameTaken,
                         MessageId::NoGrayscalePrinting, MessageId::PrinterRefusedFilm,
                         MessageId::PrinterBrokeOff, MessageId::PrinterSettingsUnusable})
      if (language->message(id).isEmpty())
        ADD_FAILURE() << "message " << static_cast<int>(id)
                      << " is missing from the language tables";
  }

  /// A printer as the editor would have saved it, appended to KeyNames.
  void addPrinter(const PrinterEntry &e) {
    ASSERT_TRUE(printers.write(e));
    QStringList names = printers.keyNames();
    names << e.name;
    ASSERT_TRUE(printers.setKeyNames(names));
  }

  QString stored(const QString &section, const QString &key) const {
    return store->value(kAppPrinters, section, key, QStringLiteral("<missing>"));
  }
  QString keyNames() const {
    return store->value(kAppDorivel, QStringLiteral("Printers"), QStringLiteral("KeyNames"));
  }
  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
};

} // namespace quendril::test
