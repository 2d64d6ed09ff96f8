// Faults made on purpose, one per run, for the sanitizer build to catch. The tests that
// run this program pass only when the sanitizer reports the fault and stops the program
// before it prints "carried on"; a sanitizer that is off or silenced fails them.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void *volatile g_kept = nullptr;
}

int main(int argc, char **argv) {
  const char *fault = argc > 1 ? argv[1] : "";
  volatile int index = 8;
  if (!std::strcmp(fault, "heap-overflow")) {
    int *row = new int[8];
    row[index] = 1; // one past the end of the row
    delete[] row;
  } else if (!std::strcmp(fault, "use-after-free")) {
    int *row = new int[8];
    delete[] row;
    row[index - 1] = 1;
  } else if (!std::strcmp(fault, "signed-overflow")) {
    volatile int largest = INT_MAX;
    std::printf("%d\n", largest + index);
  } else if (!std::strcmp(fault, "leak")) {
    g_kept = std::malloc(4096);
    g_kept = nullptr; // the only pointer to the block is gone
    return 0;         // reported at exit
  }
  std::puts("carried on");
  return 0;
}
