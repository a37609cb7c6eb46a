#include "app/run.hpp"

int main() {
  marvento::run();
  return 0;
}
