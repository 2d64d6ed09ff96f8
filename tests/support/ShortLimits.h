#pragma once
// The network limits shortened for one test, so that a silent peer costs a second, not
// a minute; the previous limits come back when the object goes.
#include "dimse/NetworkLimits.h"

namespace quendril::test {

class ShortLimits {
public:
  explicit ShortLimits(int connectSeconds = 2, int answerSeconds = 1)
      : saved_(dimse::networkLimits()) {
    dimse::NetworkLimits l = saved_;
    l.connectSeconds = connectSeconds;
    l.associationSeconds = answerSeconds;
    l.messageSeconds = answerSeconds;
    dimse::setNetworkLimits(l);
  }
  ~ShortLimits() { dimse::setNetworkLimits(saved_); }
  ShortLimits(const ShortLimits &) = delete;
  ShortLimits &operator=(const ShortLimits &) = delete;

private:
  dimse::NetworkLimits saved_;
};

} // namespace quendril::test
