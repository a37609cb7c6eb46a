#include "app/run.hpp"

int main(int argc, char** argv) {
  marvento::run(marvento::parse_run_options(argc, argv));
  return 0;
}
