// The start-up routine.
#include "startup.hpp"

#include <cstdio>

namespace nolva {

int run_main(int, char**) {
  std::fputs("nolva 0.15.0\n", stdout);
  return 0;
}

}  // namespace nolva
