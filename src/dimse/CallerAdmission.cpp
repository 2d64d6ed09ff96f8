/*
 * Decides at the association request whether a sender may go on. The constructor resolves each
 * known caller's host to numeric addresses once, and decide() then checks the called title, the
 * calling title and the peer's address against those stored entries. Addresses on both sides pass
 * through the same plainAddress() step, so a dual-stack peer and a looked-up IPv4 address compare
 * equal.
 */
#include "dimse/CallerAdmission.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace quendril::dimse {
namespace {

// An IPv4 peer on a dual-stack socket shows as "::ffff:a.b.c.d"; it is the same host.
QString plainAddress(const QString &address) {
  QString a = address.trimmed();
  if (a.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive) && a.contains(QLatin1Char('.')))
    a = a.mid(7);
  // Lowercased, so IPv6 hex digits from the peer and from inet_ntop compare regardless of case.
  return a.toLower();
}

QStringList addressesOf(const QString &host) {
  QStringList out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  // A host that cannot be resolved gives an empty list, which the constructor reports and decide()
  // can never match.
  if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
    return out;
  for (addrinfo *a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void *raw =
        a->ai_family == AF_INET
            ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr)
            : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
    if (::inet_ntop(a->ai_family, raw, text, sizeof text))
      out << plainAddress(QString::fromLatin1(text));
  }
  ::freeaddrinfo(found);
  // The same numeric address can come back in more than one result entry; one copy is enough for
  // the contains() test in decide().
  out.removeDuplicates();
  return out;
}

} // namespace

QList<KnownCaller> parseKnownCallers(const QString &text) {
  QList<KnownCaller> callers;
  static const QRegularExpression separators(QStringLiteral("[,;]"));
  for (const QString &raw : text.split(separators, Qt::SkipEmptyParts)) {
    const QString entry = raw.trimmed();
    if (entry.isEmpty())
      continue;
    // The last "@" splits, so "CT@1@host2" is title "CT@1" on host "host2", and "CT2@" gives an
    // empty host, which means any host.
    const qsizetype at = entry.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
      callers << KnownCaller{entry, QString()};
    else
      callers << KnownCaller{entry.left(at).trimmed(), entry.mid(at + 1).trimmed()};
  }
  return callers;
}

CallerAdmission::CallerAdmission(const AdmissionRules &rules, QStringList *problems)
    : rules_(rules) {
  for (const KnownCaller &c : rules.knownCallers) {
    Entry e{c.aeTitle, c.host, {}};
    if (!c.host.isEmpty()) {
      e.addresses = addressesOf(c.host);
      if (e.addresses.isEmpty() && problems)
        *problems << QStringLiteral("Known caller %1@%2: the host cannot be looked up; it is "
                                    "refused until the receiver is started again")
                         .arg(c.aeTitle, c.host);
    }
    entries_ << e;
  }
}

CallerAdmission::Verdict CallerAdmission::decide(const QString &called, const QString &calling,
                                                 const QString &peerAddress, QString *why) const {
  const QString ours = rules_.calledAeTitle.trimmed();
  const QString calledTitle = called.trimmed();
  const QString callingTitle = calling.trimmed();
  const QString who = QStringLiteral("\"%1\" at %2").arg(callingTitle, peerAddress.trimmed());
  // An empty own title or acceptAnyCalled skips this check. Otherwise titles are compared exactly
  // after trimming, case included.
  if (!rules_.acceptAnyCalled && !ours.isEmpty() && calledTitle != ours) {
    if (why)
      *why = QStringLiteral("Association from %1 refused: it called \"%2\", this station is \"%3\"")
                 .arg(who, calledTitle, ours);
    return Verdict::CalledNotRecognized;
  }
  // With no known callers configured, any calling title from any address is admitted once the
  // called title passed.
  if (entries_.isEmpty())
    return Verdict::Accept;
  const QString address = plainAddress(peerAddress);
  // An entry with a host but no resolved addresses never matches, so that caller stays refused
  // until the admission is built again.
  for (const Entry &e : entries_)
    if (e.aeTitle == callingTitle && (e.host.isEmpty() || e.addresses.contains(address)))
      return Verdict::Accept;
  if (why)
    *why = QStringLiteral("Association from %1 refused: not a known caller").arg(who);
  return Verdict::CallingNotRecognized;
}

} // namespace quendril::dimse
