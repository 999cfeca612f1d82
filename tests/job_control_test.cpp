// The signal path of the terminal host in this process: handlers that only record, a self-pipe
// that wakes waits, and waits that take what woke them, so that a storm of signals, landing at
// every point of the host's loop, leaves nothing behind that would end every later wait at once.
#include "console/host/job_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace console::terminal {
namespace {

bool pipeReadable() {
  pollfd wake{signalPipe(), POLLIN, 0};
  return ::poll(&wake, 1, 0) > 0;
}

TEST(TerminalControl, WaitsTakeWhatWokeThem) {
  ASSERT_TRUE(installSignalHandlers(nullptr));
  int never[2];
  ASSERT_EQ(::pipe(never), 0);  // a descriptor with no input, ever

  // One signal at a time from another thread, which alone takes it: its handler runs while this
  // thread is anywhere in its waits, between taking the bits and emptying the pipe included.
  std::atomic<int> asked{0};
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop.load()) {
      if (asked.load() == sent.load()) continue;
      // The handler has run when kill returns: the signal is this thread's own.
      ::kill(::getpid(), SIGWINCH);
      sent.fetch_add(1);
    }
  });
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &winch, nullptr);
  int leftBehind = 0;
  for (int trial = 1; trial <= 3000; ++trial) {
    asked.store(trial);
    unsigned seen = 0;
    // Waits as the host makes them, until this trial's signal is taken.
    for (int n = 0; n < 1000000 && (seen == 0 || sent.load() != trial); ++n) {
      seen |= waitForInputOrSignal(never[0], 0).signals;
    }
    // With no signal coming, one more wait takes whatever the last one woke for; after it
    // nothing may be left that would end every later wait at once.
    waitForInputOrSignal(never[0], 0);
    if (pipeReadable()) ++leftBehind;
  }
  stop.store(true);
  sender.join();
  pthread_sigmask(SIG_UNBLOCK, &winch, nullptr);
  EXPECT_EQ(leftBehind, 0) << "wake-up bytes outlived their signals";
  const InputWait quiet = waitForInputOrSignal(never[0], 20);
  EXPECT_FALSE(quiet.input);
  EXPECT_EQ(quiet.signals, 0u);

  ::close(never[0]);
  ::close(never[1]);
  removeSignalHandlers();
}

}  // namespace
}  // namespace console::terminal
