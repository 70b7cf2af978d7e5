/* An outside C program built against the installed header and library. */
#include <ovra_finder.h>
#include <stdio.h>

int main(void) {
  char records[2 * OVRA_FINDER_RECORD_SIZE];
  unsigned n = LocateSystems(records, 2, 0);
  printf("found %u\n", n);
  return n == 0 ? 0 : 1;
}
