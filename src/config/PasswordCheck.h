#pragma once
// The administrator password of the options dialog. The program holds only a salted
// PBKDF2-HMAC-SHA256 key of it, never the password itself; a typed text is derived
// the same way and compared in constant time. Five wrong tries in a row close the
// administrator tab for a while, so the password cannot be guessed at speed.
#include <QByteArray>
#include <QString>

#include <functional>

namespace quendril {

struct PasswordRecord {
  QByteArray salt;
  int iterations = 0;
  QByteArray key; ///< PBKDF2-HMAC-SHA256 of the UTF-8 password
};

/// PBKDF2 (RFC 8018) with HMAC-SHA256.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                        int length = 32);

/// A record for `password` (tests and administrators making a new one).
PasswordRecord makePasswordRecord(const QString &password, const QByteArray &salt, int iterations);

/// True when `typed` is exactly the password of `record` (case and blanks count).
bool matchesPassword(const PasswordRecord &record, const QString &typed);

/// The administrator password of the workstation.
const PasswordRecord &administratorPassword();

/// The password check of one run: counts wrong tries and closes the door after five
/// in a row for `kLockSeconds`. A correct password resets the count.
class PasswordGate {
public:
  enum class Outcome { Accepted, Wrong, LockedOut };
  static constexpr int kAttempts = 5;
  static constexpr int kLockSeconds = 60;

  /// `nowMs` is a monotonic clock in milliseconds (tests move it by hand).
  explicit PasswordGate(PasswordRecord record = administratorPassword(),
                        std::function<qint64()> nowMs = {});

  /// Checks a typed password. While locked out nothing is compared.
  Outcome check(const QString &typed);
  bool lockedOut() const;
  /// Whole seconds until the lock ends (0 when not locked), rounded up.
  int secondsLeft() const;

private:
  PasswordRecord record_;
  std::function<qint64()> now_;
  int wrong_ = 0;
  qint64 lockedUntil_ = 0;
};

} // namespace quendril
