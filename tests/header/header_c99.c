/* The public header must compile as strict C99 on its own. */
#include "hexlume.h"

int hexlumeHeaderCompilesAsC99(void) { return 0; }
