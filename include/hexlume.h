/* Placeholder until the public header lands. */
#ifndef HEXLUME_H
#define HEXLUME_H
#endif
