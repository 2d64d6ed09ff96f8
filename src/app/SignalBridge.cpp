/*
 * Carries SIGTERM and SIGINT from the signal handler to the event loop through a socket pair
 * shared by the whole process. The handler writes the signal number as one byte, and a socket
 * notifier on the read end emits terminationRequested with it.
 */
#include "app/SignalBridge.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendril {
namespace {

// The pair is created once for the process; a later bridge reuses it.
int g_pipe[2] = {-1, -1};

void onSignal(int number) {
  const char byte = char(number);
  // Only async-signal-safe work here: hand the number to the event loop.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

SignalBridge::SignalBridge(QObject *parent) : QObject(parent) {
  if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
    return;
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
      emit terminationRequested(int(byte));
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by these signals resume instead of failing.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Restores the default signal actions; the socket pair stays open.
SignalBridge::~SignalBridge() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

} // namespace quendril
