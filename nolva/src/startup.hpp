// The start-up routine: from the process's arguments and environment to an
// exit status.
#pragma once

namespace nolva {

int run_main(int argc, char** argv);

}  // namespace nolva
