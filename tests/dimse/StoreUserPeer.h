#pragma once
// A small storage node for the storage user's tests, built with DCMTK on a thread of
// the test: it answers every C-STORE with a chosen status, may drop (abort) the
// association after a number of images, and accepts only the uncompressed transfer
// syntaxes and the storage SOP classes. It records what reached it.
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace quendril::test {

class StoreUserPeer {
public:
  struct Options {
    quint16 status = 0x0000;    ///< the status of every C-STORE response
    int dropAfter = 0;          ///< abort each association after this many images (0: never)
    bool ignoreRelease = false; ///< never answer a release request
  };

  StoreUserPeer();
  ~StoreUserPeer(); ///< stops and joins
  /// Listens on a free port; false when it cannot.
  bool start(const Options &options);
  quint16 port() const { return port_; }

  int associations() const { return associations_; }
  /// SOP instance UIDs of the data sets received, in order.
  QStringList received() const;

private:
  void serve();
  void serveAssociation(void *assoc);

  Options options_;
  quint16 port_ = 0;
  void *net_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> associations_{0};
  mutable std::mutex mutex_;
  QStringList received_;
  std::thread thread_;
};

} // namespace quendril::test
