/*
 * Entry point: the exit status is whatever morvane::run returns.
 */
#include "run.h"

int main() { return morvane::run(); }
