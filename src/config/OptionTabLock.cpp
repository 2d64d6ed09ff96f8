/*
 * Decides for each tab whether a non-administrator sees the locked panel, the password dialog or
 * working controls.
 */
#include "config/OptionTabLock.h"

namespace quendril {

bool OptionTabLock::lockable(int tab) {
  return tab == 1 || tab == 2 || tab == 3 || tab == 6;
}

int OptionTabLock::flag(int tab) const {
  switch (tab) {
  case 1:
    return flags_.T1bUc;
  case 2:
    return flags_.T2bCu;
  case 3:
    return flags_.T3CbU;
  case 6:
    return flags_.T4rs4;
  default:
    // Tabs that cannot be locked count as open.
    return 1;
  }
}

OptionTabLock::TabView OptionTabLock::tabSelected(int tab) const {
  TabView view;
  // The administrator gets neither the locked panel nor another password prompt.
  if (administrator_)
    return view;
  view.lockedLabel = lockable(tab) && flag(tab) == 0;
  view.askPassword = tab == kAdminTab;
  return view;
}

bool OptionTabLock::panelEnabled(int tab) const {
  if (tab == kAdminTab)
    return administrator_;
  if (lockable(tab) && flag(tab) == 0)
    return administrator_;
  return true;
}

} // namespace quendril
