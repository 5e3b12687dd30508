// The program's entry: hands the arguments to the start-up routine.
#include "startup.hpp"

int main(int argc, char** argv) { return nolva::run_main(argc, argv); }
