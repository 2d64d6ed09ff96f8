#pragma once
// The administrator's lock on the options dialog. Tabs 1 (detector), 2 (DICOM nodes),
// 3 (worklist) and 6 (printers) are open to everyone while their flag in the settings
// lock is 1; with flag 0 only the administrator may change them. Tab 7, the
// administrator tab, always asks for the password. The administrator state lasts for
// one opening of the dialog.
#include "config/Settings.h"

namespace quendril {

class OptionTabLock {
public:
  static constexpr int kAdminTab = 7;

  /// What selecting a tab shows before anything else happens.
  struct TabView {
    bool lockedLabel = false; ///< the "Settings locked" panel
    bool askPassword = false; ///< the password dialog opens
  };

  explicit OptionTabLock(const SettingsLock &flags) : flags_(flags) {}

  /// True for tabs 1, 2, 3 and 6.
  static bool lockable(int tab);
  /// The lock flag of a lockable tab (1 = open to everyone); 1 for every other tab.
  int flag(int tab) const;

  TabView tabSelected(int tab) const;
  /// Whether the controls of a tab's panel take input.
  bool panelEnabled(int tab) const;
  /// The administrator panel is shown exactly while the administrator state is set.
  bool adminPanelShown() const { return administrator_; }

  bool administrator() const { return administrator_; }
  void setAdministrator(bool on) { administrator_ = on; }

private:
  SettingsLock flags_;
  bool administrator_ = false;
};

} // namespace quendril
