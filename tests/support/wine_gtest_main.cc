// The main of the test programs of the windows build. GoogleTest there
// starts a thread on the first use of its per-thread state, to watch the
// main thread's end. A program that ends while Wine is still setting up
// such a thread is killed by SIGSEGV inside Wine (8.0), whatever its tests
// did: under load about one short test program in a few hundred. So the
// thread is started here, before any test, and the tests run once it runs.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> threads_started{0};

// A TLS callback: the loader calls it in each new thread once the thread
// is set up, before the thread's own function.
void __stdcall OnThreadEvent(void*, unsigned long reason, void*) {
  constexpr unsigned long kThreadAttach = 2;  // DLL_THREAD_ATTACH
  if (reason == kThreadAttach) threads_started.fetch_add(1);
}

}  // namespace

extern "C" {
__attribute__((section(".CRT$XLM"),
               used)) void(__stdcall* const morv_thread_event)(void*, unsigned long,
                                                               void*) = OnThreadEvent;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  {
    // Takes GoogleTest's per-thread reporter of this thread: that starts the
    // watching thread.
    testing::TestPartResultArray results;
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
  }
  for (int waited = 0; threads_started.load() == 0 && waited < 10000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return RUN_ALL_TESTS();
}
