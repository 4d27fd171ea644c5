// dravone-batch: runs a sequence headless, to its end.
#include <cstdio>

#include "model/seeding.h"

int main(int, char **) {
  dravone::SeedWorkspaces();
  return 0;
}
