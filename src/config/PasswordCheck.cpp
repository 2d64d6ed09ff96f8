/*
 * Derives a PBKDF2-HMAC-SHA256 key from a typed password and compares it byte by byte with a
 * stored salted record. PasswordGate wraps that comparison with a count of wrong tries and a timed
 * lockout, both kept in its own fields. The gate's clock is either injected or, by default, a
 * QElapsedTimer held by the lambda, so the timer lives as long as the gate.
 */
#include "config/PasswordCheck.h"

#include <QElapsedTimer>
#include <QMessageAuthenticationCode>

namespace quendril {

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                        int length) {
  QByteArray out;
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  // Each output block i is HMAC(salt followed by i as 4 big-endian bytes) XORed with its chained
  // HMACs; a length of 32 needs one SHA-256 block, while 40 needs two (64 bytes) that left() cuts
  // back to 40.
  for (quint32 block = 1; out.size() < length; ++block) {
    QByteArray index(4, '\0');
    index[0] = char(block >> 24);
    index[1] = char(block >> 16);
    index[2] = char(block >> 8);
    index[3] = char(block);
    mac.reset();
    mac.addData(salt);
    mac.addData(index);
    QByteArray u = mac.result();
    QByteArray t = u;
    // With iterations of 1 or less, only the first HMAC makes up the block.
    for (int i = 1; i < iterations; ++i) {
      mac.reset();
      mac.addData(u);
      u = mac.result();
      for (int j = 0; j < t.size(); ++j)
        t[j] = char(t[j] ^ u[j]);
    }
    out += t;
  }
  return out.left(length);
}

PasswordRecord makePasswordRecord(const QString &password, const QByteArray &salt, int iterations) {
  return PasswordRecord{salt, iterations, pbkdf2Sha256(password.toUtf8(), salt, iterations)};
}

bool matchesPassword(const PasswordRecord &record, const QString &typed) {
  // An empty key or fewer than one iteration can never match, so an unset record rejects every
  // text.
  if (record.key.isEmpty() || record.iterations < 1)
    return false;
  const QByteArray derived =
      pbkdf2Sha256(typed.toUtf8(), record.salt, record.iterations, int(record.key.size()));
  // Every byte is compared, so the time taken tells nothing about the password.
  unsigned char difference = 0;
  for (int i = 0; i < derived.size(); ++i)
    difference |= static_cast<unsigned char>(derived[i] ^ record.key[i]);
  return difference == 0;
}

const PasswordRecord &administratorPassword() {
  static const PasswordRecord record{
      QByteArray::fromHex("03085e05d69fa7d7ce12f17290559e4b"), 20000,
      QByteArray::fromHex("cb037ae8d52642dc0b658ef5a59888f494de0c020fa74b8792bfefb5ab05763d")};
  return record;
}

PasswordGate::PasswordGate(PasswordRecord record, std::function<qint64()> nowMs)
    : record_(std::move(record)), now_(std::move(nowMs)) {
  if (!now_) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Never 0, so that "locked until 0" always means "not locked".
    now_ = [clock] { return clock->elapsed() + 1; };
  }
}

bool PasswordGate::lockedOut() const {
  return lockedUntil_ > 0 && now_() < lockedUntil_;
}

int PasswordGate::secondsLeft() const {
  if (!lockedOut())
    return 0;
  // Rounds up: 1500 ms left gives (1500 + 999) / 1000 = 2 seconds.
  return int((lockedUntil_ - now_() + 999) / 1000);
}

PasswordGate::Outcome PasswordGate::check(const QString &typed) {
  if (lockedOut())
    return Outcome::LockedOut;
  if (lockedUntil_ > 0) {
    // The lock has run out: a fresh series of tries.
    lockedUntil_ = 0;
    wrong_ = 0;
  }
  if (matchesPassword(record_, typed)) {
    wrong_ = 0;
    return Outcome::Accepted;
  }
  // The fifth wrong try in a row sets the lock 60 000 ms ahead; the count stays at five until the
  // first check after the lock ends clears it.
  if (++wrong_ >= kAttempts)
    lockedUntil_ = now_() + qint64(kLockSeconds) * 1000;
  return Outcome::Wrong;
}

} // namespace quendril
