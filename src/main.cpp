#include "app/run.hpp"
#include "platform/linux/gtk_start.hpp"
#include "platform/linux/linux_platform.hpp"

// The program assembled: its logic, the Linux desktop and the GTK window shell.
int main(int argc, char** argv) {
  marvento::run(marvento::parse_run_options(argc, argv), marvento::linux_platform(), marvento::run_gtk_shell);
  return 0;
}
