// app/main.cpp - the process entry: the host platform taken over, the program, the host given back.
#include "control/program.h"
#include "filter/main_flow.h"
#include "platform/host_platform.h"

int main() {
  destain::platform::HostPlatform platform;
  platform.start();
  int exitCode = destain::control::startProgram(platform, destain::filter::runFilter);
  platform.finish();
  return exitCode;
}
