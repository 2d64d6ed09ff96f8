#pragma once
// The workstation's command line: which options it takes, and what it does with one
// it does not know (refused before a station starts, so that a mistyped option never
// opens a second program folder or touches the image store).
#include <QString>
#include <QStringList>

namespace quendril {

struct CommandLine {
  enum class Action {
    Run,     ///< start the station
    Help,    ///< print the usage and exit 0
    Version, ///< print the version and exit 0
    Refuse,  ///< print why and exit 2
  };
  Action action = Action::Run;
  QString refused;    ///< the argument that was refused
  QString home;       ///< --home DIR, empty when not given
  QString screenshot; ///< --screenshot FILE, empty when not given
  bool exitWhenReady = false;
};

/// Exit code of a refused command line (the shell's "wrong usage").
inline constexpr int kExitUsage = 2;

/// Reads the arguments after the program name (Qt's own options already taken out).
/// --help and --version win over everything else, wherever they stand.
CommandLine parseCommandLine(const QStringList &arguments);

/// True when the arguments ask only for --help or --version (looked at before any
/// window system is needed).
bool asksForHelpOrVersion(const QStringList &arguments);

/// The arguments without the options Qt's application object takes for itself
/// (-platform NAME, -style NAME, -reverse, ...; also written with two dashes), so
/// that a command line can be judged before any window system is asked for.
QStringList withoutQtOptions(const QStringList &arguments);

} // namespace quendril
