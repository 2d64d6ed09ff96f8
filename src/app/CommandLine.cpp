/*
 * Judges the command line in three stages meant to be called in order: Qt's own options are
 * stripped, help or version is looked for before any window system exists, and the rest is parsed
 * into a CommandLine or refused at the first argument it does not know.
 */
#include "app/CommandLine.h"

namespace quendril {
namespace {

bool isHelp(const QString &a) {
  return a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("-?");
}

bool isVersion(const QString &a) {
  return a == QLatin1String("--version");
}

} // namespace

QStringList withoutQtOptions(const QStringList &arguments) {
  // The options of QGuiApplication, QApplication and the X11 platform.
  static const QStringList withValue = {
      QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
      QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
      QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowicon"),
      QStringLiteral("-qwindowtitle"),    QStringLiteral("-session"),
      QStringLiteral("-style"),           QStringLiteral("-stylesheet"),
      QStringLiteral("-display"),         QStringLiteral("-geometry"),
      QStringLiteral("-title"),           QStringLiteral("-name"),
      QStringLiteral("-qmljsdebugger")};
  static const QStringList flags = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount"),
                                    QStringLiteral("-nograb"), QStringLiteral("-dograb"),
                                    QStringLiteral("-sync")};
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString &a = arguments[i];
    // Argument 0, the program name, is kept whatever it looks like.
    if (i == 0) {
      kept << a;
      continue;
    }
    // A double dash loses one character and an inline value is cut off, so "--style=fusion" is
    // matched as "-style"; an "=" at position 0 is not taken as a value.
    QString single = a.startsWith(QLatin1String("--")) ? a.mid(1) : a;
    const qsizetype equals = single.indexOf(QLatin1Char('='));
    const bool inlineValue = equals > 0;
    if (inlineValue)
      single.truncate(equals);
    if (withValue.contains(single)) {
      // A separate value is skipped together with its option; when the option is the last
      // argument, the loop simply ends.
      if (!inlineValue)
        ++i;
      continue;
    }
    if (flags.contains(single))
      continue;
    kept << a;
  }
  return kept;
}

bool asksForHelpOrVersion(const QStringList &arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (isHelp(arguments[i]) || isVersion(arguments[i]))
      return true;
  return false;
}

CommandLine parseCommandLine(const QStringList &arguments) {
  CommandLine line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    // Help returns at once while version is only remembered, so "--version --help" gives Help
    // wherever the two stand.
    if (isHelp(arguments[i])) {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (isVersion(arguments[i]))
      line.action = CommandLine::Action::Version;
  }
  if (line.action == CommandLine::Action::Version)
    return line;

  auto refuse = [&line](const QString &argument) {
    line.action = CommandLine::Action::Refuse;
    line.refused = argument;
    return line;
  };
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &a = arguments[i];
    // An option that takes a value refuses a missing one, or another option in its place.
    auto value = [&](QString &into) {
      if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--")))
        return false;
      into = arguments[++i];
      return true;
    };
    if (a == QLatin1String("--home")) {
      if (!value(line.home))
        return refuse(a);
    } else if (a.startsWith(QLatin1String("--home="))) {
      // mid(7) drops "--home=", so "--home=" alone leaves an empty home and is refused.
      line.home = a.mid(7);
      if (line.home.isEmpty())
        return refuse(a);
    } else if (a == QLatin1String("--screenshot")) {
      if (!value(line.screenshot))
        return refuse(a);
    } else if (a == QLatin1String("--exit-when-ready")) {
      line.exitWhenReady = true;
    } else {
      // Any other argument, including a bare word or "--screenshot=FILE", refuses the whole line.
      return refuse(a);
    }
  }
  return line;
}

} // namespace quendril
