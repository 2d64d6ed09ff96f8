#pragma once
// The network limits shortened for one test, so that a silent peer costs a second, not
// a minute; the previous limits come back when the object goes.
#include "toolkit/NetworkLimits.h"

namespace quendril::test {

class ShortLimits {
public:
  explicit ShortLimits(int connectSeconds = 2, int answerSeconds = 1)
      : saved_(toolkit::networkLimits()) {
    toolkit::NetworkLimits l = saved_;
    l.connectSeconds = connectSeconds;
    l.associationSeconds = answerSeconds;
    l.messageSeconds = answerSeconds;
    toolkit::setNetworkLimits(l);
  }
  ~ShortLimits() { toolkit::setNetworkLimits(saved_); }
  ShortLimits(const ShortLimits &) = delete;
  ShortLimits &operator=(const ShortLimits &) = delete;

private:
  toolkit::NetworkLimits saved_;
};

} // namespace quendril::test
