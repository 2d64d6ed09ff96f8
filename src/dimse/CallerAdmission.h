#pragma once
// Who may send images to the workstation's receiver. A sender must call us by our own
// AE title (unless the administrator relaxes that), and, when a list of known callers
// is kept, must be on it: by AE title alone, or by AE title and the host it calls from.
// Anyone else is refused at the association request with the reason a sender's log
// can show, before a single image is taken.
#include <QList>
#include <QString>
#include <QStringList>

namespace quendril::dimse {

struct KnownCaller {
  QString aeTitle;
  QString host; ///< IP address or host name; empty = from any host
};

/// The known callers written as "AETITLE" or "AETITLE@host", separated by "," or ";".
/// Blanks around entries are ignored, as are empty entries.
QList<KnownCaller> parseKnownCallers(const QString &text);

struct AdmissionRules {
  /// Our own AE title. Empty: the station has none configured, so it cannot tell a
  /// sender's called title right from wrong, and every called title is accepted.
  QString calledAeTitle;
  bool acceptAnyCalled = false;
  /// Empty: any caller.
  QList<KnownCaller> knownCallers;
};

class CallerAdmission {
public:
  enum class Verdict { Accept, CalledNotRecognized, CallingNotRecognized };

  CallerAdmission() = default;
  /// Looks up the hosts of the known callers once; a name that cannot be looked up is
  /// told in `problems` and admits nobody until the next start.
  explicit CallerAdmission(const AdmissionRules &rules, QStringList *problems = nullptr);

  /// The verdict on an association request; `why` says who was refused and why.
  Verdict decide(const QString &called, const QString &calling, const QString &peerAddress,
                 QString *why = nullptr) const;

private:
  struct Entry {
    QString aeTitle;
    QString host;
    QStringList addresses; ///< numeric; empty with a host = could not be looked up
  };
  AdmissionRules rules_;
  QList<Entry> entries_;
};

} // namespace quendril::dimse
